// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// C-style door to MuPDF's PDF writer for the test fixtures (all fz_try code lives in the .cpp).
#include <stddef.h>

namespace corvinel::teste::fx {

struct ImagemCinzenta {
  const unsigned char* pixeis;  // tightly packed, one byte a pixel
  int largura;
  int altura;
};

struct Pagina {
  const char* conteudo;  // content stream; may use /F1 (Helvetica) and /Im0 (the image)
  size_t tamanho;
  int usa_fonte;
  const ImagemCinzenta* imagem;  // NULL when the page has none
  float largura_pt;
  float altura_pt;
};

// Writes the pages to `caminho`; passwords may be NULL or empty (then no encryption).
// 0 on success, else -1 with the reason in `mensagem`.
int escrever_pdf(const char* caminho, const Pagina* paginas, int n, const char* senha_utilizador,
                 const char* senha_dono, char* mensagem, size_t tamanho_mensagem);

}  // namespace corvinel::teste::fx
