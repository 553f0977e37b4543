// SPDX-License-Identifier: AGPL-3.0-or-later
#include "support/instantaneo_pasta.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace corvinel::teste {

namespace {

// The bytes of a regular file, read without following a link; absent when it cannot be read.
std::optional<QByteArray> ler_regular(const QByteArray& caminho) {
  const int fd = ::open(caminho.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  QByteArray dados;
  char bloco[65536];
  for (;;) {
    const ssize_t n = ::read(fd, bloco, sizeof bloco);
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    dados.append(bloco, static_cast<qsizetype>(n));
  }
  ::close(fd);
  return dados;
}

QByteArray destino_da_ligacao(const QByteArray& caminho) {
  std::vector<char> b(4096);
  const ssize_t n = ::readlink(caminho.constData(), b.data(), b.size());
  return n < 0 ? QByteArray("?") : QByteArray(b.data(), static_cast<qsizetype>(n));
}

std::vector<QByteArray> nomes_em(const QByteArray& pasta, bool* legivel) {
  std::vector<QByteArray> nomes;
  DIR* d = ::opendir(pasta.constData());
  *legivel = d != nullptr;
  if (!d) return nomes;
  while (const dirent* e = ::readdir(d)) {
    const QByteArray nome(e->d_name);
    if (nome != "." && nome != "..") nomes.push_back(nome);
  }
  ::closedir(d);
  return nomes;
}

// Adds what `pasta` holds under `prefixo`; false when the folder cannot be listed.
bool recolher(const QByteArray& pasta, const QByteArray& prefixo, const std::vector<QByteArray>& fora,
              Instantaneo& r) {
  bool listada = false;
  for (const QByteArray& nome : nomes_em(pasta, &listada)) {
    if (prefixo.isEmpty() && std::find(fora.begin(), fora.end(), nome) != fora.end()) continue;
    const QByteArray caminho = pasta + '/' + nome;
    const QByteArray relativo = prefixo + nome;
    struct stat st {};
    if (::lstat(caminho.constData(), &st) != 0) continue;  // gone meanwhile
    if (S_ISLNK(st.st_mode)) {
      r[relativo] = "<link to " + destino_da_ligacao(caminho) + ">";
    } else if (S_ISDIR(st.st_mode)) {
      r[relativo + '/'] = {};
      if (!recolher(caminho, relativo + '/', fora, r)) r[relativo + '/'] = "<unreadable>";
    } else if (S_ISREG(st.st_mode)) {
      r[relativo] = ler_regular(caminho).value_or(QByteArray("<unreadable>"));
    } else {
      r[relativo] = "<special file>";
    }
  }
  return listada;
}

// A path as text: UTF-8 as it is, anything else (and control characters) as \xNN.
std::string legivel(const QByteArray& bytes) {
  const bool utf8 = QString::fromUtf8(bytes).toUtf8() == bytes;
  std::string s;
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || (u >= 0x80 && !utf8)) {
      static const char hex[] = "0123456789ABCDEF";
      s += "\\x";
      s += hex[u >> 4];
      s += hex[u & 0xF];
    } else {
      s += c;
    }
  }
  return s;
}

// What a value is, in a few words: its size, and the text itself when it is short and printable.
std::string descrever(const QByteArray& v) {
  const bool curto = v.size() <= 60 && std::all_of(v.begin(), v.end(), [](char c) {
                       const auto u = static_cast<unsigned char>(c);
                       return u >= 0x20 && u < 0x7F;
                     });
  const std::string tamanho = std::to_string(v.size()) + (v.size() == 1 ? " byte" : " bytes");
  return curto ? tamanho + " \"" + v.toStdString() + "\"" : tamanho;
}

std::string mudanca(const QByteArray& antes, const QByteArray& depois) {
  qsizetype i = 0;
  while (i < antes.size() && i < depois.size() && antes[i] == depois[i]) ++i;
  return descrever(antes) + ", now " + descrever(depois) + "; first difference at byte " + std::to_string(i);
}

}  // namespace

Instantaneo instantaneo(const QString& pasta, const QStringList& fora) {
  std::vector<QByteArray> fora_bytes;
  for (const QString& f : fora) fora_bytes.push_back(QFile::encodeName(f));
  Instantaneo r;
  recolher(QFile::encodeName(pasta), {}, fora_bytes, r);
  return r;
}

QString diferencas(const Instantaneo& antes, const Instantaneo& depois) {
  std::string s;
  auto a = antes.begin();
  auto d = depois.begin();
  while (a != antes.end() || d != depois.end()) {
    if (d == depois.end() || (a != antes.end() && a->first < d->first)) {
      s += "only before: " + legivel(a->first) + '\n';
      ++a;
    } else if (a == antes.end() || d->first < a->first) {
      s += "only after: " + legivel(d->first) + '\n';
      ++d;
    } else {
      if (a->second != d->second)
        s += "changed: " + legivel(a->first) + " (" + mudanca(a->second, d->second) + ")\n";
      ++a;
      ++d;
    }
  }
  return QString::fromStdString(s);
}

::testing::AssertionResult mesmo_conteudo(const Instantaneo& antes, const Instantaneo& depois) {
  const QString d = diferencas(antes, depois);
  if (d.isEmpty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the folder changed:\n" << d.toStdString();
}

}  // namespace corvinel::teste
