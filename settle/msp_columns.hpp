// The columns of the loan record but its key, as the run's statements name
// and bind them: the MSP rewrite's SET clause, and the columns that kept a
// record before a run in a database of an older version.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "refhost/record_columns.hpp"
#include "refhost/row_reader.hpp"
#include "sql/sql_connection.hpp"

namespace duvak {

inline constexpr std::string_view kMspKey = "N_PRESTAMO";

// Calls `each(name)` for every column of the record but the key, in the
// order of its columns.
template <typename Each>
struct NonKeyNames {
  Each each;
  void add(std::string_view name) {
    if (name != kMspKey) each(name);
  }
  template <std::size_t N>
  void text(std::string_view name, const TextField<N>&) {
    add(name);
  }
  void code(std::string_view name, const ConceptCode&) { add(name); }
  void date(std::string_view name, const DayNumber&) { add(name); }
  void real(std::string_view name, const double&) { add(name); }
  void integer(std::string_view name, const std::int32_t&) { add(name); }
};
template <typename Each>
NonKeyNames(Each) -> NonKeyNames<Each>;

// ", EMPLEADO, Clase_pre, ...": the columns of MSP but its key.
inline std::string non_key_columns() {
  std::string sql;
  const MspRecord probe{};
  columns(probe, NonKeyNames{[&](std::string_view name) {
            sql += ", ";
            sql += name;
          }});
  return sql;
}

// Binds a record's fields but the key, in the order of its columns, from
// parameter `index` + 1 on.
struct NonKeyValues {
  sql::Statement& s;
  int& index;
  // When given, the record stays where it is until the statement has run:
  // its texts are bound in place (bind_kept_text), and its dates' texts are
  // kept here until then.
  std::deque<std::string>* kept = nullptr;
  bool skip(std::string_view name) {
    if (name == kMspKey) return true;
    ++index;
    return false;
  }
  void bind(std::string_view text) {
    if (kept != nullptr) {
      s.bind_kept_text(index, text);
    } else {
      s.bind_text(index, text);
    }
  }
  template <std::size_t N>
  void text(std::string_view name, const TextField<N>& f) {
    if (!skip(name)) bind(text_of(f));
  }
  void code(std::string_view name, const ConceptCode& f) {
    if (!skip(name)) bind(text_of(f));
  }
  void date(std::string_view name, const DayNumber& f) {
    if (skip(name)) return;
    if (auto text = iso_date(f)) {
      if (kept != nullptr) {
        s.bind_kept_text(index, kept->emplace_back(std::move(*text)));
      } else {
        s.bind_text(index, *text);
      }
    } else {
      s.bind_null(index);
    }
  }
  void real(std::string_view name, const double& f) {
    if (!skip(name)) s.bind_real(index, f);
  }
  void integer(std::string_view name, const std::int32_t& f) {
    if (!skip(name)) s.bind_integer(index, f);
  }
};

}  // namespace duvak
