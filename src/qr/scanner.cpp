// SPDX-License-Identifier: AGPL-3.0-or-later
#include "qr/scanner.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zbar.h>

#include <QFile>
#include <QRectF>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <optional>
#include <thread>

#include "common/caminhos.h"
#include "common/texto.h"
#include "qr/leitor_zxing.h"
#include "qr/parser.h"
#include "qr/passagem_rapida.h"
#include "qr/scanner_partes.h"

namespace corvinel::qr_interno {

namespace {

[[noreturn]] void falhar(const std::string& o_que, const mw::Erro& erro) {
  throw ErroLeituraPdf(o_que + ": " + erro.mensagem);
}

void trancar(void* user, int trinco) { static_cast<std::mutex*>(user)[trinco].lock(); }
void destrancar(void* user, int trinco) { static_cast<std::mutex*>(user)[trinco].unlock(); }

// Each block MuPDF asks for carries its size in front, so that freeing and growing it can be counted;
// the header keeps malloc's alignment.
constexpr std::size_t cabecalho = alignof(std::max_align_t);

void* reservar_contado(void* user, std::size_t bytes) {
  auto* orcamento = static_cast<Orcamento*>(user);
  if (!orcamento->tomar(bytes)) return nullptr;
  void* p = std::malloc(bytes + cabecalho);
  if (!p) {
    orcamento->devolver(bytes);
    return nullptr;
  }
  *static_cast<std::size_t*>(p) = bytes;
  return static_cast<char*>(p) + cabecalho;
}

void libertar_contado(void* user, void* bloco) {
  if (!bloco) return;
  char* p = static_cast<char*>(bloco) - cabecalho;
  static_cast<Orcamento*>(user)->devolver(*reinterpret_cast<std::size_t*>(p));
  std::free(p);
}

void* realocar_contado(void* user, void* bloco, std::size_t bytes) {
  if (!bloco) return reservar_contado(user, bytes);
  auto* orcamento = static_cast<Orcamento*>(user);
  char* p = static_cast<char*>(bloco) - cabecalho;
  const std::size_t antes = *reinterpret_cast<std::size_t*>(p);
  if (bytes > antes && !orcamento->tomar(bytes - antes)) return nullptr;
  void* novo = std::realloc(p, bytes + cabecalho);
  if (!novo) {
    if (bytes > antes) orcamento->devolver(bytes - antes);
    return nullptr;  // the old block is still there, and still counted
  }
  if (bytes < antes) orcamento->devolver(antes - bytes);
  *static_cast<std::size_t*>(novo) = bytes;
  return static_cast<char*>(novo) + cabecalho;
}

struct ImagemZbar {
  zbar::zbar_image_t* img = zbar::zbar_image_create();
  ~ImagemZbar() {
    if (img) zbar::zbar_image_destroy(img);
  }
};

struct LargarPagina {
  fz_context* ctx;
  void operator()(fz_page* p) const noexcept { mw::largar_pagina(ctx, p); }
};
std::string pagina_n(int pagina) { return "page " + std::to_string(pagina + 1); }

std::string em_mb_ou_kb(std::size_t bytes) {
  return bytes >= (std::size_t{1} << 20) ? std::to_string(bytes >> 20) + " MB"
                                         : std::to_string(bytes >> 10) + " KB";
}

// MuPDF passes over some failures while it draws (a picture it could not decode is left out); one for
// want of memory must not pass for a page without codes. A refusal alone is no failure: MuPDF answers
// it by emptying its cache and asking again.
void sem_memoria(const Documento& doc, int pagina, unsigned recusas_antes, bool falhou) {
  if (falhou && doc.orcamento().recusas() != recusas_antes)
    throw ErroLeituraPdf("cannot draw " + pagina_n(pagina) +
                         ": it needs more memory than the reader allows (" +
                         em_mb_ou_kb(doc.orcamento().limite()) + ")");
}

}  // namespace

void rgb_para_cinzento(const std::uint8_t* rgb, std::uint8_t* cinzento, std::size_t pixeis) {
  for (std::size_t i = 0; i < pixeis; ++i)
    cinzento[i] = luma_bt601(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
}

Orcamento::Orcamento(std::size_t limite) : limite_(limite) {
  alocador_.user = this;
  alocador_.malloc = reservar_contado;
  alocador_.realloc = realocar_contado;
  alocador_.free = libertar_contado;
}

bool Orcamento::tomar(std::size_t bytes) {
  std::size_t atual = usado_.load();
  do {
    if (bytes > limite_ - atual) {
      ++recusas_;
      return false;
    }
  } while (!usado_.compare_exchange_weak(atual, atual + bytes));
  for (std::size_t p = pico_.load(); atual + bytes > p && !pico_.compare_exchange_weak(p, atual + bytes);) {
  }
  return true;
}

AmbienteMupdf::AmbienteMupdf(std::size_t memoria) : orcamento_(memoria) {
  locks_.user = trincos_;
  locks_.lock = trancar;
  locks_.unlock = destrancar;
  mw::Erro erro{};
  base_.reset(mw::novo_contexto(orcamento_.alocador(), &locks_, std::min(loja_mupdf, memoria / 2), &erro));
  if (!base_) falhar("MuPDF", erro);
}

Contexto AmbienteMupdf::clonar() const {
  mw::Erro erro{};
  Contexto c(mw::clonar_contexto(base_.get(), &erro));
  if (!c) falhar("MuPDF", erro);
  return c;
}

FicheiroPdf::FicheiroPdf(QByteArray caminho) : caminho_(std::move(caminho)) {
  if (caminho_.isEmpty() || caminho_.contains('\0')) return;
  // Looked at before opening, because opening a device can itself act, and opening a FIFO waits for
  // a writer; then checked again on what was really opened, since the path may change in between.
  struct stat st {};
  if (::stat(caminho_.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  Descritor fd;
  do fd = Descritor(::open(caminho_.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  while (!fd && errno == EINTR);
  if (fd && ::fstat(fd.get(), &antes_) == 0 && S_ISREG(antes_.st_mode)) fd_ = std::move(fd);
}

void FicheiroPdf::confirmar_inalterado() const {
  struct stat agora {
  }, nome{};
  const bool igual = ::fstat(fd_.get(), &agora) == 0 && agora.st_size == antes_.st_size &&
                     agora.st_mtim.tv_sec == antes_.st_mtim.tv_sec &&
                     agora.st_mtim.tv_nsec == antes_.st_mtim.tv_nsec &&
                     ::stat(caminho_.constData(), &nome) == 0 && nome.st_dev == antes_.st_dev &&
                     nome.st_ino == antes_.st_ino;
  if (!igual)
    throw ErroLeituraPdf("the file changed while it was read (replaced, removed, resized or rewritten)");
}

Documento Documento::abrir(const AmbienteMupdf& ambiente, const FicheiroPdf& ficheiro, fz_context* ctx) {
  if (!ctx) ctx = ambiente.base();
  if (!ficheiro) return Documento(ctx, nullptr, &ambiente.orcamento());
  mw::Erro erro{};
  return Documento(
      ctx, mw::abrir_documento(ctx, ficheiro.fd(), ficheiro.tamanho(), ficheiro.caminho().constData(), &erro),
      &ambiente.orcamento());
}

int Documento::contar_paginas() const {
  mw::Erro erro{};
  int n = 0;
  if (mw::contar_paginas(ctx_, doc_, &n, &erro) != 0) falhar("cannot count pages", erro);
  // Every page of a PDF is an object of its own: a larger count is a claim, not pages, and is
  // refused before anything is set aside for them.
  const int objetos = mw::objetos_pdf(ctx_, doc_);
  if (objetos >= 0 && n > objetos)
    throw ErroLeituraPdf("the page tree claims " + std::to_string(n) + " pages, more than the " +
                         std::to_string(objetos) + " objects in the file");
  return n;
}

void Tela::reservar(std::size_t bytes) {
  if (bytes <= capacidade_) return;
  libertar();
  constexpr std::size_t pagina_enorme = std::size_t{2} << 20;
  const std::size_t tamanho = (bytes + pagina_enorme - 1) / pagina_enorme * pagina_enorme;
  void* p = mmap(nullptr, tamanho, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  madvise(p, tamanho, MADV_HUGEPAGE);  // only advice: without it the memory still works, just slower
  dados_ = static_cast<std::uint8_t*>(p);
  capacidade_ = bytes;
  mapeado_ = tamanho;
}

void Tela::libertar() noexcept {
  if (dados_) munmap(dados_, mapeado_);
  dados_ = nullptr;
  capacidade_ = 0;
  mapeado_ = 0;
}

PaginaGravada::PaginaGravada(const Documento& doc, int pagina)
    : doc_(&doc), pagina_(pagina), recusas_antes_(doc.orcamento().recusas()), lista_(nullptr, {doc.ctx()}) {}

PaginaGravada PaginaGravada::gravar(const Documento& doc, int pagina) {
  fz_context* ctx = doc.ctx();
  PaginaGravada p(doc, pagina);
  mw::Erro erro{};
  std::unique_ptr<fz_page, LargarPagina> pg(mw::carregar_pagina(ctx, doc.get(), pagina, &p.limites_, &erro),
                                            LargarPagina{ctx});
  if (!pg) {
    sem_memoria(doc, pagina, p.recusas_antes_, true);
    falhar("cannot draw " + pagina_n(pagina), erro);
  }
  const fz_irect caixa = p.caixa(escala_pagina);
  const std::int64_t w = std::max<std::int64_t>(0, std::int64_t{caixa.x1} - caixa.x0);
  const std::int64_t h = std::max<std::int64_t>(0, std::int64_t{caixa.y1} - caixa.y0);
  if (w == 0 || h == 0) return p;  // an empty page box shows nothing
  // Measured before anything is drawn or set aside, so a page of any size costs nothing to refuse.
  if (w > largura_maxima || h > pixeis_maximos / w)
    throw ErroLeituraPdf("cannot draw " + pagina_n(pagina) + ": at 600 dpi it would be " + std::to_string(w) +
                         " x " + std::to_string(h) + " pixels, more than the reader allows (" +
                         std::to_string(pixeis_maximos) + " pixels, " + std::to_string(largura_maxima) +
                         " across)");
  int falhas = 0;
  p.lista_.reset(mw::gravar_pagina(ctx, pg.get(), &falhas, &erro));
  sem_memoria(doc, pagina, p.recusas_antes_, !p.lista_ || falhas > 0);
  if (!p.lista_) falhar("cannot draw " + pagina_n(pagina), erro);
  return p;
}

QSizeF PaginaGravada::tamanho_pt() const {
  return {std::max(0.0f, limites_.x1 - limites_.x0), std::max(0.0f, limites_.y1 - limites_.y0)};
}

fz_irect PaginaGravada::caixa(float escala) const {
  return fz_round_rect(fz_transform_rect(limites_, fz_scale(escala, escala)));
}

RasterPagina PaginaGravada::desenhar(float escala, const fz_irect& regiao, Tela& destino, Tela& faixa,
                                     Cinzento cinzento) const {
  RasterPagina r;
  const std::int64_t w = std::max<std::int64_t>(0, std::int64_t{regiao.x1} - regiao.x0);
  const std::int64_t h = std::max<std::int64_t>(0, std::int64_t{regiao.y1} - regiao.y0);
  if (!lista_ || w == 0 || h == 0) return r;
  fz_context* ctx = doc_->ctx();
  const bool luma = cinzento == Cinzento::luma_do_rgb;
  const std::int64_t componentes = luma ? 3 : 1;
  const std::int64_t linhas =
      std::clamp<std::int64_t>(static_cast<std::int64_t>(bytes_por_faixa) / (componentes * w), 1, h);
  try {
    destino.reservar(static_cast<std::size_t>(w * h));
    if (luma) faixa.reservar(static_cast<std::size_t>(3 * w * linhas));
  } catch (const std::bad_alloc&) {
    throw ErroLeituraPdf("cannot draw " + pagina_n(pagina_) + ": no memory for its raster");
  }
  mw::Erro erro{};
  for (std::int64_t y = 0; y < h; y += linhas) {
    const std::int64_t n = std::min(linhas, h - y);
    const fz_irect banda{regiao.x0, regiao.y0 + static_cast<int>(y), regiao.x1,
                         regiao.y0 + static_cast<int>(y + n)};
    int falhas = 0;
    std::uint8_t* linha = destino.dados() + y * w;
    const int desenhou =
        luma ? mw::desenhar_faixa_rgb(ctx, lista_.get(), escala, banda, faixa.dados(), &falhas, &erro)
             : mw::desenhar_faixa_cinzenta(ctx, lista_.get(), escala, banda, linha, &falhas, &erro);
    sem_memoria(*doc_, pagina_, recusas_antes_, desenhou != 0 || falhas > 0);
    if (desenhou != 0) falhar("cannot draw " + pagina_n(pagina_), erro);
    if (luma) rgb_para_cinzento(faixa.dados(), linha, static_cast<std::size_t>(w * n));
    ++r.faixas_;
  }
  r.dados_ = destino.dados();
  r.largura_ = static_cast<int>(w);
  r.altura_ = static_cast<int>(h);
  return r;
}

RasterPagina RasterPagina::desenhar(const Documento& doc, int pagina, Telas& telas) {
  const PaginaGravada p = PaginaGravada::gravar(doc, pagina);
  return p.desenhar(escala_pagina, p.caixa(escala_pagina), telas.cinzento, telas.faixa);
}

void RasterPagina::binarizar() {
  const std::size_t n = static_cast<std::size_t>(largura_) * static_cast<std::size_t>(altura_);
  for (std::size_t i = 0; i < n; ++i) dados_[i] = dados_[i] < limiar_binarizacao ? 0 : 255;
}

LeitorZbar::LeitorZbar() : scanner_(zbar::zbar_image_scanner_create()) {
  if (!scanner_) throw ErroLeituraPdf("cannot create the QR decoder");
  zbar::zbar_image_scanner_set_config(scanner_, zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
  zbar::zbar_image_scanner_set_config(scanner_, zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
  // Without this ZBar guesses a character set for byte data without an ECI marker (Shift-JIS for
  // accented Latin text) and converts it; the raw bytes are decoded as UTF-8 by us instead.
  zbar::zbar_image_scanner_set_config(scanner_, zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_BINARY, 1);
}

LeitorZbar::~LeitorZbar() { zbar::zbar_image_scanner_destroy(scanner_); }

std::vector<LeitorZbar::Simbolo> LeitorZbar::ler_com_cantos(const std::uint8_t* cinzento, int largura,
                                                            int altura) {
  ImagemZbar imagem;
  if (!imagem.img) throw ErroLeituraPdf("cannot create the QR decoder's image");
  zbar::zbar_image_set_format(imagem.img, zbar_fourcc('Y', '8', '0', '0'));
  zbar::zbar_image_set_size(imagem.img, static_cast<unsigned>(largura), static_cast<unsigned>(altura));
  // The caller keeps ownership of the pixels (no cleanup handler).
  zbar::zbar_image_set_data(imagem.img, cinzento,
                            static_cast<unsigned long>(largura) * static_cast<unsigned long>(altura),
                            nullptr);
  if (zbar::zbar_scan_image(scanner_, imagem.img) < 0) throw ErroLeituraPdf("the QR decoder failed");
  std::vector<Simbolo> simbolos;
  for (const zbar::zbar_symbol_t* s = zbar::zbar_image_first_symbol(imagem.img); s;
       s = zbar::zbar_symbol_next(s)) {
    Simbolo simbolo{QByteArray(zbar::zbar_symbol_get_data(s),
                               static_cast<qsizetype>(zbar::zbar_symbol_get_data_length(s))),
                    {}};
    for (unsigned i = 0; i < zbar::zbar_symbol_get_loc_size(s); ++i)
      simbolo.cantos.emplace_back(zbar::zbar_symbol_get_loc_x(s, i), zbar::zbar_symbol_get_loc_y(s, i));
    simbolos.push_back(std::move(simbolo));
  }
  return simbolos;
}

std::vector<QByteArray> LeitorZbar::ler(const std::uint8_t* cinzento, int largura, int altura) {
  std::vector<QByteArray> dados;
  for (Simbolo& s : ler_com_cantos(cinzento, largura, altura)) dados.push_back(std::move(s.dados));
  return dados;
}

namespace {

// One page as its attempts see it. Each attempt reads it its own way and says whether the page's
// symbols are settled; a later attempt (or a new one added to the list) takes the page as the earlier
// ones left it.
struct LeituraDaPagina {
  const PaginaGravada& pagina;
  LeitorZbar& leitor;
  Telas& telas;
  Tentativas tentativas;
  RasterPagina raster;        // the page at 600 dpi, once drawn
  bool binarizado = false;    // the raster has been thresholded in place
  ImagemReduzida reduzida{};  // its reduced copy for zxing-cpp, taken before the thresholding
  std::vector<QByteArray> simbolos;

  void reduzir_se_preciso() {
    if (tentativas.zxing && !reduzida.cinzento && !binarizado)
      reduzida = reduzir(raster.cinzento(), raster.largura(), raster.altura(), telas.reduzida);
  }
};

using Tentativa = bool (*)(LeituraDaPagina&);

// The page at 200 dpi: its symbols stand when the one fiscal code found vouches for the page
// (passagem_rapida.h) and ZBar reads it again in its region at 600 dpi.
bool tentativa_rapida(LeituraDaPagina& l) {
  if (!l.tentativas.rapida) return false;
  const fz_irect caixa = l.pagina.caixa(escala_rapida);
  const RasterPagina r = l.pagina.desenhar(escala_rapida, caixa, l.telas.rapida, l.telas.faixa,
                                           PaginaGravada::Cinzento::do_mupdf);
  if (r.vazio()) return false;
  std::vector<CodigoNaPagina> codigos;
  for (LeitorZbar::Simbolo& s : l.leitor.ler_com_cantos(r.cinzento(), r.largura(), r.altura())) {
    CodigoNaPagina c{std::move(s.dados), {}};
    for (const QPoint& p : s.cantos)
      c.cantos.emplace_back(static_cast<double>(caixa.x0 + p.x()) / escala_rapida,
                            static_cast<double>(caixa.y0 + p.y()) / escala_rapida);
    codigos.push_back(std::move(c));
  }
  const std::optional<CodigoNaPagina> codigo = codigo_que_basta(codigos, l.pagina.tamanho_pt());
  if (!codigo) return false;
  const QRectF regiao = regiao_de_confirmacao(*codigo);
  const fz_irect recorte = fz_intersect_irect(
      fz_round_rect(fz_transform_rect(
          fz_make_rect(static_cast<float>(regiao.left()), static_cast<float>(regiao.top()),
                       static_cast<float>(regiao.right()), static_cast<float>(regiao.bottom())),
          fz_scale(escala_pagina, escala_pagina))),
      l.pagina.caixa(escala_pagina));
  const RasterPagina a_600 = l.pagina.desenhar(escala_pagina, recorte, l.telas.cinzento, l.telas.faixa);
  if (a_600.vazio() ||
      !confirma(l.leitor.ler(a_600.cinzento(), a_600.largura(), a_600.altura()), codigo->dados))
    return false;
  for (CodigoNaPagina& c : codigos) l.simbolos.push_back(std::move(c.dados));
  return true;
}

bool tentativa_cinzento(LeituraDaPagina& l) {
  l.raster = l.pagina.desenhar(escala_pagina, l.pagina.caixa(escala_pagina), l.telas.cinzento, l.telas.faixa);
  l.simbolos = l.leitor.ler(l.raster.cinzento(), l.raster.largura(), l.raster.altura());
  return ha_registo_fiscal(l.simbolos);
}

// Only when the grey page showed no symbol at all: a faint print may only show once thresholded.
bool tentativa_binarizada(LeituraDaPagina& l) {
  if (!l.simbolos.empty()) return false;
  l.reduzir_se_preciso();
  l.raster.binarizar();
  l.binarizado = true;
  l.simbolos = l.leitor.ler(l.raster.cinzento(), l.raster.largura(), l.raster.altura());
  return ha_registo_fiscal(l.simbolos);
}

// zxing-cpp on the reduced page, for scans ZBar cannot read; its symbols replace ZBar's when fiscal.
bool tentativa_zxing(LeituraDaPagina& l) {
  if (!l.tentativas.zxing) return true;
  l.reduzir_se_preciso();
  std::vector<QByteArray> de_zxing = ler_zxing(l.reduzida, ha_registo_fiscal);
  if (!de_zxing.empty()) l.simbolos = std::move(de_zxing);
  return true;
}

// In order, until one settles the page.
constexpr Tentativa tentativas_da_pagina[] = {tentativa_rapida, tentativa_cinzento, tentativa_binarizada,
                                              tentativa_zxing};

}  // namespace

std::vector<QByteArray> simbolos_da_pagina(const Documento& doc, int pagina, LeitorZbar& leitor, Telas& telas,
                                           Tentativas tentativas) {
  const PaginaGravada gravada = PaginaGravada::gravar(doc, pagina);
  if (gravada.vazia()) return {};
  LeituraDaPagina l{gravada, leitor, telas, tentativas, {}, false, {}, {}};
  for (const Tentativa t : tentativas_da_pagina)
    if (t(l)) break;
  return std::move(l.simbolos);
}

std::optional<std::vector<QByteArray>> passagem_rapida(const Documento& doc, int pagina, LeitorZbar& leitor,
                                                       Telas& telas) {
  const PaginaGravada gravada = PaginaGravada::gravar(doc, pagina);
  if (gravada.vazia()) return std::nullopt;
  LeituraDaPagina l{gravada, leitor, telas, {}, {}, false, {}, {}};
  if (!tentativa_rapida(l)) return std::nullopt;
  return std::move(l.simbolos);
}

namespace {

// The record a symbol holds, when it is complete.
std::optional<FiscalFields> registo_completo(const QByteArray& dados) {
  const QString texto = aparar(utf8_descartando_invalidos(dados));
  if (texto.isEmpty()) return std::nullopt;
  FiscalFields f = extract_fields_from_qr(texto);
  if (f.nif_emissor.isEmpty() || f.tipo_num.isEmpty() || f.data.isEmpty() || f.valor_total.isEmpty())
    return std::nullopt;
  return f;
}

}  // namespace

bool e_registo_fiscal(const QByteArray& simbolo) { return registo_completo(simbolo).has_value(); }

bool ha_registo_fiscal(const std::vector<QByteArray>& simbolos) {
  return std::any_of(simbolos.begin(), simbolos.end(), e_registo_fiscal);
}

void Recolha::acrescentar(const std::vector<QByteArray>& simbolos) {
  for (const QByteArray& dados : simbolos) {
    std::optional<FiscalFields> f = registo_completo(dados);
    if (!f) continue;
    if (!chaves_vistas.insert({f->tipo_num, f->data, f->valor_total}).second) continue;
    registos.push_back(std::move(*f));
  }
}

namespace {

// Threads of this process reading pages now, over every reading: a file read alone takes every core,
// files read side by side share them rather than each starting a thread per core (and holding a
// page's rasters in each).
std::atomic<int> fios_a_ler{0};

int nucleos() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

// One thread's place among the readers, for as long as it reads.
class LugarDeLeitura {
 public:
  LugarDeLeitura() { ++fios_a_ler; }
  ~LugarDeLeitura() { --fios_a_ler; }
  LugarDeLeitura(const LugarDeLeitura&) = delete;
  LugarDeLeitura& operator=(const LugarDeLeitura&) = delete;
};

// How many threads a reading of `paginas` pages starts besides its own: the count asked for, or
// (0) the cores no other reading holds now.
int ajudantes(int paginas_em_paralelo, int paginas) {
  const int livres = paginas_em_paralelo > 0 ? paginas_em_paralelo - 1 : nucleos() - fios_a_ler.load();
  return std::clamp(livres, 0, std::max(paginas - 1, 0));
}

std::vector<FiscalFields> ler_documento(const AmbienteMupdf& ambiente, const FicheiroPdf& ficheiro,
                                        int paginas_em_paralelo, Tentativas tentativas,
                                        const std::function<void(int)>& depois_da_pagina) {
  const LugarDeLeitura lugar;
  const Documento doc = Documento::abrir(ambiente, ficheiro);
  if (!doc) return {};
  const int paginas = doc.contar_paginas();

  // Each worker takes the next page not yet taken, with its own context clone, document and decoder;
  // the records are merged in page order afterwards, so the result matches a one-thread read. Only
  // pages that hold symbols are kept: nothing is set aside per page the document claims to have.
  std::mutex m;
  std::map<int, std::vector<QByteArray>> por_pagina;
  int pagina_falhada = INT_MAX;
  std::exception_ptr erro_da_pagina;
  std::atomic<int> proxima{0};
  std::atomic<bool> parar{false};
  const auto trabalhar = [&](const Documento& meu_doc) {
    LeitorZbar leitor;
    Telas telas;
    for (int p; !parar && (p = proxima++) < paginas;) {
      try {
        std::vector<QByteArray> simbolos = simbolos_da_pagina(meu_doc, p, leitor, telas, tentativas);
        if (!simbolos.empty()) {
          std::lock_guard<std::mutex> l(m);
          por_pagina.emplace(p, std::move(simbolos));
        }
        if (depois_da_pagina) depois_da_pagina(p);
      } catch (...) {
        std::lock_guard<std::mutex> l(m);
        if (p < pagina_falhada) {
          pagina_falhada = p;
          erro_da_pagina = std::current_exception();
        }
        parar = true;
      }
    }
  };
  // Clones are made here, on the thread that owns the base context, before any work starts.
  std::vector<Contexto> clones;
  for (int i = ajudantes(paginas_em_paralelo, paginas); i > 0; --i) clones.push_back(ambiente.clonar());
  std::vector<std::exception_ptr> erro_do_trabalhador(clones.size());
  {
    std::vector<std::jthread> fios;  // joined before the clones and the base context go
    for (std::size_t i = 0; i < clones.size(); ++i) {
      fios.emplace_back([&, i] {
        const LugarDeLeitura lugar_do_ajudante;
        try {
          const Documento meu_doc = Documento::abrir(ambiente, ficheiro, clones[i].get());
          if (!meu_doc) throw ErroLeituraPdf("cannot open the document again for another thread");
          trabalhar(meu_doc);
        } catch (...) {
          erro_do_trabalhador[i] = std::current_exception();
          parar = true;
        }
      });
    }
    try {
      trabalhar(doc);
    } catch (...) {
      parar = true;
      throw;
    }
  }
  if (erro_da_pagina) std::rethrow_exception(erro_da_pagina);
  for (const auto& e : erro_do_trabalhador)
    if (e) std::rethrow_exception(e);

  Recolha recolha;
  for (const auto& [pagina, simbolos] : por_pagina) recolha.acrescentar(simbolos);
  return std::move(recolha.registos);
}

}  // namespace

std::vector<FiscalFields> ler_pdf(const QString& pdf_path, int paginas_em_paralelo,
                                  const std::function<void(int pagina)>& depois_da_pagina, ModoLeitura modo) {
  const FicheiroPdf ficheiro(caminho_nativo(pdf_path));
  if (!ficheiro) return {};
  AmbienteMupdf ambiente;
  std::vector<FiscalFields> registos;
  try {
    registos =
        ler_documento(ambiente, ficheiro, paginas_em_paralelo,
                      Tentativas{.rapida = modo == ModoLeitura::rapida, .zxing = true}, depois_da_pagina);
  } catch (const ErroLeituraPdf& e) {
    ficheiro.confirmar_inalterado();  // a file changed under the reader explains any failure best
    const std::string texto = e.what();
    if (ambiente.orcamento().recusou() && texto.find("more memory") == std::string::npos)
      throw ErroLeituraPdf(texto + " (more memory than the reader allows: " +
                           em_mb_ou_kb(ambiente.orcamento().limite()) + ")");
    throw;
  }
  // Also when the file did not open as a document: one cut short mid-reading must not pass for a
  // file without codes.
  ficheiro.confirmar_inalterado();
  return registos;
}

}  // namespace corvinel::qr_interno

namespace corvinel {

std::vector<FiscalFields> decode_qr_fiscais(const QString& pdf_path, int paginas_em_paralelo,
                                            ModoLeitura modo) {
  return qr_interno::ler_pdf(pdf_path, paginas_em_paralelo, {}, modo);
}

}  // namespace corvinel
