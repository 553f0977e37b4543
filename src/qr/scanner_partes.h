// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The building blocks of the PDF QR scanner, open to the benchmark and the tests: the memory budget,
// the file as it was opened, RAII handles over MuPDF and ZBar, the grey conversion and one page's
// decoding attempts.
#include <sys/stat.h>

#include <QByteArray>
#include <QPoint>
#include <QSizeF>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "common/descritor.h"
#include "qr/mupdf_c.h"
#include "qr/scanner.h"

namespace zbar {
struct zbar_image_scanner_s;
}

namespace corvinel::qr_interno {

// 600 dots per inch for a page measured in points (1/72 inch).
constexpr float escala_pagina = static_cast<float>(8.333333333333334);
// The fast pass's 200 dots per inch (passagem_rapida.h).
constexpr float escala_rapida = static_cast<float>(200.0 / 72.0);
// Grey values below this become black in the binarised second attempt.
constexpr int limiar_binarizacao = 150;

// The memory one reading may use, so that corvinel-qr with a reader on each of two cores stays under
// 1.5 GB whatever the file holds. A page costs its grey raster (1 byte a pixel), ZBar's thresholded
// copy of it (1 byte a pixel) and one band of RGB drawing; MuPDF's own heap (document, fonts,
// decoded images, the page's recorded drawing) has a ceiling of its own.
//
// 2^27 pixels hold an A3 page at 600 dpi (70 million) with room to spare, and stay far below the
// 2^31 that ZBar can index.
constexpr std::int64_t pixeis_maximos = std::int64_t{1} << 27;
// A band is whole rows of RGB, so the width is bounded too: 65536 pixels, 2.77 m.
constexpr std::int64_t largura_maxima = std::int64_t{1} << 16;
constexpr std::size_t bytes_por_faixa = std::size_t{16} << 20;
constexpr std::size_t memoria_mupdf = std::size_t{256} << 20;
constexpr std::size_t loja_mupdf = std::size_t{64} << 20;  // MuPDF's cache, inside memoria_mupdf

// ITU-R BT.601 luma rounded to the nearest whole number (halves up).
inline std::uint8_t luma_bt601(unsigned r, unsigned g, unsigned b) {
  return static_cast<std::uint8_t>((299u * r + 587u * g + 114u * b + 500u) / 1000u);
}
void rgb_para_cinzento(const std::uint8_t* rgb, std::uint8_t* cinzento, std::size_t pixeis);

// MuPDF's heap for one reading: every allocation is counted, and one that would pass the limit is
// refused, which MuPDF answers by emptying its cache and, failing that, with an error.
class Orcamento {
 public:
  explicit Orcamento(std::size_t limite);
  Orcamento(const Orcamento&) = delete;
  Orcamento& operator=(const Orcamento&) = delete;
  const fz_alloc_context* alocador() const { return &alocador_; }
  std::size_t limite() const { return limite_; }
  std::size_t em_uso() const { return usado_; }
  std::size_t pico() const { return pico_; }
  bool recusou() const { return recusas_ > 0; }
  unsigned recusas() const { return recusas_; }  // allocations refused so far

  bool tomar(std::size_t bytes);
  void devolver(std::size_t bytes) { usado_ -= bytes; }

 private:
  std::size_t limite_;
  std::atomic<std::size_t> usado_{0};
  std::atomic<std::size_t> pico_{0};
  std::atomic<unsigned> recusas_{0};
  fz_alloc_context alocador_{};
};

struct LargarContexto {
  void operator()(fz_context* ctx) const noexcept { mw::largar_contexto(ctx); }
};
using Contexto = std::unique_ptr<fz_context, LargarContexto>;

// A base MuPDF context whose store and caches may be shared by clones on other threads; the base
// and its clones draw on one budget.
class AmbienteMupdf {
 public:
  explicit AmbienteMupdf(std::size_t memoria = memoria_mupdf);  // throws ErroLeituraPdf
  AmbienteMupdf(const AmbienteMupdf&) = delete;
  AmbienteMupdf& operator=(const AmbienteMupdf&) = delete;
  fz_context* base() const { return base_.get(); }
  Contexto clonar() const;  // throws ErroLeituraPdf; call from the thread that owns base()
  const Orcamento& orcamento() const { return orcamento_; }

