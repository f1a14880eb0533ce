#include "deduction/steps.hpp"

namespace duvak {

void payments_scan(Call& /*call*/) {}

}  // namespace duvak
