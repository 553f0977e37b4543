// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// A local stand-in for Google Drive v3 (`files` and `changes` endpoints) and Google's OAuth
// endpoints, served by cpp-httplib on 127.0.0.1. It keeps the tree in memory and speaks Drive's wire
// formats: JSON error bodies, `fields` masks on every answer, paged listings, the query subset the program
// sends (with Drive's case-insensitive `name =` and word-prefix `name contains`), the bin and
// shared-drive visibility. Tests seed and inspect the tree, read the request log and inject faults.
// Thread-safe: httplib answers on its own threads.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvinel::teste {

inline constexpr const char* kMimePasta = "application/vnd.google-apps.folder";
inline constexpr const char* kMimePdf = "application/pdf";
inline constexpr const char* kMimeDocumentoGoogle = "application/vnd.google-apps.document";

// gzip, as the emulator's compressed answers carry it; and back (throws on a broken stream).
std::string comprimir_gzip(const std::string& dados);
std::string descomprimir_gzip(const std::string& dados);

struct ItemEmulado {
  std::string id;
  std::string nome;
  std::string mime;
  std::vector<std::string> pais;
  bool no_lixo = false;  // put in the bin itself; under a binned folder it is in the bin too (esta_no_lixo)
  std::string drive_partilhada;                 // id of the shared drive holding it; empty in My Drive
  std::shared_ptr<const std::string> conteudo;  // absent for folders and Drive-native documents
};

struct PedidoRegistado {
  std::string metodo;
  std::string caminho;                             // decoded path, without the query
  std::multimap<std::string, std::string> params;  // decoded query parameters
  std::string autorizacao;                         // the Authorization header
  std::string tipo_conteudo;                       // the Content-Type header
  std::string corpo;                               // request body (first 64 KiB)
  std::string aceita_codificacao;                  // the Accept-Encoding header
  std::string intervalo;                           // the Range header
  int status = 0;                                  // status of the answer

  std::optional<std::string> param(const std::string& nome) const;
  // True for requests to the Drive API (not to the OAuth endpoints).
  bool e_drive() const;
};

class EmuladorDrive {
 public:
  // Starts serving on 127.0.0.1 at a port the system picks, and returns once it accepts
  // connections (throws when it cannot within a few seconds).
  EmuladorDrive();
  ~EmuladorDrive();
  EmuladorDrive(const EmuladorDrive&) = delete;
  EmuladorDrive& operator=(const EmuladorDrive&) = delete;

  int porta() const;
  std::string raiz() const;     // "http://127.0.0.1:PORT"
  std::string id_raiz() const;  // the id behind the alias "root"

  // --- the tree -------------------------------------------------------------------------------
  // `pai` may be "root". An empty `id` lets the emulator make one. Return the item's id.
  std::string adicionar_pasta(const std::string& nome, const std::string& pai = "root",
                              const std::string& id = {});
  std::string adicionar_ficheiro(const std::string& nome, const std::string& pai, std::string conteudo,
                                 const std::string& mime = kMimePdf, const std::string& id = {});
  // An item without stored content (a Drive-native document).
  std::string adicionar_documento_google(const std::string& nome, const std::string& pai);
  // A shared drive: its id is also the id of its top folder.
  std::string adicionar_drive_partilhada(const std::string& nome);
  void por_no_lixo(const std::string& id, bool no_lixo = true);
  // New bytes for a file, as a person editing it elsewhere would leave it (its md5Checksum follows).
  void substituir_conteudo(const std::string& id, std::string conteudo);
  // Every item made, changed (renamed, moved, put in or out of the bin, given new content) or
  // deleted, here or through the API, is a change in Drive's changes feed (`changes.list`).
  //
  // In the bin, as Drive's `trashed` says: put there, or under a folder that was.
  bool esta_no_lixo(const std::string& id) const;
  std::optional<ItemEmulado> item(const std::string& id) const;
  // Direct children, in creation order; the bin included only on request.
  std::vector<ItemEmulado> filhos(const std::string& pai, bool incluir_lixo = false) const;
  size_t numero_itens() const;

  // --- the changes feed ---------------------------------------------------------------------------
  // Drive keeps a limited history of changes: a page token older than that is refused as Drive
  // refuses one (400 "Invalid Value", location pageToken). This forgets the history now, so that
  // every token handed out so far is too old; tokens handed out afterwards work.
  void expirar_tokens_mudancas();
  size_t numero_mudancas() const;  // changes in the history kept

