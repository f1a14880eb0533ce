// How a test host reaches DUVAK: linked on Linux, found at run time in
// duvak.dll on Windows, as the payroll application finds it.
#pragma once

namespace duvak::testing {

using DuvakProcedure = void (*)();

// The library's DUVAK. Throws std::runtime_error naming the library or the
// procedure when it cannot be found.
DuvakProcedure duvak_entry();

}  // namespace duvak::testing
