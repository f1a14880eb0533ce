/*
 * Hands back the address of DUVAK as the linker resolved it.
 */
#include "deduction/duvak.hpp"
#include "tests/duvak_entry.hpp"

namespace duvak::testing {

DuvakProcedure duvak_entry() { return &DUVAK; }

}  // namespace duvak::testing
