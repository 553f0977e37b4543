#pragma once
// The measured table of a reliability test: each case adds one row from what it observed; at the end
// the table is written beside the test and, when every case ran and passed, compared with the one
// committed in docs/reliability.md between the given markers.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <vector>

namespace corvinel::teste {

class TabelaFiabilidade : public ::testing::Environment {
 public:
  // `marcador`: the name in "<!-- table NAME: start -->"; `saida`: the file written in the working folder.
  TabelaFiabilidade(QString documento, QString marcador, QString saida)
      : documento_(std::move(documento)), marcador_(std::move(marcador)), saida_(std::move(saida)) {}

  void anotar(const QString& ficheiro, const QString& entrada, const QString& resultado,
              const QString& nada_perdido) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString teste = QString::fromUtf8(info->test_suite_name()) + u'.' + QString::fromUtf8(info->name());
    linhas_ += u"| `" + teste + u"` | " + celula(ficheiro) + u" | " + celula(entrada) + u" | " +
               celula(resultado) + u" | " + celula(nada_perdido) + u" |\n";
  }

  void TearDown() override {
    const QByteArray medida =
        (QStringLiteral("| Test | File | Bad input | What the program did | Nothing lost "
                        "(files compared before/after) |\n|---|---|---|---|---|\n") +
         linhas_)
            .toUtf8();
    QFile saida(saida_);
    ASSERT_TRUE(saida.open(QIODevice::WriteOnly));
    saida.write(medida);
    saida.close();
    const auto* u = ::testing::UnitTest::GetInstance();
    if (u->test_to_run_count() != u->total_test_count() || u->failed_test_count() > 0) return;
    QFile doc(documento_);
    ASSERT_TRUE(doc.open(QIODevice::ReadOnly)) << documento_.toStdString() << " is missing";
    const QString texto = QString::fromUtf8(doc.readAll());
    const QString inicio = u"<!-- table " + marcador_ + u": start -->\n";
    const QString fim = u"<!-- table " + marcador_ + u": end -->";
    const qsizetype a = texto.indexOf(inicio);
    const qsizetype b = texto.indexOf(fim);
    ASSERT_TRUE(a >= 0 && b > a) << "no markers for the table " << marcador_.toStdString();
    EXPECT_EQ(texto.mid(a + inicio.size(), b - a - inicio.size()).toStdString(),
              std::string(medida.constData()))
        << "docs/reliability.md differs from what the tests measured; the measured table is in "
        << QDir::current().absoluteFilePath(saida_).toStdString();
  }

 private:
  static QString celula(QString s) { return s.replace(u'|', QStringLiteral("\\|")).replace(u'\n', u' '); }
  QString documento_, marcador_, saida_;
  QString linhas_;
};

}  // namespace corvinel::teste
