// SPDX-License-Identifier: AGPL-3.0-or-later
#include "cli/face.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>
#include <cstring>

#include "common/ficheiros.h"
#include "common/sanitize.h"
#include "qr/documentos_json.h"
#include "runs/operacoes_locais.h"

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

void LeiturasFalhadas::anotar(const QString& caminho, const QString& motivo) {
  const std::lock_guard<std::mutex> l(m_);
  por_caminho_.insert(caminho, motivo);
  por_nome_.insert(QFileInfo(caminho).fileName(), motivo);
}

std::optional<QString> LeiturasFalhadas::motivo(const QString& caminho) const {
  const std::lock_guard<std::mutex> l(m_);
  const auto it = por_caminho_.constFind(caminho);
  if (it == por_caminho_.constEnd()) return std::nullopt;
  return *it;
}

std::optional<QString> LeiturasFalhadas::motivo_pelo_nome(const QString& nome) const {
  const std::lock_guard<std::mutex> l(m_);
  const auto it = por_nome_.constFind(nome);
  if (it == por_nome_.constEnd()) return std::nullopt;
  return *it;
}

FaceCli::FaceCli(const OpcoesArquivar& opcoes, Saida& saida, const Trabalho& trabalho,
                 std::vector<PdfEntry> ficheiros, bool drive, const LeiturasFalhadas& leituras)
    : opcoes_(opcoes), saida_(saida), trabalho_(trabalho), ficheiros_(std::move(ficheiros)), drive_(drive),
      base_(trabalho.base), leituras_(leituras) {
  tique_.setInterval(1000);
  QObject::connect(&tique_, &QTimer::timeout, [this] { mostrar_progresso(); });
}

void FaceCli::definir_estado(const QString& texto) { estado_ = texto; }

void FaceCli::definir_progresso_maximo(int maximo) {
  maximo_ = maximo;
  valor_ = -1;
  em_mao_ = 0;
  ultimo_concluido_ = 0;
  relogio_.start();
}

void FaceCli::definir_progresso(int valor) {
  if (valor == 0 && valor_ > 0) {  // the bar goes back to the start once the run is over
    valor_ = 0;
    parar_progresso();
    return;
  }
  if (valor > valor_ && valor > 0 && relogio_.isValid()) ultimo_concluido_ = relogio_.elapsed();
  valor_ = valor;
  if (valor < maximo_) {
    em_mao_ = valor + 1;
    mostrar_progresso();
    if (saida_.com_progresso() && !tique_.isActive()) tique_.start();
  } else {
    parar_progresso();
  }
}

void FaceCli::parar_progresso() {
  em_mao_ = 0;
  tique_.stop();
  saida_.limpar_progresso();
}

// "[i/n] name · elapsed · time left". The time left is the mean time of the files done for each
// file not done, less what the file in hand has taken (never below the files after it).
void FaceCli::mostrar_progresso() {
  if (!saida_.com_progresso() || em_mao_ < 1 || em_mao_ > static_cast<int>(ficheiros_.size())) return;
  const qint64 decorrido = relogio_.isValid() ? relogio_.elapsed() : 0;
  const int feitos = em_mao_ - 1;
  QString texto = QStringLiteral("[%1/%2] %3 · %4 decorridos")
                      .arg(em_mao_)
                      .arg(maximo_)
                      .arg(ficheiros_[static_cast<size_t>(em_mao_ - 1)].name, duracao_texto(decorrido));
  if (feitos > 0) {
    const qint64 media = ultimo_concluido_ / feitos;
    const qint64 no_atual = decorrido - ultimo_concluido_;
    const qint64 restante = std::max(media * (maximo_ - feitos) - no_atual, media * (maximo_ - feitos - 1));
    texto += QStringLiteral(" · ~%1 restantes").arg(duracao_texto(restante));
  }
  saida_.progresso(texto);
}

void FaceCli::processar_eventos() { QCoreApplication::processEvents(); }

void FaceCli::ficheiro_guardado(int indice, int total, const PdfEntry& entrada, const QString& destino) {
  ++guardados_;
  if (saida_.json()) {
    nlohmann::ordered_json j;
    j["file"] = utf8(entrada.name);
    j["outcome"] = "guardado";
    j["location"] = utf8(destino);
    j["records"] = nlohmann::ordered_json::array();
    saida_.json_linha(j);
  } else {
    saida_.linha(
        QStringLiteral("[%1/%2] %3: guardado → %4").arg(indice).arg(total).arg(entrada.name, destino));
  }
}

// The summary goes out as the window shows it; with --json the caller writes its own line.
void FaceCli::resumo(const QString& texto) {
  if (!saida_.json()) saida_.linha(texto);
}

// A name given for the NIF names its folder; without one the folder gets the NIF alone, as
// nobody is there to type it. A name that reduces to nothing leaves the file out, as in the window.
std::optional<QString> FaceCli::nome_pasta_adquirente(const QString& nif) {
  const auto it = opcoes_.nomes_adquirente.constFind(nif);
  if (it == opcoes_.nomes_adquirente.constEnd()) return QString();
  QString nome = normalizar_nome_para_nif(*it);
  if (nome.isEmpty()) return std::nullopt;
  return nome;
}

