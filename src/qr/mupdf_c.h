#pragma once
// The only door to MuPDF: C-style functions that catch every MuPDF error (setjmp/longjmp) and
// report it as a return value plus a message. No C++ object ever lives across an fz_try.
#include <mupdf/fitz.h>

namespace corvinel::mw {

struct Erro {
  int codigo;
  char mensagem[256];
};

// A base context with the caller's lock callbacks, document handlers registered and MuPDF's
// own error and warning printing silenced. NULL on failure.
fz_context* novo_contexto(const fz_locks_context* locks, Erro* erro);
// A clone of `base` for another thread, silenced too. NULL on failure.
fz_context* clonar_contexto(fz_context* base, Erro* erro);
void largar_contexto(fz_context* ctx);

// Opens a document; NULL when it cannot be opened, also when it asks for a password that the
// empty one does not satisfy.
fz_document* abrir_documento(fz_context* ctx, const char* caminho, Erro* erro);
void largar_documento(fz_context* ctx, fz_document* doc);

// 0 on success, with the count in *paginas.
int contar_paginas(fz_context* ctx, fz_document* doc, int* paginas, Erro* erro);

// Draws page `pagina` (from 0) in RGB without alpha, scaled by `escala` on both axes, into a pixmap
// whose samples are the caller's buffer `amostras` of `capacidade` bytes (the pixmap does not own them).
// 0: done, *pixmap set. 1: the buffer is too small, *necessario holds the bytes needed. -1: failure.
int desenhar_pagina_rgb(fz_context* ctx, fz_document* doc, int pagina, float escala, unsigned char* amostras,
                        size_t capacidade, size_t* necessario, fz_pixmap** pixmap, Erro* erro);
void largar_pixmap(fz_context* ctx, fz_pixmap* pix);

}  // namespace corvinel::mw
