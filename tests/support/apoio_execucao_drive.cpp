// SPDX-License-Identifier: AGPL-3.0-or-later
#include "support/apoio_execucao_drive.h"

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "common/desktop.h"
#include "support/ficheiros_teste.h"
#include "support/fixtures_pdf.h"

namespace corvinel::teste {

QByteArray pdf_fatura(const std::vector<Fatura>& faturas, const QString& marca) {
  // Made once per distinct document in the process: writing is cheap, but tests ask for the
  // same few documents again and again.
  static std::mutex m;
  static std::map<QString, QByteArray> feitos;
  QString chave = marca;
  for (const auto& f : faturas)
    chave += QStringLiteral("|%1,%2,%3,%4,%5")
                 .arg(QString::fromUtf8(f.emissor), QString::fromUtf8(f.adquirente),
                      QString::fromUtf8(f.tipo_num), QString::fromUtf8(f.data), QString::fromUtf8(f.valor));
  std::lock_guard l(m);
  if (auto it = feitos.find(chave); it != feitos.end()) return it->second;
  PaginaFixture pagina = pagina_faturas(faturas, 60);
  pagina.texto = marca;
  QTemporaryDir dir;
  const QString caminho = dir.filePath(QStringLiteral("f.pdf"));
  escrever_pdf_fixture(caminho, {pagina});
  return feitos[chave] = ler(caminho);
}

AmbienteDrive::AmbienteDrive(const QByteArray& clientes_json) {
  emulador.registar_cliente(kClienteId, kClienteSegredo);
  escrever_credenciais();
  if (!clientes_json.isEmpty()) escrever(pasta.caminho(QStringLiteral("clientes.json")), clientes_json);
  OpcoesAutorizacao opcoes;
  opcoes.raiz_api = QUrl(qs(emulador.raiz()));
  opcoes.espera_navegador_ms = 20'000;  // a hung flow fails the test instead of blocking it
  opcoes.limite_pedido_ms = 20'000;
  opcoes.terminal = OpcoesAutorizacao::Terminal::Nao;
  programa = std::make_unique<Programa>(dialogos, navegador, pasta.caminho(), opcoes);
  programa->arrancar();
  janela = &programa->janela;
  corvinel = &programa->corvinel;
}

AmbienteDrive::~AmbienteDrive() { programa.reset(); }

void AmbienteDrive::escrever_credenciais() {
  escrever(pasta.caminho(QStringLiteral("credentials_V5.json")), credenciais_cliente(emulador));
}

void AmbienteDrive::escolher_cliente(const QString& nome) {
  // Picked from the list, so that the box's item and text agree (a typed name that matches an
  // item is chosen again when the box loses focus).
  QComboBox* caixa = janela->caixa_cliente();
  caixa->setCurrentIndex(caixa->findText(nome));
  emit caixa->activated(caixa->currentIndex());
}

void AmbienteDrive::definir_pastas(const std::string& base, const std::string& origem) {
  janela->definir_pasta_base(qs(base));
  janela->definir_pasta_origem(qs(origem));
}

void AmbienteDrive::carregar_e_marcar() {
  janela->botao_carregar()->click();
  janela->checklist()->select_all(true);
}

void AmbienteDrive::carregar_e_marcar_por_ordem(const std::string& origem) {
  carregar_e_marcar();
  std::vector<PdfEntry> entradas = janela->checklist()->selected_files();
  std::map<QString, size_t> posicao;
  for (const auto& i : emulador.filhos(origem)) posicao.emplace(qs(i.id), posicao.size());
  std::stable_sort(entradas.begin(), entradas.end(),
                   [&](const PdfEntry& x, const PdfEntry& y) { return posicao[x.id] < posicao[y.id]; });
  janela->checklist()->load_items(entradas);
  janela->checklist()->select_all(true);
}

void AmbienteDrive::escolher_acao(int posicao) {
  janela->findChild<QComboBox*>(QStringLiteral("caixa_acao"))->setCurrentIndex(posicao);
}

void AmbienteDrive::processar() { janela->botao_processar()->click(); }

QString AmbienteDrive::ultimo_info() const {
  const auto infos = dialogos.do_tipo(QStringLiteral("info"));
  return infos.empty() ? QString() : infos.back().texto;
}

std::vector<std::string> nomes_filhos(const EmuladorDrive& e, const std::string& pai) {
  std::vector<std::string> r;
  for (const auto& i : e.filhos(pai)) r.push_back(i.nome);
  std::sort(r.begin(), r.end());
  return r;
}

std::optional<ItemEmulado> filho(const EmuladorDrive& e, const std::string& pai, const std::string& nome) {
  for (const auto& i : e.filhos(pai))
    if (i.nome == nome) return i;
  return std::nullopt;
}

namespace {
void recolher(const EmuladorDrive& e, const std::string& pai, std::vector<std::string>& r) {
  for (const auto& i : e.filhos(pai, true)) {
    if (i.mime == kMimePasta)
      recolher(e, i.id, r);
    else if (i.mime == kMimePdf && i.conteudo)
      r.push_back(*i.conteudo);
  }
}
}  // namespace

std::vector<std::string> pastas_gemeas(const EmuladorDrive& e) {
  std::vector<std::string> gemeas;
  std::vector<std::string> por_ver{e.id_raiz()};
  while (!por_ver.empty()) {
    const std::string pai = por_ver.back();
    por_ver.pop_back();
    std::map<std::string, int> vezes;
    for (const auto& i : e.filhos(pai)) {
      if (i.mime != kMimePasta) continue;
      if (++vezes[i.nome] == 2) gemeas.push_back(pai + "/" + i.nome);
      por_ver.push_back(i.id);
    }
  }
  std::sort(gemeas.begin(), gemeas.end());
  return gemeas;
}

std::vector<std::string> conteudos_pdf(const EmuladorDrive& e) {
  std::vector<std::string> r;
  recolher(e, e.id_raiz(), r);
  std::sort(r.begin(), r.end());
  return r;
}

}  // namespace corvinel::teste
