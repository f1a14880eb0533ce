// The command's advice on a refusal of the run's life: the library says what
// happened; the command says which of its options does something about it.
#pragma once

#include <string>

#include "settle/lifecycle.hpp"

namespace duvak::cli {

// The refusal's message with the command's advice for its remedy.
std::string advised(const LifecycleError& e);

// "loan 1001's record was edited since run 1 (MSP.I, MSP.Cuota; MSP.Cuota,
// which run 1 had rewritten, keeps the edit)".
std::string edited_since(const EditedRecord& record);

}  // namespace duvak::cli
