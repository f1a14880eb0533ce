#include "cli/lifecycle_advice.hpp"

namespace duvak::cli {

std::string advised(const LifecycleError& e) {
  switch (e.remedy()) {
    case Remedy::kReplaceOrRevert:
      return e.what() + std::string(". settle --replace replaces it; revert --run ") +
             std::to_string(e.run()) + " undoes it";
    case Remedy::kReplaceOnly:
      return e.happened() + " (settle --replace replaces its result)" + e.ending();
    case Remedy::kCloseAsItStands:
      return e.happened() + ", or close with --force to close the " +
             std::to_string(e.with_result()) + (e.with_result() == 1 ? " loan" : " loans") +
             " with a result" + e.ending();
    case Remedy::kNone:
      break;
  }
  return e.what();
}

}  // namespace duvak::cli
