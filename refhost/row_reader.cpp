/*
 * Turns single column values of a statement's current row into checked field values, and day
 * numbers into ISO dates and back. Each reader asks for the stored type first, gives the empty or
 * zero value for NULL, then converts and checks the rest, throwing BadData with the table and
 * column on a misfit. The readers build on one another: code calls text, text copies what
 * text_view returns, and date passes its text to parse_iso_date. No state is kept between calls,
 * so their order does not matter.
 */
#include "refhost/row_reader.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "support/day_number.hpp"
#include "support/text.hpp"

namespace duvak {
namespace {

// The value as an error message quotes it: at most 40 characters.
std::string shown_value(std::string_view value) {
  // A value of 41 characters is quoted as its first 40 followed by three dots.
  constexpr std::size_t kShown = 40;
  if (value.size() <= kShown) return single_quoted(value);
  return single_quoted(std::string(value.substr(0, kShown)) + "...");
}

// The caller must make sure that at + 1 lies inside the text. Signs and blanks give -1, which no
// pair of digits can produce: "07" is 7.
int two_digits(std::string_view t, std::size_t at) {
  const char a = t[at];
  const char b = t[at + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
  return (a - '0') * 10 + (b - '0');
}

}  // namespace

// Both names are copied, so the exception does not depend on the caller's views while it travels
// up.
BadData::BadData(std::string_view table, std::string_view column, std::string_view problem)
    : std::runtime_error(std::string(table) + "." + std::string(column) + ": " +
                         std::string(problem)),
      table_(table),
      column_(column) {}

std::optional<DayNumber> parse_iso_date(std::string_view text) {
  // Tested before the length, which would otherwise refuse the empty text: 0 means no date,
  // nullopt means malformed.
  if (text.empty()) return 0;
  // The length test comes first and keeps all the fixed positions below within the text.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const int century = two_digits(text, 0);
  const int year_in_century = two_digits(text, 2);
  const int month = two_digits(text, 5);
  const int day = two_digits(text, 8);
  // The -1 of a bad pair must be caught before the year is put together: "202x" would otherwise
  // become 20 * 100 - 1 = 1999, a plausible year. The month is also known to be 1 to 12 before
  // days_in_month is asked.
  if (century < 0 || year_in_century < 0 || month < 1 || month > 12 || day < 1) return std::nullopt;
  const int year = century * 100 + year_in_century;
  if (year < 1 || day > days_in_month(year, month)) return std::nullopt;
  return day_number(year, month, day);
}

std::optional<std::string> iso_date(DayNumber day) {
  if (day < 1) return std::nullopt;
  const CivilDate date = civil_date(day);
  // The year field has four digits; a fifth would be lost without notice.
  if (date.year > 9999) return std::nullopt;
  std::string out(10, '0');
  // NOLINTNEXTLINE(bugprone-easily-swappable-parameters): where, what, how wide
  auto put = [&out](std::size_t at, int value, int width) {
    // Fills from the right, so short numbers keep leading zeros: put(5, 7, 2) writes '7' at 6,
    // then '0' at 5.
    for (int i = width - 1; i >= 0; --i, value /= 10)
      out[at + static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
  };
  put(0, date.year, 4);
  out[4] = '-';
  put(5, date.month, 2);
  out[7] = '-';
  put(8, date.day, 2);
  return out;
}

namespace row {

int find_column(sql::Statement& s, std::string_view column) {
  for (int i = 0; i < s.column_count(); ++i) {
    // The first match wins when a result has two columns of the same name.
    if (equal_ignoring_case(s.column_name(i), column)) return i;
  }
  return -1;
}

int find_column(const std::vector<std::string>& names, std::string_view column) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (equal_ignoring_case(names[i], column)) return static_cast<int>(i);
  }
  return -1;
}

std::string text(const sql::Statement& s, int index, std::string_view table,
                 std::string_view column, std::size_t max_length) {
  // The copy stays usable after the statement moves on, unlike the view.
  return std::string(text_view(s, index, table, column, max_length));
}

std::string_view text_view(const sql::Statement& s, int index, std::string_view table,
                           std::string_view column, std::size_t max_length) {
  std::string_view value;
  switch (s.column_type_text(index, value)) {
    case sql::ValueType::kNull:
      return {};
    case sql::ValueType::kBlob:
      throw BadData(table, column, "holds binary data, not a text");
    case sql::ValueType::kText:
      break;
    default:
      // Overwrites value only for numbers; a stored text already arrived through column_type_text.
      value = s.column_text(index);  // a number, as its text
      break;
  }
  // Comes before the length test, so a text with both faults is reported for its NUL. The message
  // quotes just the part in front of it.
  if (value.find('\0') != std::string_view::npos) {
    throw BadData(table, column,
                  "holds a NUL character: " + shown_value(value.substr(0, value.find('\0'))));
  }
  if (value.size() > max_length) {
    throw BadData(
        table, column,
        "longer than " + std::to_string(max_length) + " characters: " + shown_value(value));
  }
  return value;
}

std::string code(const sql::Statement& s, int index, std::string_view table,
                 std::string_view column) {
  // The widest possible limit switches off the general length check, so that a long code gets the
  // message below instead.
  std::string value = text(s, index, table, column, std::numeric_limits<std::size_t>::max());
  if (value.size() > kConceptCapacity - 1) {
    throw BadData(table, column, "concept code longer than 4 characters: " + shown_value(value));
  }
  return value;
}

DayNumber date(const sql::Statement& s, int index, std::string_view table,
               std::string_view column) {
  std::string_view value;
  switch (s.column_type_text(index, value)) {
    case sql::ValueType::kNull:
      return 0;
    case sql::ValueType::kText:
      break;
    case sql::ValueType::kBlob:
      throw BadData(table, column, "holds binary data, not a date");
    // Integers and reals both end here: a number such as 20240131 is refused, not read as a date.
    default:
      throw BadData(
          table, column,
          "holds the number " + std::string(s.column_text(index)) + ", not a date YYYY-MM-DD");
  }
  const std::optional<DayNumber> day = parse_iso_date(value);
  if (!day)
    throw BadData(table, column, "malformed date " + shown_value(value) + ", expected YYYY-MM-DD");
  return *day;
}

// A number stored as text, blanks around it allowed: true when the whole
// text is one number of the type.
template <class Number>
bool parse_whole_text(std::string_view stored, Number& value) {
  // from_chars does not skip leading blanks itself, so they are trimmed first.
  const std::string_view t = trim(stored, " \t\r\n");
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  // Demanding that the end was reached refuses "12abc", where from_chars stops after 12 and
  // reports no error. The output may have been changed even when the result is false.
  return !t.empty() && ec == std::errc() && end == t.data() + t.size();
}

double real(const sql::Statement& s, int index, std::string_view table, std::string_view column) {
  double value = 0;
  switch (s.column_type_real(index, value)) {
    case sql::ValueType::kNull:
      return 0;
    case sql::ValueType::kInteger:
      return static_cast<double>(s.column_integer(index));
    case sql::ValueType::kReal:
      break;
    case sql::ValueType::kBlob:
      throw BadData(table, column, "holds binary data, not a number");
    case sql::ValueType::kText: {
      const std::string_view stored = s.column_text(index);
      if (!parse_whole_text(stored, value))
        throw BadData(table, column, "not a number: " + shown_value(stored));
      break;
    }
  }
  // Applies to stored reals and to texts alike, since from_chars accepts "inf" and "nan" as
  // doubles.
  if (!std::isfinite(value)) throw BadData(table, column, "not a finite number");
  return value;
}

std::int32_t integer(const sql::Statement& s, int index, std::string_view table,
                     std::string_view column) {
  std::int64_t value = 0;
  switch (s.column_type(index)) {
    case sql::ValueType::kNull:
      return 0;
    case sql::ValueType::kInteger:
      value = s.column_integer(index);
      break;
    case sql::ValueType::kReal: {
      const double d = s.column_real(index);
      // The bound of 9.0e15 lies below 2^53, where a double still holds whole numbers exactly, and
      // keeps the cast to 64 bits defined. 12.0 passes, 12.5 does not.
      if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 9.0e15) {
        throw BadData(table, column, "not a whole number: " + std::string(s.column_text(index)));
      }
      value = static_cast<std::int64_t>(d);
      break;
    }
    case sql::ValueType::kBlob:
      throw BadData(table, column, "holds binary data, not a number");
    case sql::ValueType::kText: {
      const std::string_view stored = s.column_text(index);
      // Stricter than for a stored real: the text "12.0" is refused because parsing stops at the
      // point.
      if (!parse_whole_text(stored, value)) {
        throw BadData(table, column, "not a whole number: " + shown_value(stored));
      }
      break;
    }
  }
  // The range is tested in 64 bits, before narrowing: 2147483648 throws here instead of wrapping
  // to a negative number.
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    throw BadData(table, column, "out of range for a long: " + std::to_string(value));
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace row
}  // namespace duvak
