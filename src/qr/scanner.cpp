#include "qr/scanner.h"

#include <sys/mman.h>
#include <zbar.h>

#include <QFile>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <thread>

#include "common/texto.h"
#include "qr/parser.h"
#include "qr/scanner_partes.h"

namespace corvinel::qr_interno {

namespace {

[[noreturn]] void falhar(const char* o_que, const mw::Erro& erro) {
  throw ErroLeituraPdf(std::string(o_que) + ": " + erro.mensagem);
}

void trancar(void* user, int trinco) { static_cast<std::mutex*>(user)[trinco].lock(); }
void destrancar(void* user, int trinco) { static_cast<std::mutex*>(user)[trinco].unlock(); }

struct ImagemZbar {
  zbar::zbar_image_t* img = zbar::zbar_image_create();
  ~ImagemZbar() {
    if (img) zbar::zbar_image_destroy(img);
  }
};

}  // namespace

void rgb_para_cinzento(const std::uint8_t* rgb, std::uint8_t* cinzento, std::size_t pixeis) {
  for (std::size_t i = 0; i < pixeis; ++i)
    cinzento[i] = luma_bt601(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
}

AmbienteMupdf::AmbienteMupdf() {
  locks_.user = trincos_;
  locks_.lock = trancar;
  locks_.unlock = destrancar;
  mw::Erro erro{};
  base_.reset(mw::novo_contexto(&locks_, &erro));
  if (!base_) falhar("MuPDF", erro);
}

Contexto AmbienteMupdf::clonar() const {
  mw::Erro erro{};
  Contexto c(mw::clonar_contexto(base_.get(), &erro));
  if (!c) falhar("MuPDF", erro);
  return c;
}

Documento Documento::abrir(fz_context* ctx, const QByteArray& caminho) {
  mw::Erro erro{};
  return Documento(ctx, mw::abrir_documento(ctx, caminho.constData(), &erro));
}

int Documento::contar_paginas() const {
  mw::Erro erro{};
  int n = 0;
  if (mw::contar_paginas(ctx_, doc_, &n, &erro) != 0) falhar("cannot count pages", erro);
  return n;
}

void TelaRgb::reservar(std::size_t bytes) {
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

void TelaRgb::libertar() noexcept {
  if (dados_) munmap(dados_, mapeado_);
  dados_ = nullptr;
  capacidade_ = 0;
  mapeado_ = 0;
}

RasterPagina RasterPagina::desenhar(const Documento& doc, int pagina, TelaRgb& tela) {
  mw::Erro erro{};
  fz_pixmap* pix = nullptr;
  std::size_t necessario = 0;
  int estado = mw::desenhar_pagina_rgb(doc.ctx(), doc.get(), pagina, escala_pagina, tela.dados(),
                                       tela.capacidade(), &necessario, &pix, &erro);
  if (estado == 1) {
    tela.reservar(necessario);
    estado = mw::desenhar_pagina_rgb(doc.ctx(), doc.get(), pagina, escala_pagina, tela.dados(),
                                     tela.capacidade(), &necessario, &pix, &erro);
  }
  if (estado != 0 || !pix) falhar(("cannot draw page " + std::to_string(pagina + 1)).c_str(), erro);
  RasterPagina r(doc.ctx(), pix);
  if (fz_pixmap_components(doc.ctx(), pix) != 3 || fz_pixmap_alpha(doc.ctx(), pix) != 0)
    throw ErroLeituraPdf("page " + std::to_string(pagina + 1) + " was not drawn as RGB");
  return r;
}

int RasterPagina::largura() const { return fz_pixmap_width(ctx_, pix_); }
int RasterPagina::altura() const { return fz_pixmap_height(ctx_, pix_); }
const std::uint8_t* RasterPagina::cinzento() const { return fz_pixmap_samples(ctx_, pix_); }

void RasterPagina::converter_para_cinzento() {
  if (em_cinzento_) return;
  std::uint8_t* amostras = fz_pixmap_samples(ctx_, pix_);
  const auto w = static_cast<std::size_t>(largura());
  const auto passo = static_cast<std::size_t>(fz_pixmap_stride(ctx_, pix_));
  // Row by row through a small buffer: the grey row lands over the start of the RGB rows already read.
  std::vector<std::uint8_t> linha(w);
  for (std::size_t y = 0, h = static_cast<std::size_t>(altura()); y < h; ++y) {
    rgb_para_cinzento(amostras + y * passo, linha.data(), w);
    std::memcpy(amostras + y * w, linha.data(), w);
  }
  em_cinzento_ = true;
}

void RasterPagina::binarizar() {
  converter_para_cinzento();
  std::uint8_t* p = fz_pixmap_samples(ctx_, pix_);
  const std::size_t n = static_cast<std::size_t>(largura()) * static_cast<std::size_t>(altura());
  for (std::size_t i = 0; i < n; ++i) p[i] = p[i] < limiar_binarizacao ? 0 : 255;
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

std::vector<QByteArray> LeitorZbar::ler(const std::uint8_t* cinzento, int largura, int altura) {
  ImagemZbar imagem;
  if (!imagem.img) throw ErroLeituraPdf("cannot create the QR decoder's image");
  zbar::zbar_image_set_format(imagem.img, zbar_fourcc('Y', '8', '0', '0'));
  zbar::zbar_image_set_size(imagem.img, static_cast<unsigned>(largura), static_cast<unsigned>(altura));
  // The caller keeps ownership of the pixels (no cleanup handler).
  zbar::zbar_image_set_data(imagem.img, cinzento,
                            static_cast<unsigned long>(largura) * static_cast<unsigned long>(altura),
                            nullptr);
  if (zbar::zbar_scan_image(scanner_, imagem.img) < 0) throw ErroLeituraPdf("the QR decoder failed");
  std::vector<QByteArray> dados;
  for (const zbar::zbar_symbol_t* s = zbar::zbar_image_first_symbol(imagem.img); s;
       s = zbar::zbar_symbol_next(s))
    dados.emplace_back(zbar::zbar_symbol_get_data(s),
                       static_cast<qsizetype>(zbar::zbar_symbol_get_data_length(s)));
  return dados;
}

std::vector<QByteArray> simbolos_da_pagina(const Documento& doc, int pagina, LeitorZbar& leitor,
                                           TelaRgb& tela) {
  RasterPagina raster = RasterPagina::desenhar(doc, pagina, tela);
  if (raster.largura() == 0 || raster.altura() == 0) return {};  // an empty page box shows nothing
  raster.converter_para_cinzento();
  std::vector<QByteArray> simbolos = leitor.ler(raster.cinzento(), raster.largura(), raster.altura());
  if (!simbolos.empty()) return simbolos;
  raster.binarizar();  // a faint print may only show once thresholded
  return leitor.ler(raster.cinzento(), raster.largura(), raster.altura());
}

void Recolha::acrescentar(const std::vector<QByteArray>& simbolos) {
  for (const QByteArray& dados : simbolos) {
    const QString texto = aparar(utf8_descartando_invalidos(dados));
    if (texto.isEmpty()) continue;
    FiscalFields f = extract_fields_from_qr(texto);
    if (f.nif_emissor.isEmpty() || f.tipo_num.isEmpty() || f.data.isEmpty() || f.valor_total.isEmpty())
      continue;
    if (!chaves_vistas.insert({f.tipo_num, f.data, f.valor_total}).second) continue;
    registos.push_back(std::move(f));
  }
}

}  // namespace corvinel::qr_interno

namespace corvinel {

using namespace qr_interno;

std::vector<FiscalFields> decode_qr_fiscais(const QString& pdf_path, int paginas_em_paralelo) {
  AmbienteMupdf ambiente;
  const Documento doc = Documento::abrir(ambiente.base(), QFile::encodeName(pdf_path));
  if (!doc) return {};
  const int paginas = doc.contar_paginas();

  int trabalhadores = paginas_em_paralelo > 0
                          ? paginas_em_paralelo
                          : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  trabalhadores = std::clamp(trabalhadores, 1, std::max(paginas, 1));

  std::vector<std::vector<QByteArray>> por_pagina(static_cast<std::size_t>(paginas));
  if (trabalhadores == 1) {
    LeitorZbar leitor;
    TelaRgb tela;
    for (int p = 0; p < paginas; ++p)
      por_pagina[static_cast<std::size_t>(p)] = simbolos_da_pagina(doc, p, leitor, tela);
  } else {
    // Each worker takes the next page not yet taken, with its own context clone, document and decoder;
    // the records are merged in page order afterwards, so the result matches a one-thread read.
    std::atomic<int> proxima{0};
    std::atomic<bool> parar{false};
    std::vector<std::exception_ptr> erro_da_pagina(static_cast<std::size_t>(paginas));
    const auto trabalhar = [&](const Documento& meu_doc) {
      LeitorZbar leitor;
      TelaRgb tela;
      for (int p; !parar && (p = proxima++) < paginas;) {
        try {
          por_pagina[static_cast<std::size_t>(p)] = simbolos_da_pagina(meu_doc, p, leitor, tela);
        } catch (...) {
          erro_da_pagina[static_cast<std::size_t>(p)] = std::current_exception();
          parar = true;
        }
      }
    };
    // Clones are made here, on the thread that owns the base context, before any work starts.
    std::vector<Contexto> clones;
    for (int i = 1; i < trabalhadores; ++i) clones.push_back(ambiente.clonar());
    std::vector<std::exception_ptr> erro_do_trabalhador(clones.size());
    {
      std::vector<std::jthread> fios;  // joined before the clones and the base context go
      for (std::size_t i = 0; i < clones.size(); ++i) {
        fios.emplace_back([&, i] {
          try {
            const Documento meu_doc = Documento::abrir(clones[i].get(), QFile::encodeName(pdf_path));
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
    for (const auto& e : erro_da_pagina)
      if (e) std::rethrow_exception(e);
    for (const auto& e : erro_do_trabalhador)
      if (e) std::rethrow_exception(e);
  }

  Recolha recolha;
  for (const auto& simbolos : por_pagina) recolha.acrescentar(simbolos);
  return std::move(recolha.registos);
}

}  // namespace corvinel
