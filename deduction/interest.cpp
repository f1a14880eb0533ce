#include "deduction/steps.hpp"

namespace duvak {

void interest_step(Call& /*call*/) {}

void interest_period_verification(Call& /*call*/) {}

}  // namespace duvak
