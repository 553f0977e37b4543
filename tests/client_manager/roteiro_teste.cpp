// SPDX-License-Identifier: AGPL-3.0-or-later
#include "roteiro_teste.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

namespace corvinel {

namespace {

void registar(const char* tipo, const QString& titulo, const QString& texto) {
  std::fprintf(stderr, "[dialogo %s] %s: %s\n", tipo, qUtf8Printable(titulo), qUtf8Printable(texto));
}

[[noreturn]] void falhar(const QString& passo, const char* porque) {
  std::fprintf(stderr, "[roteiro] passo \"%s\": %s\n", qUtf8Printable(passo), porque);
  std::exit(3);
}

QWidget* procurar(const QString& nome) {
  // The open dialog first: its fields share no names with the main window's, but be exact.
  if (QWidget* modal = QApplication::activeModalWidget()) {
    if (modal->objectName() == nome) return modal;
    if (auto* w = modal->findChild<QWidget*>(nome)) return w;
  }
  for (QWidget* topo : QApplication::topLevelWidgets()) {
    if (!topo->isVisible()) continue;
    if (auto* w = topo->findChild<QWidget*>(nome)) return w;
  }
  return nullptr;
}

}  // namespace

void DialogosRoteiroProcesso::info(const QString& titulo, const QString& texto) {
  registar("info", titulo, texto);
}
void DialogosRoteiroProcesso::aviso(const QString& titulo, const QString& texto) {
  registar("aviso", titulo, texto);
}
void DialogosRoteiroProcesso::erro(const QString& titulo, const QString& texto) {
  registar("erro", titulo, texto);
}
bool DialogosRoteiroProcesso::pergunta(const QString& titulo, const QString& texto) {
  registar("pergunta", titulo, texto);
  return true;
}
std::optional<QString> DialogosRoteiroProcesso::escolher_pasta(const QString& titulo, const QString&) {
  registar("pasta", titulo, {});
  return std::nullopt;
}
std::optional<QString> DialogosRoteiroProcesso::pedir_texto(const QString& titulo, const QString& texto) {
  registar("texto", titulo, texto);
  return std::nullopt;
}

RoteiroTeste::RoteiroTeste(QWidget& janela, QStringList passos, QObject* pai)
    : QObject(pai), janela_(janela), passos_(std::move(passos)) {}

QStringList RoteiroTeste::ler(const QString& caminho) {
  QFile f(caminho);
  if (!f.open(QIODevice::ReadOnly)) falhar(caminho, "o roteiro não se consegue ler");
  QStringList passos;
  for (const QString& linha : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
    const QString l = linha.trimmed();
    if (!l.isEmpty() && !l.startsWith(QLatin1Char('#'))) passos.append(l);
  }
  return passos;
}

void RoteiroTeste::iniciar() {
  QTimer::singleShot(100, this, &RoteiroTeste::proximo);
  // A script that never reaches "Fechar" must not leave the test waiting for ever.
  QTimer::singleShot(60000, this, [] {
    std::fprintf(stderr, "[roteiro] Pelvaro ainda aberto ao fim de 60 s\n");
    std::exit(4);
  });
}

void RoteiroTeste::proximo() {
  if (passos_.isEmpty()) return;
  const QString passo = passos_.takeFirst();
  if (passo.startsWith(QStringLiteral("esperar_ficheiro "))) {
    // Lets a test order this program's steps after another program's.
    if (!QFileInfo::exists(passo.mid(17))) passos_.prepend(passo);
    QTimer::singleShot(20, this, &RoteiroTeste::proximo);
    return;
  }
  int espera = 50;
  if (passo.startsWith(QStringLiteral("esperar "))) espera = passo.mid(8).toInt();
  // Scheduled before the step runs: a step that opens a modal dialog returns only when the
  // dialog closes, and the next steps must run inside it.
  QTimer::singleShot(espera, this, &RoteiroTeste::proximo);
  executar(passo);
}

void RoteiroTeste::executar(const QString& passo) {
  const QString verbo = passo.section(QLatin1Char(' '), 0, 0);
  const QString resto = passo.section(QLatin1Char(' '), 1);
  if (verbo == QStringLiteral("esperar")) return;
  if (verbo == QStringLiteral("clicar")) {
    auto* b = qobject_cast<QAbstractButton*>(procurar(resto));
    if (!b) falhar(passo, "botão não encontrado");
    b->click();
  } else if (verbo == QStringLiteral("escrever")) {
    const QString nome = resto.section(QLatin1Char(' '), 0, 0);
    auto* c = qobject_cast<QLineEdit*>(procurar(nome));
    if (!c) falhar(passo, "campo não encontrado");
    c->setText(resto.section(QLatin1Char(' '), 1));
    QKeyEvent solta(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier);
    QCoreApplication::sendEvent(c, &solta);
  } else if (verbo == QStringLiteral("selecionar")) {
    auto* l = janela_.findChild<QListWidget*>(QStringLiteral("lista"));
    const auto itens =
        l ? l->findItems(resto, Qt::MatchExactly | Qt::MatchCaseSensitive) : QList<QListWidgetItem*>{};
    if (itens.isEmpty()) falhar(passo, "cliente não listado");
    l->setCurrentItem(itens.first());
  } else if (verbo == QStringLiteral("captura")) {
    QWidget* alvo = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : &janela_;
    if (!alvo->grab().save(resto)) falhar(passo, "a imagem não se gravou");
  } else {
    falhar(passo, "passo desconhecido");
  }
}

}  // namespace corvinel
