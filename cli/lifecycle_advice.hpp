// The command's advice on a refusal of the run's life: the library says what
// happened; the command says which of its options does something about it.
#pragma once

#include <string>

#include "settle/lifecycle.hpp"

namespace duvak::cli {

// The refusal's message with the command's advice for its remedy.
std::string advised(const LifecycleError& e);

}  // namespace duvak::cli
