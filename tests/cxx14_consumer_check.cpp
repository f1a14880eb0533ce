// A consumer that asks for C++14 and links duvak::host: the target's own
// requirement (C++17) raises the standard, so the C++ interfaces compile.
#include "host/binding.hpp"

int duvak_cxx14_consumer_check();
int duvak_cxx14_consumer_check() { return duvak_bound_host() == nullptr ? DUVAK_OK : DUVAK_FAILED; }
