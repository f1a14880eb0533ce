// Whole calls of DUVAK and everything each must leave behind: the entries
// appended to GLO:TAB_N, the MSP buffer, the rewritten loan record, the
// statements, the clipboard, the stop messages and the trace rows. The table
// is tests/whole_call_cases.txt (its format is described at its top), which
// the C and Python hosts of examples/ run too; on Linux and, under Wine, on
// 32-bit Windows all must give the same amounts and byte-identical trace
// lines.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/records.hpp"
#include "tests/memory_host.hpp"

namespace duvak::testing {

// One line of the table: its number and its words.
struct CaseLine {
  int number = 0;
  std::vector<std::string> words;
};

struct WholeCallCase {
  std::string name;
  std::vector<CaseLine> input;  // setups expanded
  std::vector<Entry> entries;
  std::vector<std::string> trace;   // trailing blanks removed
  std::vector<CaseLine> msp_after;  // changes to the positioned MSP buffer
  bool rewritten = false;
  std::vector<CaseLine> rewrite;  // changes to the positioned MSP buffer
  std::vector<std::pair<SqlTable, std::string>> statements;
  std::vector<std::string> clipboard;
  std::vector<std::string> stops;
};

// The table read from the file; throws std::runtime_error naming the line
// that cannot be read.
std::vector<WholeCallCase> read_whole_call_cases(const std::string& path);

// Positions a host for the case, calls `duvak` on it on the calling thread
// (bound for the call) and returns how the outcome departs from the case,
// one readable line per difference; empty when it matches.
std::vector<std::string> run_whole_call(const WholeCallCase& c, void (*duvak)());

}  // namespace duvak::testing
