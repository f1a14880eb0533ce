#include "deduction/steps.hpp"

namespace duvak {

void installment_step(Call& /*call*/) {}

}  // namespace duvak
