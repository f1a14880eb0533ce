#include "deduction/steps.hpp"

namespace duvak {

void due_period_check(Call& call) {
  // Until the date comparison lands, every installment is due.
  call.SePaga = 1;
}

}  // namespace duvak
