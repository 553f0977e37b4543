// MuPDF calls under fz_try. Rules kept here: only POD locals; anything assigned inside fz_try and
// read afterwards is declared before it and marked fz_var; nothing leaves an fz_try block early.
#include "qr/mupdf_c.h"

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

}  // namespace

fz_context* novo_contexto(const fz_locks_context* locks, Erro* erro) {
  fz_context* ctx = fz_new_context(nullptr, locks, FZ_STORE_DEFAULT);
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

fz_document* abrir_documento(fz_context* ctx, const char* caminho, Erro* erro) {
  fz_document* doc = nullptr;
  int fechado = 0;
  fz_var(doc);
  fz_var(fechado);
  fz_try(ctx) {
    doc = fz_open_document(ctx, caminho);
    if (fz_needs_password(ctx, doc) && !fz_authenticate_password(ctx, doc, "")) fechado = 1;
  }
  fz_catch(ctx) {
    guardar_erro(ctx, erro);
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

int desenhar_pagina_rgb(fz_context* ctx, fz_document* doc, int pagina, float escala, unsigned char* amostras,
                        size_t capacidade, size_t* necessario, fz_pixmap** pixmap, Erro* erro) {
  // The steps of fz_new_pixmap_from_page_number, but drawing into the caller's buffer, which is
  // reused from page to page instead of mapping 100 MB of fresh memory for every page.
  fz_page* page = nullptr;
  fz_pixmap* pix = nullptr;
  fz_device* dev = nullptr;
  int pequeno = 0;
  fz_var(page);
  fz_var(pix);
  fz_var(dev);
  fz_var(pequeno);
  fz_try(ctx) {
    const fz_matrix ctm = fz_scale(escala, escala);
    page = fz_load_page(ctx, doc, pagina);
    const fz_irect bbox = fz_round_rect(fz_transform_rect(fz_bound_page(ctx, page), ctm));
    const size_t w = bbox.x1 > bbox.x0 ? (size_t)(bbox.x1 - bbox.x0) : 0;
    const size_t h = bbox.y1 > bbox.y0 ? (size_t)(bbox.y1 - bbox.y0) : 0;
    *necessario = w * h * 3;
    if (*necessario > capacidade) {
      pequeno = 1;
    } else {
      pix = fz_new_pixmap_with_bbox_and_data(ctx, fz_device_rgb(ctx), bbox, nullptr, 0, amostras);
      fz_clear_pixmap_with_value(ctx, pix, 0xFF);
      dev = fz_new_draw_device(ctx, ctm, pix);
      fz_run_page(ctx, page, dev, fz_identity, nullptr);
      fz_close_device(ctx, dev);
    }
  }
  fz_always(ctx) {
    fz_drop_device(ctx, dev);
    fz_drop_page(ctx, page);
  }
  fz_catch(ctx) {
    guardar_erro(ctx, erro);
    fz_drop_pixmap(ctx, pix);
    return -1;
  }
  if (pequeno) return 1;
  *pixmap = pix;
  return 0;
}

void largar_pixmap(fz_context* ctx, fz_pixmap* pix) {
  if (pix) fz_drop_pixmap(ctx, pix);
}

}  // namespace corvinel::mw