 private:
  Orcamento orcamento_;
  std::mutex trincos_[FZ_LOCK_MAX];
  fz_locks_context locks_{};
  Contexto base_;  // declared last: dropped before the mutexes and the budget it uses
};

// The file to read, opened once: only a regular file is opened at all (a FIFO, device, socket or
// directory would block the reader or never end), and without blocking. Every document of the
// reading reads this one descriptor, and the file's identity, size and modification time are kept
// to tell afterwards whether it changed while it was read.
class FicheiroPdf {
 public:
  explicit FicheiroPdf(QByteArray caminho);
  FicheiroPdf(const FicheiroPdf&) = delete;
  FicheiroPdf& operator=(const FicheiroPdf&) = delete;
  explicit operator bool() const {
    return static_cast<bool>(fd_);
  }  // false: not a regular file that can be opened
  int fd() const { return fd_.get(); }
  std::int64_t tamanho() const { return static_cast<std::int64_t>(antes_.st_size); }
  const QByteArray& caminho() const { return caminho_; }
  // Throws ErroLeituraPdf when the path no longer names the same file with the same size and
  // modification time as when it was opened.
  void confirmar_inalterado() const;

 private:
  QByteArray caminho_;
  Descritor fd_;
  struct stat antes_ {};
};

class Documento {
 public:
  // Empty when the file cannot be opened as a document. `ctx` is the base context of `ambiente` or
  // one of its clones (nullptr: the base).
  static Documento abrir(const AmbienteMupdf& ambiente, const FicheiroPdf& ficheiro,
                         fz_context* ctx = nullptr);
  Documento(Documento&& o) noexcept : ctx_(o.ctx_), doc_(o.doc_), orcamento_(o.orcamento_) {
    o.doc_ = nullptr;
  }
  Documento(const Documento&) = delete;
  Documento& operator=(const Documento&) = delete;
  ~Documento() { mw::largar_documento(ctx_, doc_); }
  explicit operator bool() const { return doc_ != nullptr; }
  // Throws ErroLeituraPdf, also when a PDF's page tree claims more pages than the file has objects.
  int contar_paginas() const;
  fz_context* ctx() const { return ctx_; }
  fz_document* get() const { return doc_; }
  const Orcamento& orcamento() const { return *orcamento_; }

 private:
  Documento(fz_context* ctx, fz_document* doc, const Orcamento* o) : ctx_(ctx), doc_(doc), orcamento_(o) {}
  fz_context* ctx_;
  fz_document* doc_;
  const Orcamento* orcamento_;
};

// Memory kept from page to page. Faulting in 100 MB of fresh 4 KB pages costs more than drawing the
// page, so it is asked for in huge pages where the system allows it.
class Tela {
 public:
  Tela() = default;
  Tela(const Tela&) = delete;
  Tela& operator=(const Tela&) = delete;
  ~Tela() { libertar(); }
  std::uint8_t* dados() const { return dados_; }
  std::size_t capacidade() const { return capacidade_; }
  void reservar(std::size_t bytes);  // throws std::bad_alloc

 private:
  void libertar() noexcept;
  std::uint8_t* dados_ = nullptr;
  std::size_t capacidade_ = 0;
  std::size_t mapeado_ = 0;
};

// A worker's memory: the page's grey raster at 600 dpi (or the region of it the fast pass reads
// again), the RGB band it is drawn through, the reduced page of the third attempt and the page at the
// fast pass's resolution.
struct Telas {
  Tela cinzento;
  Tela faixa;
  Tela reduzida;
  Tela rapida;
};

// A raster in 8-bit grey, tightly packed: drawn in RGB band by band, each band turned to grey into
// the raster, so the page never exists in RGB at once. The binarisation rewrites it in place.
class RasterPagina {
 public:
  // The whole page at 600 dpi. Throws ErroLeituraPdf.
  static RasterPagina desenhar(const Documento& doc, int pagina, Telas& telas);
  int largura() const { return largura_; }
  int altura() const { return altura_; }
  bool vazio() const { return largura_ == 0 || altura_ == 0; }
  int faixas() const { return faixas_; }  // how many bands it was drawn in
  void binarizar();                       // grey -> 0 (below the threshold) or 255
  const std::uint8_t* cinzento() const { return dados_; }

