#include "ficheiros.h"

#include <QFile>
#include <QSaveFile>

namespace corvinel {

std::string json_ascii(const nlohmann::ordered_json& valor) {
  return valor.dump(2, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<QString> escrever_atomico(const QString& caminho, const QByteArray& dados,
                                        std::optional<QFileDevice::Permissions> permissoes) {
  QSaveFile f(caminho);
  // Unbuffered: a write cut short (disk full) shows in write()'s count. Buffered, the failure came
  // at commit's final flush, which QSaveFile ignores, and the cut file replaced the good one.
  if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return f.errorString();
  if (permissoes && !f.setPermissions(*permissoes)) {
    const QString e = f.errorString();
    f.cancelWriting();
    return e;
  }
  if (f.write(dados) != dados.size()) {
    const QString e = f.errorString();
    f.cancelWriting();
    return e;
  }
  if (!f.commit()) return f.errorString();
  return std::nullopt;
}

std::optional<QByteArray> ler_ficheiro(const QString& caminho, QString* erro) {
  QFile f(caminho);
  if (!f.open(QIODevice::ReadOnly)) {
    if (erro) *erro = f.errorString();
    return std::nullopt;
  }
  QByteArray dados = f.readAll();
  if (f.error() != QFileDevice::NoError) {
    if (erro) *erro = f.errorString();
    return std::nullopt;
  }
  return dados;
}

}  // namespace corvinel
