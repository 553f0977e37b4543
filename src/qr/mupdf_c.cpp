// MuPDF calls under fz_try. Rules kept here: only POD locals; anything assigned inside fz_try and
// read afterwards is declared before it and marked fz_var; nothing leaves an fz_try block early.
#include "qr/mupdf_c.h"

#include <string.h>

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

fz_pixmap* desenhar_pagina_rgb(fz_context* ctx, fz_document* doc, int pagina, float escala, Erro* erro) {
  fz_pixmap* pix = nullptr;
  fz_var(pix);
  fz_try(ctx) { pix = fz_new_pixmap_from_page_number(ctx, doc, pagina, fz_scale(escala, escala), fz_device_rgb(ctx), 0); }
  fz_catch(ctx) {
    guardar_erro(ctx, erro);
    return nullptr;
  }
  return pix;
}

void largar_pixmap(fz_context* ctx, fz_pixmap* pix) {
  if (pix) fz_drop_pixmap(ctx, pix);
}

}  // namespace corvinel::mw
