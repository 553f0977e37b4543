#pragma once
// The result of a step that either works or says why it did not.
#include <QString>
#include <optional>

namespace corvinel {

// Empty: the step worked. Set: it failed, and the text says why (ready to show).
using Erro = std::optional<QString>;

}  // namespace corvinel
