#include "deduction/steps.hpp"

namespace duvak {

void capital_step(Call& /*call*/) {}

}  // namespace duvak
