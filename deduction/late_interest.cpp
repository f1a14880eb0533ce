#include "deduction/steps.hpp"

namespace duvak {

void late_interest_step(Call& /*call*/) {}

}  // namespace duvak
