#include "cli/face.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>

#include "common/sanitize.h"
#include "runs/sistema_ficheiros.h"

namespace corvinel::cli {

namespace {

QString palavra_desfecho(Desfecho d) {
  switch (d) {
    case Desfecho::movido: return QStringLiteral("movido");
    case Desfecho::copiado: return QStringLiteral("copiado");
    case Desfecho::renomeado: return QStringLiteral("renomeado");
    case Desfecho::sem_alteracao: return QStringLiteral("sem alteração");
    case Desfecho::ignorado: return QStringLiteral("ignorado");
    case Desfecho::falhou: return QStringLiteral("falhou");
  }
  return {};
}

std::string utf8(const QString& s) { return s.toUtf8().toStdString(); }

}  // namespace

QString texto_desfecho(Desfecho d) {
  switch (d) {
    case Desfecho::movido: return QStringLiteral("movido");
    case Desfecho::copiado: return QStringLiteral("copiado");
    case Desfecho::renomeado: return QStringLiteral("renomeado");
    case Desfecho::sem_alteracao: return QStringLiteral("sem_alteracao");
    case Desfecho::ignorado: return QStringLiteral("ignorado");
    case Desfecho::falhou: return QStringLiteral("falhou");
  }
  return {};
}

FaceCli::FaceCli(const OpcoesArquivar& opcoes, Saida& saida, const Trabalho& trabalho,
                 std::vector<PdfEntry> ficheiros, bool drive)
    : opcoes_(opcoes), saida_(saida), trabalho_(trabalho), ficheiros_(std::move(ficheiros)), drive_(drive),
      base_(trabalho.base) {}

void FaceCli::definir_estado(const QString& texto) { estado_ = texto; }

void FaceCli::definir_progresso_maximo(int maximo) {
  maximo_ = maximo;
  valor_ = -1;
  relogio_.start();
}

void FaceCli::definir_progresso(int valor) {
  if (valor == 0 && valor_ > 0) {  // the bar goes back to the start once the run is over
    valor_ = 0;
    saida_.limpar_progresso();
    return;
  }
  if (opcoes_.acao == Acao::guardar_local && valor > 0 && valor > valor_) ficheiro_guardado(valor);
  valor_ = valor;
  if (valor < maximo_)
    mostrar_progresso(valor + 1);
  else
    saida_.limpar_progresso();
}

// "[i/n] name · elapsed · time left", the time left from the files done so far.
void FaceCli::mostrar_progresso(int em_mao) {
  if (!saida_.com_progresso() || em_mao < 1 || em_mao > static_cast<int>(ficheiros_.size())) return;
  const qint64 decorrido = relogio_.isValid() ? relogio_.elapsed() : 0;
  const int feitos = em_mao - 1;
  QString texto = QStringLiteral("[%1/%2] %3 · %4 decorridos")
                      .arg(em_mao)
                      .arg(maximo_)
                      .arg(ficheiros_[static_cast<size_t>(em_mao - 1)].name, duracao_texto(decorrido));
  if (feitos > 0)
    texto += QStringLiteral(" · ~%1 restantes").arg(duracao_texto(decorrido * (maximo_ - feitos) / feitos));
  saida_.progresso(texto);
}

void FaceCli::processar_eventos() { QCoreApplication::processEvents(); }

void FaceCli::ficheiro_guardado(int i) {
  if (i < 1 || i > static_cast<int>(ficheiros_.size())) return;
  ++guardados_;
  const PdfEntry& e = ficheiros_[static_cast<size_t>(i - 1)];
  const QString pasta = opcoes_.guardar_pdfs.value_or(QString());
  // Where the copy lands, named as the save names it: a Drive file by its download's name.
  QString nome = QFileInfo(e.id).fileName();
  if (drive_) {
    nome = sanitize_filename(e.name);
    if (!nome.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) nome += QStringLiteral(".pdf");
  }
  const QString destino = juntar_caminho(pasta, nome);
  if (saida_.json()) {
    nlohmann::ordered_json j;
    j["file"] = utf8(e.name);
    j["outcome"] = "guardado";
    j["location"] = utf8(destino);
    j["records"] = nlohmann::ordered_json::array();
    saida_.json_linha(j);
  } else {
    saida_.linha(QStringLiteral("[%1/%2] %3: guardado → %4").arg(i).arg(maximo_).arg(e.name, destino));
  }
}

void FaceCli::ficheiro_tratado(const FicheiroTratado& f) {
  ++tratados_;
  if (saida_.json()) {
    nlohmann::ordered_json j;
    j["file"] = utf8(f.entrada.name);
    j["outcome"] = utf8(texto_desfecho(f.desfecho));
    j["location"] = utf8(f.localizacao);
    nlohmann::ordered_json registos = nlohmann::ordered_json::array();
    for (const FiscalFields& r : f.documentos)
      registos.push_back({{"nif_emissor", utf8(r.nif_emissor)},
                          {"nif_adq", utf8(r.nif_adq)},
                          {"tipo_num", utf8(r.tipo_num)},
                          {"data", utf8(r.data)},
                          {"valor_total", utf8(r.valor_total)}});
    j["records"] = std::move(registos);
    saida_.json_linha(j);
  } else {
    saida_.linha(QStringLiteral("[%1/%2] %3: %4 → %5")
                     .arg(f.indice)
                     .arg(f.total)
                     .arg(f.entrada.name, palavra_desfecho(f.desfecho), f.localizacao));
  }
  mostrar_progresso(f.indice + 1);
}

void FaceCli::info(const QString& titulo, const QString& texto) {
  // The summary goes out as the window shows it; with --json the caller writes its own line.
  if (titulo == QLatin1String("Resumo") && saida_.json()) return;
  saida_.linha(texto);
}

void FaceCli::aviso(const QString& titulo, const QString& texto) {
  ++avisos_;
  saida_.erro(titulo + QStringLiteral(": ") + texto);
}

void FaceCli::erro(const QString& titulo, const QString& texto) {
  ++erros_;
  saida_.erro(titulo + QStringLiteral(": ") + texto);
}

bool FaceCli::pergunta(const QString& titulo, const QString&) {
  if (titulo == QLatin1String("CSV")) return opcoes_.incluir_sem_qr;
  if (titulo == QLatin1String("Guardar CSV")) return opcoes_.guardar_csv.has_value();
  return false;
}

std::optional<QString> FaceCli::escolher_pasta(const QString& titulo, const QString&) {
  if (titulo == QLatin1String("Selecione a pasta onde guardar os PDFs")) return opcoes_.guardar_pdfs;
  if (titulo == QLatin1String("Selecione a pasta para documentos SEM QRcod")) return opcoes_.pasta_sem_qr;
  if (titulo.startsWith(QLatin1String("Selecione a pasta para:\n"))) return opcoes_.sem_qr_individual;
  if (titulo == QLatin1String("Selecione a pasta onde deseja guardar o ficheiro CSV") ||
      titulo == QLatin1String("Selecione a pasta para guardar o CSV"))
    return opcoes_.guardar_csv;
  return std::nullopt;  // the base folder, or anything else: nobody is there to choose
}

std::optional<QString> FaceCli::pedir_texto(const QString& titulo, const QString& texto) {
  if (titulo != QLatin1String("Nome para NIF")) return std::nullopt;
  static const QRegularExpression nif(QStringLiteral("para o NIF (.*)\\.\\n"));
  const auto m = nif.match(texto);
  if (!m.hasMatch()) return std::nullopt;
  const auto it = opcoes_.nomes_adquirente.constFind(m.captured(1));
  if (it == opcoes_.nomes_adquirente.constEnd()) return std::nullopt;  // the folder gets the NIF alone
  return *it;
}

}  // namespace corvinel::cli
