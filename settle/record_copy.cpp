/*
 * Turns a loan record into one text and back by handing a writer or a reader to columns(), which
 * calls it for each field. Both sides take the fields in the same order and skip the key, so a
 * change to one side's format must be made to the other. The reader consumes the text from the
 * front and throws BadData at the first field that does not parse.
 */
#include "settle/record_copy.hpp"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "refhost/record_columns.hpp"
#include "refhost/row_reader.hpp"
#include "settle/msp_columns.hpp"

namespace duvak {
namespace {

// The day a date column keeps: the day itself where it can be written as a
// date, else none.
DayNumber kept_day(DayNumber day) {
  static const DayNumber last = *parse_iso_date("9999-12-31");
  return day >= 1 && day <= last ? day : 0;
}

struct CopyWriter {
  std::string& out;
  template <class Number>
  void number(Number value, char end) {
    // 32 characters hold the longest shortest-form double (24) and any 64-bit integer (20), so
    // to_chars cannot run out of room here.
    char digits[32];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, written.ptr);
    out += end;
  }
  template <std::size_t N>
  void text(std::string_view name, const TextField<N>& f) {
    if (name == kMspKey) return;
    const std::string_view t = text_of(f);
    number(t.size(), ':');
    out += t;
  }
  void code(std::string_view name, const ConceptCode& f) { text(name, f); }
  void date(std::string_view, const DayNumber& f) { number(kept_day(f), ';'); }
  void real(std::string_view, const double& f) { number(f, ';'); }
  void integer(std::string_view, const std::int32_t& f) { number(f, ';'); }
};

struct CopyReader {
  std::string_view rest;
  std::string_view table, column;

  [[noreturn]] void fail(std::string_view field) const {
    throw BadData(table, column,
                  "the copy of the record does not hold its field " + std::string(field) +
                      " as a copy writes it");
  }
  // The number before `end`, which it consumes.
  template <class Number>
  Number number(std::string_view field, char end) {
    const std::size_t stop = rest.find(end);
    if (stop == std::string_view::npos || stop == 0) fail(field);
    Number value{};
    const auto read = std::from_chars(rest.data(), rest.data() + stop, value);
    // The number must fill all the text before `end`: "12x;" stops at the x and fails, as does a
    // value too large for its type.
    if (read.ec != std::errc() || read.ptr != rest.data() + stop) fail(field);
    rest.remove_prefix(stop + 1);
    return value;
  }
  template <std::size_t N>
  void text(std::string_view name, TextField<N>& f) {
    if (name == kMspKey) return;
    const auto size = number<std::size_t>(name, ':');
    // N - 1 leaves room for the terminating NUL. The length is checked against the rest too,
    // because substr would silently cut short a truncated copy.
    if (size > N - 1 || size > rest.size()) fail(name);
    const std::string_view t = rest.substr(0, size);
    if (t.find('\0') != std::string_view::npos) fail(name);
    set_text(f, t);
    rest.remove_prefix(size);
  }
  void code(std::string_view name, ConceptCode& f) { text(name, f); }
  void date(std::string_view name, DayNumber& f) {
    f = number<DayNumber>(name, ';');
    // The writer stores such a day as 0, so a day like -5 cannot come from it.
    if (f != kept_day(f)) fail(name);
  }
  void real(std::string_view name, double& f) { f = number<double>(name, ';'); }
  void integer(std::string_view name, std::int32_t& f) { f = number<std::int32_t>(name, ';'); }
};

}  // namespace

std::string record_copy(const MspRecord& record) {
  std::string out;
  out.reserve(128);
  columns(record, CopyWriter{out});
  return out;
}

MspRecord read_record_copy(std::string_view copy, std::string_view table, std::string_view column) {
  MspRecord record{};
  CopyReader reader{copy, table, column};
  columns(record, reader);
  // Text left after the last field means the copy has other fields than this record.
  if (!reader.rest.empty()) {
    throw BadData(table, column, "the copy of the record holds more than its fields");
  }
  return record;
}

}  // namespace duvak
