// Whole calls of DUVAK and everything each must leave behind: the entries
// appended to GLO:TAB_N, the MSP buffer, the rewritten loan record and the
// trace rows. The same table runs on Linux and, under Wine, on 32-bit
// Windows, so both must give the same amounts and byte-identical trace lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/records.hpp"
#include "tests/memory_host.hpp"

namespace duvak::testing {

struct WholeCallCase {
  std::string_view name;
  // Positions the records and globals and sets what KERV answers.
  void (*position)(MemoryHost& host);
  // The entries appended to the result queue, in order.
  std::vector<Entry> entries;
  // Every row appended to RRU, in order, with its trailing blanks removed.
  std::vector<std::string> trace;
  // The changes the call makes to the positioned MSP buffer; null: none.
  void (*msp_after)(MspRecord& msp) = nullptr;
  // The loan record as rewritten, as changes to the positioned MSP buffer;
  // null: the record is not rewritten.
  void (*rewritten)(MspRecord& msp) = nullptr;
};

// The table, in whole_call_cases.cpp.
const std::vector<WholeCallCase>& whole_call_cases();

// Positions a host for the case, calls `duvak` on it on the calling thread
// (bound for the call) and returns how the outcome departs from the case,
// one readable line per difference; empty when it matches.
std::vector<std::string> run_whole_call(const WholeCallCase& c, void (*duvak)());

}  // namespace duvak::testing
