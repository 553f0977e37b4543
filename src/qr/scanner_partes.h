#pragma once
// The building blocks of the PDF QR scanner, open to the benchmark and the tests: RAII handles over
// MuPDF and ZBar, the grey conversion and one page's two decoding attempts.
#include <QByteArray>
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "qr/mupdf_c.h"
#include "qr/scanner.h"

namespace zbar {
struct zbar_image_scanner_s;
}

namespace corvinel::qr_interno {

// 600 dots per inch for a page measured in points (1/72 inch).
constexpr float escala_pagina = static_cast<float>(8.333333333333334);
// Grey values below this become black in the binarised second attempt.
constexpr int limiar_binarizacao = 150;

// ITU-R BT.601 luma rounded to the nearest whole number (halves up).
inline std::uint8_t luma_bt601(unsigned r, unsigned g, unsigned b) {
  return static_cast<std::uint8_t>((299u * r + 587u * g + 114u * b + 500u) / 1000u);
}
void rgb_para_cinzento(const std::uint8_t* rgb, std::uint8_t* cinzento, std::size_t pixeis);

struct LargarContexto {
  void operator()(fz_context* ctx) const noexcept { mw::largar_contexto(ctx); }
};
using Contexto = std::unique_ptr<fz_context, LargarContexto>;

// A base MuPDF context whose store and caches may be shared by clones on other threads.
class AmbienteMupdf {
 public:
  AmbienteMupdf();  // throws ErroLeituraPdf
  AmbienteMupdf(const AmbienteMupdf&) = delete;
  AmbienteMupdf& operator=(const AmbienteMupdf&) = delete;
  fz_context* base() const { return base_.get(); }
  Contexto clonar() const;  // throws ErroLeituraPdf; call from the thread that owns base()

 private:
  std::mutex trincos_[FZ_LOCK_MAX];
  fz_locks_context locks_{};
  Contexto base_;  // declared last: dropped before the mutexes it uses
};

class Documento {
 public:
  // Empty when the file cannot be opened as a document.
  static Documento abrir(fz_context* ctx, const QByteArray& caminho);
  Documento(Documento&& o) noexcept : ctx_(o.ctx_), doc_(o.doc_) { o.doc_ = nullptr; }
  Documento(const Documento&) = delete;
  Documento& operator=(const Documento&) = delete;
  ~Documento() { mw::largar_documento(ctx_, doc_); }
  explicit operator bool() const { return doc_ != nullptr; }
  int contar_paginas() const;  // throws ErroLeituraPdf
  fz_context* ctx() const { return ctx_; }
  fz_document* get() const { return doc_; }

 private:
  Documento(fz_context* ctx, fz_document* doc) : ctx_(ctx), doc_(doc) {}
  fz_context* ctx_;
  fz_document* doc_;
};

// The memory a worker draws its pages into, kept from page to page. Faulting in 100 MB of fresh
// 4 KB pages costs more than drawing the page, so the memory is asked for in huge pages where the
// system allows it.
class TelaRgb {
 public:
  TelaRgb() = default;
  TelaRgb(const TelaRgb&) = delete;
  TelaRgb& operator=(const TelaRgb&) = delete;
  ~TelaRgb() { libertar(); }
  std::uint8_t* dados() const { return dados_; }
  std::size_t capacidade() const { return capacidade_; }
  void reservar(std::size_t bytes);  // throws std::bad_alloc

 private:
  void libertar() noexcept;
  std::uint8_t* dados_ = nullptr;
  std::size_t capacidade_ = 0;
  std::size_t mapeado_ = 0;
};

// One page's raster, drawn in RGB into a TelaRgb; the grey conversion and the binarisation rewrite it
// in place, so a page never holds a second copy of its pixels.
class RasterPagina {
 public:
  static RasterPagina desenhar(const Documento& doc, int pagina, TelaRgb& tela);  // throws ErroLeituraPdf
  RasterPagina(RasterPagina&& o) noexcept : ctx_(o.ctx_), pix_(o.pix_) { o.pix_ = nullptr; }
  RasterPagina(const RasterPagina&) = delete;
  RasterPagina& operator=(const RasterPagina&) = delete;
  ~RasterPagina() { mw::largar_pixmap(ctx_, pix_); }
  int largura() const;
  int altura() const;
  void converter_para_cinzento();  // RGB -> tightly packed 8-bit grey at the start of the buffer
  void binarizar();                // grey -> 0 (below the threshold) or 255
  const std::uint8_t* cinzento() const;

 private:
  RasterPagina(fz_context* ctx, fz_pixmap* pix) : ctx_(ctx), pix_(pix) {}
  fz_context* ctx_;
  fz_pixmap* pix_;
  bool em_cinzento_ = false;
};

// A ZBar image scanner with only QR enabled and ZBar's own text conversion off, so that the data
// bytes arrive as they were encoded.
class LeitorZbar {
 public:
  LeitorZbar();  // throws ErroLeituraPdf
  ~LeitorZbar();
  LeitorZbar(const LeitorZbar&) = delete;
  LeitorZbar& operator=(const LeitorZbar&) = delete;
  // The data bytes of every symbol found, in ZBar's order. Throws ErroLeituraPdf when ZBar fails.
  std::vector<QByteArray> ler(const std::uint8_t* cinzento, int largura, int altura);

 private:
  zbar::zbar_image_scanner_s* scanner_;
};

// The symbols of one page: the grey image first, the binarised one only when that found nothing.
std::vector<QByteArray> simbolos_da_pagina(const Documento& doc, int pagina, LeitorZbar& leitor,
                                           TelaRgb& tela);

// Appends the complete, not yet seen records held by the symbols of one page.
struct Recolha {
  std::vector<FiscalFields> registos;
  std::set<std::array<QString, 3>> chaves_vistas;
  void acrescentar(const std::vector<QByteArray>& simbolos);
};

}  // namespace corvinel::qr_interno
