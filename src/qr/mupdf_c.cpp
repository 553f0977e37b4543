// SPDX-License-Identifier: AGPL-3.0-or-later
// MuPDF calls under fz_try. Rules kept here: only POD locals; anything assigned inside fz_try and
// read afterwards is declared before it and marked fz_var; nothing leaves an fz_try block early.
#include "qr/mupdf_c.h"

#include <mupdf/pdf.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvinel::mw {

namespace {

void calar(void*, const char*) {}  // the message is kept through fz_caught_message instead

void guardar_erro(fz_context* ctx, Erro* erro) {
  if (!erro) return;
  erro->codigo = fz_caught(ctx);
  if (erro->codigo == 0) erro->codigo = -1;  // MuPDF often reports parse failures with code 0
  strncpy(erro->mensagem, fz_caught_message(ctx), sizeof erro->mensagem - 1);
  erro->mensagem[sizeof erro->mensagem - 1] = '\0';
}

void erro_simples(Erro* erro, const char* mensagem) {
  if (!erro) return;
  erro->codigo = -1;
  strncpy(erro->mensagem, mensagem, sizeof erro->mensagem - 1);
  erro->mensagem[sizeof erro->mensagem - 1] = '\0';
}

void silenciar(fz_context* ctx) {
  fz_set_error_callback(ctx, calar, nullptr);
  fz_set_warning_callback(ctx, calar, nullptr);
}

// A stream over a file descriptor that reads with pread at its own position: the descriptor is
// shared by the documents of several threads, and nothing else moves its file offset.
struct EstadoFd {
  int fd;
  int64_t tamanho;
  unsigned char memoria[16384];
};

int proximo_fd(fz_context* ctx, fz_stream* stm, size_t) {
  auto* e = static_cast<EstadoFd*>(stm->state);
  size_t pedir = 0;
  if (stm->pos < e->tamanho) {
    const int64_t resta = e->tamanho - stm->pos;
    pedir = resta < (int64_t)sizeof e->memoria ? (size_t)resta : sizeof e->memoria;
  }
  ssize_t n = 0;
  if (pedir > 0) {
    do n = pread(e->fd, e->memoria, pedir, (off_t)stm->pos);
    while (n < 0 && errno == EINTR);
    if (n < 0) fz_throw(ctx, FZ_ERROR_GENERIC, "read error: %s", strerror(errno));
  }
  stm->rp = e->memoria;
  stm->wp = e->memoria + n;
  stm->pos += n;
  if (n == 0) return EOF;
  return *stm->rp++;
}

void procurar_fd(fz_context* ctx, fz_stream* stm, int64_t deslocamento, int origem) {
  auto* e = static_cast<EstadoFd*>(stm->state);
  // fz_seek has already turned SEEK_CUR into SEEK_SET.
  const int64_t pos = origem == SEEK_END ? e->tamanho + deslocamento : deslocamento;
  if (pos < 0) fz_throw(ctx, FZ_ERROR_GENERIC, "cannot seek before the start of the file");
  stm->pos = pos;
  stm->rp = e->memoria;
  stm->wp = e->memoria;
}

void largar_fd(fz_context* ctx, void* estado) { fz_free(ctx, estado); }

}  // namespace

fz_context* novo_contexto(const fz_alloc_context* alocador, const fz_locks_context* locks, size_t loja,
                          Erro* erro) {
  fz_context* ctx = fz_new_context(alocador, locks, loja);
  if (!ctx) {
    erro_simples(erro, "cannot create MuPDF context");
    return nullptr;
  }
  silenciar(ctx);
  int falhou = 0;
  fz_var(falhou);
  fz_try(ctx) { fz_register_document_handlers(ctx); }
  fz_catch(ctx) {
    guardar_erro(ctx, erro);
    falhou = 1;
  }
  if (falhou) {
    fz_drop_context(ctx);
    return nullptr;
  }
  return ctx;
}

fz_context* clonar_contexto(fz_context* base, Erro* erro) {
  fz_context* ctx = fz_clone_context(base);
  if (!ctx) {
    erro_simples(erro, "cannot clone MuPDF context");
    return nullptr;
  }
  silenciar(ctx);
  return ctx;
}

void largar_contexto(fz_context* ctx) {
  if (ctx) fz_drop_context(ctx);
}

fz_document* abrir_documento(fz_context* ctx, int fd, int64_t tamanho, const char* nome, Erro* erro) {
  fz_document* doc = nullptr;
  fz_stream* stm = nullptr;
  EstadoFd* estado = nullptr;
  int fechado = 0;
  fz_var(doc);
  fz_var(stm);
  fz_var(estado);
  fz_var(fechado);
  fz_try(ctx) {
    estado = fz_malloc_struct(ctx, EstadoFd);
    estado->fd = fd;
    estado->tamanho = tamanho;
    EstadoFd* dado = estado;
    estado = nullptr;  // from here the stream owns it (fz_new_stream drops it even when it fails)
    stm = fz_new_stream(ctx, dado, proximo_fd, largar_fd);
    stm->seek = procurar_fd;
    doc = fz_open_document_with_stream(ctx, nome, stm);
    if (fz_needs_password(ctx, doc) && !fz_authenticate_password(ctx, doc, "")) fechado = 1;
  }
  fz_always(ctx) { fz_drop_stream(ctx, stm); }  // the document keeps its own reference
  fz_catch(ctx) {
    guardar_erro(ctx, erro);
    fz_free(ctx, estado);
    fz_drop_document(ctx, doc);
    return nullptr;
  }
  if (fechado) {
    erro_simples(erro, "document is protected by a password");
    fz_drop_document(ctx, doc);
    return nullptr;
  }
  return doc;
}

