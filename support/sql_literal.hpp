// SQL string literals.
#pragma once

#include <string>
#include <string_view>

namespace duvak {

// The text as a standard SQL string literal: enclosed in single quotes, a
// quote inside doubled, every other character as it is. It stands for exactly
// the text on any engine that follows the standard (SQLite; PostgreSQL with
// standard-conforming strings).
std::string sql_literal(std::string_view text);

}  // namespace duvak
