// SPDX-License-Identifier: AGPL-3.0-or-later
#include "qr/legibilidade.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "common/ficheiros.h"
#include "qr/mupdf_c.h"

namespace corvinel {

namespace {

// A PDF's header may follow some bytes of junk, which readers accept; not more than this.
constexpr int kProcuraCabecalho = 1024;
// Opening reads the cross-reference table only; a modest store is plenty.
constexpr size_t kLojaAbertura = size_t(32) << 20;

QString tipo_recusado(mode_t modo) {
  if (S_ISDIR(modo)) return QStringLiteral("é uma pasta, não um ficheiro PDF");
  if (S_ISFIFO(modo)) return QStringLiteral("é um canal (FIFO), não um ficheiro PDF");
  if (S_ISCHR(modo) || S_ISBLK(modo)) return QStringLiteral("é um dispositivo, não um ficheiro PDF");
  return QStringLiteral("não é um ficheiro normal");
}

// Why the document at `fd` does not open with a page, or empty.
Erro motivo_mupdf(int fd, std::int64_t tamanho) {
  mw::Erro erro{};
  const std::unique_ptr<fz_context, void (*)(fz_context*)> ctx(
      mw::novo_contexto(nullptr, nullptr, kLojaAbertura, &erro), mw::largar_contexto);
  if (!ctx) return QStringLiteral("sem memória para abrir o PDF");
  // The name makes MuPDF read it as a PDF whatever the file is called.
  fz_document* doc = mw::abrir_documento(ctx.get(), fd, tamanho, "documento.pdf", &erro);
  if (!doc) {
    if (std::strstr(erro.mensagem, "password"))
      return QStringLiteral("o PDF está protegido por palavra-passe");
    return QStringLiteral("o PDF está danificado ou incompleto e não abre");
  }
  int paginas = 0;
  const int r = mw::contar_paginas(ctx.get(), doc, &paginas, &erro);
  mw::largar_documento(ctx.get(), doc);
  if (r != 0 || paginas < 1)
    return QStringLiteral("o PDF está danificado ou incompleto: não tem páginas legíveis");
  return std::nullopt;
}

}  // namespace

Erro motivo_pdf_ilegivel(const QString& caminho) {
  const QByteArray nome = caminho_nativo(caminho);
  if (nome.isEmpty()) return QStringLiteral("nome de ficheiro vazio");
  struct stat info {};
  if (::stat(nome.constData(), &info) != 0) {
    if (errno == ENOENT) return QStringLiteral("o ficheiro não existe");
    return texto_erro_sistema(errno);
  }
  if (!S_ISREG(info.st_mode)) return tipo_recusado(info.st_mode);
  const Descritor fd(::open(nome.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return texto_erro_sistema(errno);
  if (info.st_size == 0) return QStringLiteral("o ficheiro está vazio");
  char inicio[kProcuraCabecalho];
  const ssize_t lidos = ::pread(fd.get(), inicio, sizeof inicio, 0);
  if (lidos < 0) return texto_erro_sistema(errno);
  if (!QByteArray::fromRawData(inicio, static_cast<qsizetype>(lidos)).contains("%PDF-"))
    return QStringLiteral("não é um PDF");
  return motivo_mupdf(fd.get(), static_cast<std::int64_t>(info.st_size));
}

QString motivo_falha_leitura(const char* detalhe) {
  const QString d = QString::fromUtf8(detalhe);
  if (d.contains(QLatin1String("changed while it was read")))
    return QStringLiteral("o ficheiro mudou enquanto era lido; leia-o de novo");
  return QStringLiteral("o PDF não pôde ser lido até ao fim (%1)").arg(d);
}

}  // namespace corvinel
