// SPDX-License-Identifier: AGPL-3.0-or-later
#include "common/erro.h"

#include <cerrno>
#include <system_error>
#include <unordered_map>

namespace corvinel {

// The failures a user meets with files and folders, in the program's language; the C library
// speaks the system's, which is rarely Portuguese.
QString texto_erro_sistema(int numero) {
  static const std::unordered_map<int, const char*> textos = {
      {EPERM, "Operação não permitida"},
      {ENOENT, "Ficheiro ou pasta inexistente"},
      {EIO, "Erro de entrada/saída"},
      {EACCES, "Permissão negada"},
      {EBUSY, "Dispositivo ou recurso ocupado"},
      {EEXIST, "O ficheiro já existe"},
      {EXDEV, "Ligação entre dispositivos diferentes"},
      {ENOTDIR, "Não é uma pasta"},
      {EISDIR, "É uma pasta"},
      {EINVAL, "Argumento inválido"},
      {EMFILE, "Demasiados ficheiros abertos"},
      {EFBIG, "Ficheiro demasiado grande"},
      {ENOSPC, "Não há espaço livre no dispositivo"},
      {EROFS, "Sistema de ficheiros só de leitura"},
      {EPIPE, "Canal fechado pelo leitor"},
      {ENAMETOOLONG, "Nome de ficheiro demasiado longo"},
      {ENOTEMPTY, "A pasta não está vazia"},
      {ELOOP, "Demasiados níveis de ligações simbólicas"},
      {EDQUOT, "Quota de disco excedida"},
      {ETXTBSY, "Ficheiro de texto ocupado"},
  };
  const auto it = textos.find(numero);
  if (it != textos.end()) return QString::fromUtf8(it->second);
  return QString::fromLocal8Bit(std::generic_category().message(numero));
}

Erro Erro::sistema(int numero, const QString& texto) {
  Erro e(texto.isEmpty() ? texto_erro_sistema(numero) : texto);
  e.numero_ = numero;
  return e;
}

Erro Erro::drive(const QString& texto, int estado_http, const QString& razao) {
  Erro e(texto);
  e.estado_http_ = estado_http;
  e.razao_ = razao;
  e.drive_ = true;
  return e;
}

Erro Erro::com_contexto(const QString& antes) const {
  if (!texto_) return *this;
  Erro e = *this;
  e.texto_ = antes + *texto_;
  return e;
}

}  // namespace corvinel