QString FaceCli::nome_descarga(const PdfEntry& e) {
  QString nome = sanitize_filename(e.name);
  if (!nome.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) nome += QStringLiteral(".pdf");
  return nome;
}

void FaceCli::ficheiro_tratado(const FicheiroTratado& f) {
  ++tratados_;
  std::optional<QString> ilegivel = leituras_.motivo(f.entrada.id);
  if (!ilegivel && drive_) ilegivel = leituras_.motivo_pelo_nome(nome_descarga(f.entrada));
  if (saida_.json()) {
    nlohmann::ordered_json j;
    j["file"] = utf8(f.entrada.name);
    j["outcome"] = utf8(texto_desfecho(f.desfecho));
    j["location"] = utf8(f.localizacao);
    j["records"] = documentos_json(f.documentos);
    if (f.desfecho == Desfecho::falhou || ilegivel) {
      QStringList porque = erros_do_ficheiro_;
      if (ilegivel) porque.prepend(QStringLiteral("não foi possível ler o PDF: ") + *ilegivel);
      // Drive's failures show no box: the failed steps say why.
      if (porque.isEmpty())
        for (const Operacao& o : f.operacoes)
          if (o.tipo == TipoOperacao::falhou && o.erro) porque << *o.erro;
      if (porque.isEmpty()) porque << QStringLiteral("não foi possível tratar o ficheiro");
      j["error"] = utf8(porque.join(QStringLiteral("; ")));
    }
    saida_.json_linha(j);
  } else {
    saida_.linha(QStringLiteral("[%1/%2] %3: %4 → %5")
                     .arg(f.indice)
                     .arg(f.total)
                     .arg(f.entrada.name, palavra_desfecho(f.desfecho), f.localizacao));
    if (ilegivel)
      saida_.erro(QStringLiteral("%1: não foi possível ler o PDF: %2").arg(f.entrada.name, *ilegivel));
  }
  erros_do_ficheiro_.clear();
}

void FaceCli::info(const QString&, const QString& texto) { saida_.linha(texto); }

void FaceCli::aviso(const QString& titulo, const QString& texto) {
  ++avisos_;
  const QString linha = linha_da_caixa(titulo, texto);
  erros_do_ficheiro_ << linha;
  saida_.erro(em_mao_ > 0 ? ficheiros_[static_cast<size_t>(em_mao_ - 1)].name + QStringLiteral(": ") + linha
                          : linha);
}

void FaceCli::erro(const QString& titulo, const QString& texto) {
  ++erros_;
  const QString linha = linha_da_caixa(titulo, texto);
  erros_do_ficheiro_ << linha;
  saida_.erro(em_mao_ > 0 ? ficheiros_[static_cast<size_t>(em_mao_ - 1)].name + QStringLiteral(": ") + linha
                          : linha);
}

// The window's boxes say what failed in a first paragraph, then "Origem:", "Destino:" and
// "Erro:" paragraphs: "what failed de "origem" para "destino": cause". Titles that only say
// it is an error (or name the program's old internals) are left out.
QString FaceCli::linha_da_caixa(const QString& titulo, const QString& texto) const {
  QString principal;
  QString origem;
  QString destino;
  QString causa;
  QStringList outros;
  const auto juntar = [](const QString& s) {
    QStringList partes = s.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString& p : partes) p = p.trimmed();
    return partes.join(QLatin1Char(' '));
  };
  for (const QString& paragrafo : texto.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts)) {
    const auto depois = [&](const char* rotulo) {
      return juntar(paragrafo.mid(qsizetype(std::strlen(rotulo))));
    };
    if (paragrafo.startsWith(QLatin1String("Origem:\n")))
      origem = depois("Origem:\n");
    else if (paragrafo.startsWith(QLatin1String("Destino:\n")))
      destino = depois("Destino:\n");
    else if (paragrafo.startsWith(QLatin1String("Erro:\n")))
      causa = depois("Erro:\n");
    else if (principal.isEmpty())
      principal = juntar(paragrafo);
    else
      outros << juntar(paragrafo);
  }
  if (principal.endsWith(QLatin1Char(':')) || principal.endsWith(QLatin1Char('.'))) principal.chop(1);
  if (!origem.isEmpty()) principal += QStringLiteral(" de \"%1\"").arg(origem);
  if (!destino.isEmpty()) principal += QStringLiteral(" para \"%1\"").arg(destino);
  if (!causa.isEmpty()) principal += QStringLiteral(": ") + causa;
  if (!outros.isEmpty()) principal += QStringLiteral(" (%1)").arg(outros.join(QLatin1Char(' ')));
  static const QStringList titulos_vazios = {QStringLiteral("Aviso"), QStringLiteral("Erro"),
                                             QStringLiteral("Atenção")};
  if (titulo.isEmpty() || titulos_vazios.contains(titulo) || titulo.contains(QLatin1String("OUTWEB")))
    return principal;
  return titulo + QStringLiteral(": ") + principal;
}

}  // namespace corvinel::cli