 private:
  friend class PaginaGravada;
  std::uint8_t* dados_ = nullptr;
  int largura_ = 0;
  int altura_ = 0;
  int faixas_ = 0;
};

struct LargarListaMupdf {
  fz_context* ctx;
  void operator()(fz_display_list* l) const noexcept { mw::largar_lista(ctx, l); }
};

// A page loaded once and its drawing recorded once, so that the fast pass and the full reading draw it
// at their own resolutions without interpreting the page again.
class PaginaGravada {
 public:
  // Throws ErroLeituraPdf: the page cannot be loaded or recorded, or its raster at 600 dpi would pass
  // the reader's limits (refused from its size alone, before anything is drawn).
  static PaginaGravada gravar(const Documento& doc, int pagina);
  bool vazia() const { return !lista_; }  // an empty page box shows nothing
  QSizeF tamanho_pt() const;
  // The pixel box of the whole page at `escala`.
  fz_irect caixa(float escala) const;
  // How the raster is made grey: the luma of the RGB drawing (what every attempt at 600 dpi reads), or
  // MuPDF's own grey drawn straight into it (a little different, cheaper: enough to find codes in).
  enum class Cinzento { luma_do_rgb, do_mupdf };
  // `regiao` (pixels at `escala`, inside caixa(escala)) in grey into `destino`, through `faixa` for the
  // luma. Throws ErroLeituraPdf.
  RasterPagina desenhar(float escala, const fz_irect& regiao, Tela& destino, Tela& faixa,
                        Cinzento cinzento = Cinzento::luma_do_rgb) const;

 private:
  PaginaGravada(const Documento& doc, int pagina);
  const Documento* doc_;
  int pagina_;
  unsigned recusas_antes_;  // the budget's refusals before the page was loaded
  fz_rect limites_{};
  std::unique_ptr<fz_display_list, LargarListaMupdf> lista_;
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
  struct Simbolo {
    QByteArray dados;
    std::vector<QPoint> cantos;  // the symbol's corners, in the image's pixels
  };
  std::vector<Simbolo> ler_com_cantos(const std::uint8_t* cinzento, int largura, int altura);

 private:
  zbar::zbar_image_scanner_s* scanner_;
};

// Whether this symbol, or any of these, holds a complete fiscal record.
bool e_registo_fiscal(const QByteArray& simbolo);
bool ha_registo_fiscal(const std::vector<QByteArray>& simbolos);

// Which attempts a page goes through.
struct Tentativas {
  bool rapida = true;  // the fast pass at 200 dpi first (passagem_rapida.h)
  bool zxing = true;   // the third attempt
};

// The symbols of one page: the fast pass's, when they may stand for the page; otherwise ZBar on the
// grey page at 600 dpi, then on the binarised one only when that found nothing; when neither found a
// fiscal record, zxing-cpp on the reduced page, whose symbols replace ZBar's when they hold one.
std::vector<QByteArray> simbolos_da_pagina(const Documento& doc, int pagina, LeitorZbar& leitor, Telas& telas,
                                           Tentativas tentativas = {});

// The fast pass alone on page `pagina`: its symbols when they may stand for the page, none otherwise.
std::optional<std::vector<QByteArray>> passagem_rapida(const Documento& doc, int pagina, LeitorZbar& leitor,
                                                       Telas& telas);

// Appends the complete, not yet seen records held by the symbols of one page.
struct Recolha {
  std::vector<FiscalFields> registos;
  std::set<std::array<QString, 3>> chaves_vistas;
  void acrescentar(const std::vector<QByteArray>& simbolos);
};

// decode_qr_fiscais, with a call after each page is read (on the thread that read it), through
// which the tests change the file in the middle of a reading.
std::vector<FiscalFields> ler_pdf(const QString& pdf_path, int paginas_em_paralelo,
                                  const std::function<void(int pagina)>& depois_da_pagina,
                                  ModoLeitura modo = ModoLeitura::rapida);

}  // namespace corvinel::qr_interno
