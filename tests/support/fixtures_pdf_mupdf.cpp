// SPDX-License-Identifier: AGPL-3.0-or-later
// MuPDF's PDF writer under fz_try: only POD locals, fz_var on everything assigned inside the try.
#include "support/fixtures_pdf_mupdf.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
#include <string.h>

namespace corvinel::teste::fx {

namespace {
void calar(void*, const char*) {}
}  // namespace

int escrever_pdf(const char* caminho, const Pagina* paginas, int n, const char* senha_utilizador,
                 const char* senha_dono, char* mensagem, size_t tamanho_mensagem) {
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  if (!ctx) {
    strncpy(mensagem, "cannot create MuPDF context", tamanho_mensagem - 1);
    mensagem[tamanho_mensagem - 1] = '\0';
    return -1;
  }
  fz_set_error_callback(ctx, calar, nullptr);
  fz_set_warning_callback(ctx, calar, nullptr);

  pdf_document* doc = nullptr;
  fz_font* fonte = nullptr;
  pdf_obj* ref_fonte = nullptr;
  pdf_obj* recursos = nullptr;
  pdf_obj* pagina = nullptr;
  fz_buffer* conteudo = nullptr;
  fz_pixmap* pix = nullptr;
  fz_image* imagem = nullptr;
  pdf_obj* ref_imagem = nullptr;
  int falhou = 0;
  fz_var(doc);
  fz_var(fonte);
  fz_var(ref_fonte);
  fz_var(recursos);
  fz_var(pagina);
  fz_var(conteudo);
  fz_var(pix);
  fz_var(imagem);
  fz_var(ref_imagem);
  fz_var(falhou);
  fz_try(ctx) {
    doc = pdf_create_document(ctx);
    for (int i = 0; i < n; ++i) {
      const Pagina* p = &paginas[i];
      recursos = pdf_new_dict(ctx, doc, 2);
      if (p->usa_fonte) {
        if (!ref_fonte) {
          fonte = fz_new_base14_font(ctx, "Helvetica");
          ref_fonte = pdf_add_simple_font(ctx, doc, fonte, PDF_SIMPLE_ENCODING_LATIN);
        }
        pdf_dict_puts(ctx, pdf_dict_put_dict(ctx, recursos, PDF_NAME(Font), 1), "F1", ref_fonte);
      }
      if (p->imagem) {
        const ImagemCinzenta* im = p->imagem;
        pix = fz_new_pixmap(ctx, fz_device_gray(ctx), im->largura, im->altura, nullptr, 0);
        unsigned char* destino = fz_pixmap_samples(ctx, pix);
        const ptrdiff_t passo = fz_pixmap_stride(ctx, pix);
        for (int y = 0; y < im->altura; ++y)
          memcpy(destino + y * passo, im->pixeis + (size_t)y * (size_t)im->largura, (size_t)im->largura);
        imagem = fz_new_image_from_pixmap(ctx, pix, nullptr);
        fz_drop_pixmap(ctx, pix);
        pix = nullptr;
        ref_imagem = pdf_add_image(ctx, doc, imagem);
        fz_drop_image(ctx, imagem);
        imagem = nullptr;
        pdf_dict_puts_drop(ctx, pdf_dict_put_dict(ctx, recursos, PDF_NAME(XObject), 1), "Im0", ref_imagem);
        ref_imagem = nullptr;
      }
      conteudo = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(p->conteudo),
                                                p->tamanho);
      pagina = pdf_add_page(ctx, doc, fz_make_rect(0, 0, p->largura_pt, p->altura_pt), 0, recursos, conteudo);
      pdf_insert_page(ctx, doc, -1, pagina);
      pdf_drop_obj(ctx, pagina);
      pagina = nullptr;
      fz_drop_buffer(ctx, conteudo);
      conteudo = nullptr;
      pdf_drop_obj(ctx, recursos);
      recursos = nullptr;
    }
    pdf_write_options opcoes = pdf_default_write_options;
    opcoes.do_compress = 1;
    opcoes.do_compress_images = 1;
    opcoes.do_compress_fonts = 1;
    if ((senha_utilizador && *senha_utilizador) || (senha_dono && *senha_dono)) {
      opcoes.do_encrypt = PDF_ENCRYPT_AES_256;
      opcoes.permissions = -1;
      if (senha_utilizador) strncpy(opcoes.upwd_utf8, senha_utilizador, sizeof opcoes.upwd_utf8 - 1);
      if (senha_dono) strncpy(opcoes.opwd_utf8, senha_dono, sizeof opcoes.opwd_utf8 - 1);
    }
    pdf_save_document(ctx, doc, caminho, &opcoes);
  }
  fz_always(ctx) {
    pdf_drop_obj(ctx, pagina);
    fz_drop_buffer(ctx, conteudo);
    pdf_drop_obj(ctx, recursos);
    fz_drop_pixmap(ctx, pix);
    fz_drop_image(ctx, imagem);
    pdf_drop_obj(ctx, ref_imagem);
    pdf_drop_obj(ctx, ref_fonte);
    fz_drop_font(ctx, fonte);
    pdf_drop_document(ctx, doc);
  }
  fz_catch(ctx) {
    strncpy(mensagem, fz_caught_message(ctx), tamanho_mensagem - 1);
    mensagem[tamanho_mensagem - 1] = '\0';
    falhou = 1;
  }
  fz_drop_context(ctx);
  return falhou ? -1 : 0;
}

}  // namespace corvinel::teste::fx
