// SPDX-License-Identifier: AGPL-3.0-or-later
// Erro is a type of its own: a name or a path given back as an optional text never passes for a
// failure, nor a failure for a name.
#include "common/erro.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <type_traits>

#include "support/ficheiros_teste.h"

namespace corvinel {
namespace {

static_assert(!std::is_convertible_v<std::optional<QString>, Erro>);
static_assert(!std::is_constructible_v<Erro, std::optional<QString>>);
static_assert(!std::is_convertible_v<Erro, std::optional<QString>>);
static_assert(!std::is_convertible_v<Erro, bool>);  // only `if (erro)`, never an int or a flag

TEST(Erro, VazioEExitoUmTextoEAFalha) {
  const Erro exito = std::nullopt;
  const Erro falha = QStringLiteral("Permissão negada");
  EXPECT_FALSE(exito);
  EXPECT_EQ(exito, std::nullopt);
  ASSERT_TRUE(falha);
  EXPECT_EQ(*falha, QStringLiteral("Permissão negada"));
  EXPECT_EQ(falha->size(), 16);
  EXPECT_NE(falha, exito);

  const Resultado<QString> pasta = QStringLiteral("temp");
  const Resultado<QString> sem_pasta = falha;
  ASSERT_TRUE(pasta);
  EXPECT_EQ(*pasta, QStringLiteral("temp"));
  EXPECT_FALSE(pasta.erro());
  EXPECT_FALSE(sem_pasta);
  EXPECT_EQ(sem_pasta.erro(), falha);
  EXPECT_EQ(sem_pasta.value_or(QStringLiteral("nenhuma")), QStringLiteral("nenhuma"));
}

// The cause travels beside the text: callers decide by errno or by Drive's status, never by wording.
TEST(Erro, ACausaAcompanhaOTexto) {
  const Erro ocupado = Erro::sistema(EEXIST);
  EXPECT_EQ(*ocupado, QStringLiteral("O ficheiro já existe"));
  EXPECT_EQ(ocupado.numero(), EEXIST);
  EXPECT_FALSE(ocupado.do_drive());
  const Erro dito = ocupado.com_contexto(QStringLiteral("não foi possível pôr de parte \"a.pdf\": "));
  EXPECT_EQ(*dito, QStringLiteral("não foi possível pôr de parte \"a.pdf\": O ficheiro já existe"));
  EXPECT_EQ(dito.numero(), EEXIST);
  EXPECT_NE(dito, ocupado);
  EXPECT_EQ(Erro::sistema(ENOSPC, QStringLiteral("disco cheio")).numero(), ENOSPC);

  const Erro drive =
      Erro::drive(QStringLiteral("File not found (HTTP 404)"), 404, QStringLiteral("notFound"));
  EXPECT_TRUE(drive.do_drive());
  EXPECT_EQ(drive.estado_http(), 404);
  EXPECT_EQ(drive.razao(), QStringLiteral("notFound"));
  EXPECT_EQ(drive.numero(), 0);
  EXPECT_EQ(Erro(QStringLiteral("File not found (HTTP 404)")).estado_http(), 0);
  EXPECT_NE(drive, Erro(QStringLiteral("File not found (HTTP 404)")));
  EXPECT_FALSE(Erro().com_contexto(QStringLiteral("x: ")));  // success stays success
}

}  // namespace
}  // namespace corvinel