  // --- authorisation ----------------------------------------------------------------------------
  void registar_cliente(const std::string& client_id, const std::string& client_secret);
  // A bearer token the Drive endpoints accept until it runs out.
  std::string emitir_token_acesso(std::chrono::seconds validade = std::chrono::hours(1));
  // Accepts a given bearer token (seeded demonstrations).
  void aceitar_token_acesso(const std::string& token, std::chrono::seconds validade);
  void revogar_token_acesso(const std::string& token);
  // A refresh token bound to a registered client.
  std::string emitir_token_renovacao(const std::string& client_id);
  // The consent page grants (true, default) or refuses at once.
  void definir_consentimento(bool concede);
  // Percent-encode the '/' of the code in the redirect, as Google sometimes does.
  void definir_codigo_codificado(bool codificado);
  // Lifetime of the access tokens the token endpoint hands out (default 3599 s).
  void definir_duracao_token(std::chrono::seconds duracao);
  size_t tokens_emitidos() const;  // access tokens handed out by the token endpoint

  // --- Drive's unkindness ---------------------------------------------------------------------------
  // Real Drive is less kind than a plain in-memory tree; each of these brings one of its ways back.
  //
  // Search-index lag: items created, copied or moved (parents changed) through the API stay out of
  // every files.list answer for `atraso` after the change; a get by id sees them at once. Items
  // added through this class are indexed at once. Zero (default) switches the lag off, and what
  // was still waiting shows up at once.
  void definir_atraso_indice(std::chrono::milliseconds atraso);
  // Largest page answered (Drive: 1000); smaller values force short pages.
  void definir_pagina_maxima(int maximo);
  // The first page of every listing comes empty while carrying `nextPageToken` (even when nothing
  // matches: then the second page is the empty last one).
  void definir_paginas_vazias(bool vazias);
  // Answer listings without `orderBy` in a shuffled order (Drive fixes none), drawn from `semente`:
  // the same seed gives the same orders.
  void definir_baralhar(bool baralhar, std::uint64_t semente = kSementeBaralhar);
  // gzip answers for requests whose Accept-Encoding accepts gzip (Qt's always do).
  enum class Compressao {
    Nenhuma,
    // Each answer is compressed on its own; a media range (206) counts the document's own bytes in
    // Content-Range and its body is that slice, compressed.
    PorResposta,
    // HTTP's meaning of a ranged answer with a content coding: the representation is the gzip of
    // the whole document, and Content-Range counts bytes of that gzip stream, so a range holds a
    // piece of one gzip stream that only decodes once every piece is joined.
    Representacao,
  };
  void definir_compressao(Compressao modo);
  // All four at once (lag kLagHostil, pages of at most kPaginaHostil items with empty first pages,
  // shuffled with kSementeBaralhar, compression Representacao); false goes back to the kind defaults.
  void definir_hostil(bool hostil);
  // The same by names, comma-separated: "1" or "tudo" (all four), "atraso", "paginas" (short and
  // empty), "baralhar", "gzip" (PorResposta), "gzip-representacao", "0" (none). Every emulator
  // made reads CORVINEL_EMULADOR_HOSTIL from the environment this way, so that any suite can be
  // run against an unkind Drive without a change.
  void definir_hostil_por_nomes(const std::string& nomes);
  static constexpr std::uint64_t kSementeBaralhar = 20260916;
  static constexpr std::chrono::milliseconds kLagHostil = std::chrono::minutes(10);
  static constexpr int kPaginaHostil = 2;

  // --- faults ---------------------------------------------------------------------------------------
  // The next `vezes` requests whose method is `metodo` ("" = any) and whose path contains `caminho`
  // get a Drive error answer with `status` instead of being carried out.
  void falhar(const std::string& metodo, const std::string& caminho, int status, int vezes = 1);
  // The next `vezes` requests for which `criterio` holds (it sees the request as logged, without
  // its status) get a Drive error answer with `status` instead of being carried out; `status` 0
  // carries the request out and then cuts its answer half-way (the client never learns the outcome).
  void falhar_se(std::function<bool(const PedidoRegistado&)> criterio, int status, int vezes = 1);
  // The next `vezes` downloads (alt=media) whose path contains `caminho` stop half-way and the
  // connection is dropped.
  void cortar_download(const std::string& caminho, int vezes = 1);
  // The next `vezes` matching requests are answered after `atraso`.
  void atrasar(const std::string& metodo, const std::string& caminho, std::chrono::milliseconds atraso,
               int vezes = 1);

  // --- the request log --------------------------------------------------------------------------------
  std::vector<PedidoRegistado> pedidos() const;
  std::vector<PedidoRegistado> pedidos_drive() const;  // without the OAuth endpoints
  void limpar_pedidos();

 private:
  struct Estado;
  std::unique_ptr<Estado> e_;
};

}  // namespace corvinel::teste
