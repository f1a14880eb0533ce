// duvak.dll loaded with LoadLibrary from the test executable's folder and
// DUVAK found under its undecorated name with GetProcAddress.
#include <windows.h>

#include <stdexcept>
#include <string>

#include "tests/duvak_entry.hpp"

namespace duvak::testing {

DuvakProcedure duvak_entry() {
  static const DuvakProcedure procedure = [] {
    const HMODULE library = LoadLibraryW(L"duvak.dll");
    if (library == nullptr) {
      throw std::runtime_error("LoadLibrary(duvak.dll) failed, error " +
                               std::to_string(GetLastError()));
    }
    const FARPROC found = GetProcAddress(library, "DUVAK");
    if (found == nullptr) {
      throw std::runtime_error("duvak.dll does not export DUVAK, error " +
                               std::to_string(GetLastError()));
    }
    // A pointer to void(void) matches every function type.
    return reinterpret_cast<DuvakProcedure>(found);
  }();
  return procedure;
}

}  // namespace duvak::testing
