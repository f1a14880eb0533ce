// What the host reads in the text of a statement the procedure submits:
// whether its rows may change during a run, and its shape with the string
// literals taken out.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace duvak {

// True when the statement names one of the tables a run writes (MSP, RRU,
// TAB_N, RUNS), so that its rows may change during the run. Words inside
// quoted literals are not names.
bool names_written_table(std::string_view statement);

// A statement with each string literal made a parameter, and the literals'
// texts in order.
struct LiteralShape {
  std::string text;
  std::vector<std::string> literals;
};

// The statement's shape; none when it holds no string literal, or anything
// that could make the shape mean something else: comments, parameters of its
// own, a literal right after a name (a blob x'..').
std::optional<LiteralShape> literal_shape(std::string_view statement);

}  // namespace duvak
