#include "deduction/steps.hpp"

namespace duvak {

void charge_step(Call& /*call*/) {}

}  // namespace duvak
