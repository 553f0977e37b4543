// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The only door to MuPDF: C-style functions that catch every MuPDF error (setjmp/longjmp) and
// report it as a return value plus a message. No C++ object ever lives across an fz_try.
#include <cstdint>
#include <mupdf/fitz.h>

namespace corvinel::mw {

struct Erro {
  int codigo;
  char mensagem[256];
};

// A base context with the caller's allocator and lock callbacks, a store of at most `loja` bytes,
// document handlers registered and MuPDF's own error and warning printing silenced. NULL on failure.
fz_context* novo_contexto(const fz_alloc_context* alocador, const fz_locks_context* locks, size_t loja,
                          Erro* erro);
// A clone of `base` for another thread, silenced too; it shares the base's allocator. NULL on failure.
fz_context* clonar_contexto(fz_context* base, Erro* erro);
void largar_contexto(fz_context* ctx);

// Opens the document held by the open regular file `fd`, read with pread so that several documents
// can read one descriptor side by side, and never past `tamanho` bytes (the size the caller saw).
// `nome` only chooses the kind of document, as a file name does. NULL when it cannot be opened, also
// when it asks for a password that the empty one does not satisfy.
fz_document* abrir_documento(fz_context* ctx, int fd, int64_t tamanho, const char* nome, Erro* erro);
void largar_documento(fz_context* ctx, fz_document* doc);

// 0 on success, with the count in *paginas.
int contar_paginas(fz_context* ctx, fz_document* doc, int* paginas, Erro* erro);
// The number of objects in a PDF's cross-reference table; -1 for documents of other kinds.
int objetos_pdf(fz_context* ctx, fz_document* doc);

// Loads page `pagina` (from 0) and gives its bounds, in points.
fz_page* carregar_pagina(fz_context* ctx, fz_document* doc, int pagina, fz_rect* limites, Erro* erro);
void largar_pagina(fz_context* ctx, fz_page* page);

// The page's drawing recorded once, to be played into each band of the raster. MuPDF passes over
// some failures inside a page (a broken object is left out); *falhas counts them.
fz_display_list* gravar_pagina(fz_context* ctx, fz_page* page, int* falhas, Erro* erro);
void largar_lista(fz_context* ctx, fz_display_list* lista);

// Draws the part `faixa` (in raster pixels) of the recorded page at `escala`, in RGB without alpha on
// white, into the caller's buffer `amostras` (3 bytes a pixel, rows of the band's width, no gaps).
// 0: done, with the failures passed over counted in *falhas. -1: failure.
int desenhar_faixa_rgb(fz_context* ctx, fz_display_list* lista, float escala, fz_irect faixa,
                       unsigned char* amostras, int* falhas, Erro* erro);
// The same in MuPDF's own grey (1 byte a pixel), which is not the luma of the RGB drawing to the unit.
int desenhar_faixa_cinzenta(fz_context* ctx, fz_display_list* lista, float escala, fz_irect faixa,
                            unsigned char* amostras, int* falhas, Erro* erro);

}  // namespace corvinel::mw
