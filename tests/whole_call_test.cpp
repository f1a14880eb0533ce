// Runs the whole-call table (whole_call_cases.txt) through DUVAK as a host
// reaches it, alone and on two threads with hosts of their own. The same
// source runs on Linux and on 32-bit Windows.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/binding.hpp"
#include "support/decimal.hpp"
#include "tests/duvak_entry.hpp"
#include "tests/whole_call_cases.hpp"

namespace duvak::testing {
namespace {

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "\n  " + line;
  return text;
}

const std::vector<WholeCallCase>& cases() {
  static const std::vector<WholeCallCase> table = read_whole_call_cases(DUVAK_WHOLE_CALL_CASES);
  return table;
}

TEST(WholeCall, EveryCase) {
  const DuvakProcedure duvak = duvak_entry();
  ASSERT_FALSE(cases().empty());
  for (const WholeCallCase& c : cases()) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> differences = run_whole_call(c, duvak);
    EXPECT_TRUE(differences.empty()) << joined(differences);
  }
}
// Two threads run the table at once, in opposite orders, each call on a host
// of its own bound on that thread; a third calls DUVAK with no host bound,
// which must do nothing. Every call must give what the case gives alone.
TEST(WholeCall, TwoThreadsWithTheirOwnHosts) {
  constexpr int kRounds = 25;
  const DuvakProcedure duvak = duvak_entry();
  const std::vector<WholeCallCase>& table = cases();
  std::atomic<int> waiting{3};
  std::atomic<bool> done{false};
  constexpr std::size_t kShown = 20;  // differences shown per thread
  std::vector<std::string> differences[2];
  std::size_t not_shown[2] = {0, 0};

  const auto run_table = [&](int thread) {
    --waiting;
    while (waiting.load() > 0) std::this_thread::yield();
    for (int round = 0; round < kRounds; ++round) {
      for (std::size_t k = 0; k < table.size(); ++k) {
        const WholeCallCase& c = table[thread == 0 ? k : table.size() - 1 - k];
        for (const std::string& d : run_whole_call(c, duvak)) {
          if (differences[thread].size() == kShown) {
            ++not_shown[thread];
            continue;
          }
          differences[thread].push_back("thread " + std::to_string(thread) + ", round " +
                                        std::to_string(round) + ", " + std::string(c.name) + ": " +
                                        d);
        }
      }
    }
  };
  std::thread first(run_table, 0);
  std::thread second(run_table, 1);
  std::thread unbound([&] {
    --waiting;
    while (waiting.load() > 0) std::this_thread::yield();
    while (!done.load()) duvak();
  });
  first.join();
  second.join();
  done = true;
  unbound.join();

  for (int thread : {0, 1}) {
    EXPECT_TRUE(differences[thread].empty())
        << joined(differences[thread]) << "\n  and " << not_shown[thread] << " more";
  }
}

}  // namespace
}  // namespace duvak::testing
