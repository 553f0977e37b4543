// SPDX-License-Identifier: AGPL-3.0-or-later
#include "common/linha_comando.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/ficheiros.h"

namespace corvinel {

QString versao_corvinel() { return QStringLiteral(CORVINEL_VERSAO); }

QString linha_versao(const QString& programa) { return programa + QLatin1Char(' ') + versao_corvinel(); }

std::optional<int> responder_sem_janela(int argc, char** argv, const QString& programa,
                                        const QString& ajuda) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "--") == 0) break;
    QString texto;
    if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0 || std::strcmp(a, "--ajuda") == 0)
      texto = ajuda;
    else if (std::strcmp(a, "--version") == 0 || std::strcmp(a, "--versao") == 0)
      texto = linha_versao(programa) + QLatin1Char('\n');
    else
      continue;
    if (const auto erro = escrever_e_fechar_saida(texto)) {
      std::fprintf(stderr, "%s: %s\n", programa.toUtf8().constData(), erro->toUtf8().constData());
      return 1;
    }
    return 0;
  }
  return std::nullopt;
}

Erro escrever_e_fechar_saida(const QString& texto) {
  const QByteArray bytes = texto.toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
  return fechar_saida();
}

Erro fechar_saida() {
  const int erro_antes = errno;  // a write that failed earlier left its reason here, as a rule
  const bool falhou_antes = std::ferror(stdout) != 0;
  // fclose flushes what is still buffered; its failure is the last chance to see a full disk.
  const bool falhou_fecho = std::fclose(stdout) != 0;
  const int erro = falhou_fecho ? errno : erro_antes;
  if (!falhou_antes && !falhou_fecho) return std::nullopt;
  return QStringLiteral("não foi possível escrever na saída padrão: %1")
      .arg(erro != 0 ? texto_erro_sistema(erro) : QStringLiteral("erro de escrita"));
}

}  // namespace corvinel
