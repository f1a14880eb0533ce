// The statements a run submitted, read from its `duvak settle --format json`
// output, for the floors that replay them.
#pragma once

#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace duvak::bench {

// The statements of the "sql" arrays of the report, in order.
inline std::vector<std::string> read_statements(std::istream& in) {
  std::vector<std::string> statements;
  bool in_sql = false;
  for (std::string line; std::getline(in, line);) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    const std::string_view text = std::string_view(line).substr(start);
    if (!in_sql) {
      in_sql = text.rfind("\"sql\": [", 0) == 0 && text != "\"sql\": [],";
      continue;
    }
    if (text[0] == ']') {
      in_sql = false;
      continue;
    }
    std::string_view literal = text;
    if (literal.back() == ',') literal.remove_suffix(1);
    statements.push_back(nlohmann::json::parse(literal).get<std::string>());
  }
  return statements;
}

}  // namespace duvak::bench