void largar_documento(fz_context* ctx, fz_document* doc) {
  if (doc) fz_drop_document(ctx, doc);  // never throws
}

int contar_paginas(fz_context* ctx, fz_document* doc, int* paginas, Erro* erro) {
  int n = 0;
  fz_var(n);
  fz_try(ctx) { n = fz_count_pages(ctx, doc); }
  fz_catch(ctx) {
    guardar_erro(ctx, erro);
    return -1;
  }
  if (n < 0) {
    erro_simples(erro, "negative page count");
    return -1;
  }
  *paginas = n;
  return 0;
}

int objetos_pdf(fz_context* ctx, fz_document* doc) {
  pdf_document* pdf = pdf_specifics(ctx, doc);  // never throws
  if (!pdf) return -1;
  return pdf_xref_len(ctx, pdf);  // reads a count already in memory
}

fz_page* carregar_pagina(fz_context* ctx, fz_document* doc, int pagina, fz_rect* limites, Erro* erro) {
  fz_page* page = nullptr;
  fz_var(page);
  fz_try(ctx) {
    page = fz_load_page(ctx, doc, pagina);
    *limites = fz_bound_page(ctx, page);
  }
  fz_catch(ctx) {
    guardar_erro(ctx, erro);
    fz_drop_page(ctx, page);
    return nullptr;
  }
  return page;
}

void largar_pagina(fz_context* ctx, fz_page* page) {
  if (page) fz_drop_page(ctx, page);
}

fz_display_list* gravar_pagina(fz_context* ctx, fz_page* page, int* falhas, Erro* erro) {
  fz_display_list* lista = nullptr;
  fz_device* dev = nullptr;
  fz_cookie cookie = {};
  fz_var(lista);
  fz_var(dev);
  fz_try(ctx) {
    lista = fz_new_display_list(ctx, fz_bound_page(ctx, page));
    dev = fz_new_list_device(ctx, lista);
    fz_run_page(ctx, page, dev, fz_identity, &cookie);
    fz_close_device(ctx, dev);
  }
  fz_always(ctx) { fz_drop_device(ctx, dev); }
  fz_catch(ctx) {
    guardar_erro(ctx, erro);
    fz_drop_display_list(ctx, lista);
    return nullptr;
  }
  *falhas = cookie.errors;
  return lista;
}

void largar_lista(fz_context* ctx, fz_display_list* lista) {
  if (lista) fz_drop_display_list(ctx, lista);
}

namespace {

int desenhar_faixa(fz_context* ctx, fz_display_list* lista, float escala, fz_irect faixa, int cinzenta,
                   unsigned char* amostras, int* falhas, Erro* erro) {
  fz_pixmap* pix = nullptr;
  fz_device* dev = nullptr;
  fz_cookie cookie = {};
  fz_var(pix);
  fz_var(dev);
  fz_try(ctx) {
    pix = fz_new_pixmap_with_bbox_and_data(ctx, cinzenta ? fz_device_gray(ctx) : fz_device_rgb(ctx), faixa,
                                           nullptr, 0, amostras);
    fz_clear_pixmap_with_value(ctx, pix, 0xFF);
    dev = fz_new_draw_device(ctx, fz_identity, pix);
    fz_run_display_list(ctx, lista, dev, fz_scale(escala, escala), fz_rect_from_irect(faixa), &cookie);
    fz_close_device(ctx, dev);
  }
  fz_always(ctx) {
    fz_drop_device(ctx, dev);
    fz_drop_pixmap(ctx, pix);  // the samples stay the caller's
  }
  fz_catch(ctx) {
    guardar_erro(ctx, erro);
    return -1;
  }
  *falhas = cookie.errors;
  return 0;
}

}  // namespace

int desenhar_faixa_rgb(fz_context* ctx, fz_display_list* lista, float escala, fz_irect faixa,
                       unsigned char* amostras, int* falhas, Erro* erro) {
  return desenhar_faixa(ctx, lista, escala, faixa, 0, amostras, falhas, erro);
}

int desenhar_faixa_cinzenta(fz_context* ctx, fz_display_list* lista, float escala, fz_irect faixa,
                            unsigned char* amostras, int* falhas, Erro* erro) {
  return desenhar_faixa(ctx, lista, escala, faixa, 1, amostras, falhas, erro);
}

}  // namespace corvinel::mw
