/*
 * Doubles each quote as it copies, so the text it's becomes 'it''s', seven characters from four.
 */
#include "support/sql_literal.hpp"

namespace duvak {

std::string sql_literal(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '\'';
  for (const char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

}  // namespace duvak
