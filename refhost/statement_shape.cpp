#include "refhost/statement_shape.hpp"

#include "support/text.hpp"

namespace duvak {

bool names_written_table(std::string_view statement) {
  auto written = [](std::string_view word) {
    return equal_ignoring_case(word, "MSP") || equal_ignoring_case(word, "RRU") ||
           equal_ignoring_case(word, "TAB_N") || equal_ignoring_case(word, "RUNS");
  };
  std::size_t word_start = 0;
  std::size_t word_size = 0;
  char quote = 0;
  for (std::size_t i = 0; i < statement.size(); ++i) {
    const char c = statement[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    const bool name_char = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '_' ||
                           static_cast<unsigned char>(c) >= 0x80;
    if (name_char) {
      if (word_size == 0) word_start = i;
      ++word_size;
      continue;
    }
    if (word_size != 0 && written(statement.substr(word_start, word_size))) return true;
    word_size = 0;
    if (c == '\'' || c == '"' || c == '`' || c == '[') quote = c == '[' ? ']' : c;
  }
  return word_size != 0 && written(statement.substr(word_start, word_size));
}

std::optional<LiteralShape> literal_shape(std::string_view statement) {
  auto name_char = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
  };
  LiteralShape shape;
  shape.text.reserve(statement.size());
  for (std::size_t i = 0; i < statement.size(); ++i) {
    const char c = statement[i];
    if (c == '\'') {
      if (i > 0 && name_char(statement[i - 1])) return std::nullopt;
      std::string literal;
      for (++i;; ++i) {
        if (i == statement.size()) return std::nullopt;
        if (statement[i] == '\'') {
          if (i + 1 < statement.size() && statement[i + 1] == '\'') {
            literal += '\'';
            ++i;
            continue;
          }
          break;
        }
        literal += statement[i];
      }
      shape.text += '?';
      shape.literals.push_back(std::move(literal));
      continue;
    }
    if (c == '"' || c == '`' || c == '[') {
      const std::size_t end = statement.find(c == '[' ? ']' : c, i + 1);
      if (end == std::string_view::npos) return std::nullopt;
      shape.text += statement.substr(i, end - i + 1);
      i = end;
      continue;
    }
    if (c == '?' || c == ':' || c == '@' || c == '$' || c == '#') return std::nullopt;
    if ((c == '-' || c == '/') && i + 1 < statement.size() &&
        statement[i + 1] == (c == '-' ? '-' : '*')) {
      return std::nullopt;
    }
    shape.text += c;
  }
  if (shape.literals.empty()) return std::nullopt;
  return shape;
}

}  // namespace duvak
