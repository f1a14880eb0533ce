// A fixture that owns an in-memory host and one call's state, for tests that
// drive a single step, and that can also run a whole call of the procedure;
// the state alone (OneCall) for the tables of cases, one call each.
#pragma once

#include <gtest/gtest.h>

#include "deduction/procedure.hpp"
#include "deduction/work_area.hpp"
#include "tests/memory_host.hpp"

namespace duvak::testing {

// One call's state on a host of its own: the host, the work area, the
// statement text and the call the steps take.
template <class Host = MemoryHost>
struct OneCall {
  Host host;
  WorkArea wa{};
  SqlText sql;
  CppHost adapter{host, host};
  HostCalls calls{adapter.c_host()};
  Call call{calls, wa, sql};
};

class CallTest : public ::testing::Test, public OneCall<> {
 protected:
  // A whole call of the procedure on the host, with fresh per-call state.
  void run_whole_call() { run_procedure(CppHost(host, host).c_host(), system_heap()); }
};

}  // namespace duvak::testing
