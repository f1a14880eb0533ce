#include "sql/connection_string.hpp"

#include <libpq-fe.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "sql/postgres_connection.hpp"
#include "sql/sqlite_connection.hpp"

namespace duvak {
namespace {

constexpr std::string_view kHidden = "***";

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool is_keyword_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

std::size_t uri_prefix(std::string_view text) {
  for (std::string_view scheme : {"postgresql://", "postgres://"}) {
    if (text.substr(0, scheme.size()) == scheme) return scheme.size();
  }
  return 0;
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The scheme of a text that begins as a URI does: a letter, then letters,
// digits, '+', '-' or '.', then a colon. Empty when the text does not.
std::string_view uri_scheme(std::string_view text) {
  if (text.empty() || !is_letter(text[0])) return {};
  std::size_t i = 1;
  while (i < text.size() && (is_letter(text[i]) || (text[i] >= '0' && text[i] <= '9') ||
                             text[i] == '+' || text[i] == '-' || text[i] == '.')) {
    ++i;
  }
  return i < text.size() && text[i] == ':' ? text.substr(0, i) : std::string_view();
}

std::string_view without_leading_blanks(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  return text.substr(i);
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// "keyword =" at the start, blanks allowed around.
bool starts_with_keyword(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  const std::size_t start = i;
  while (i < text.size() && is_keyword_char(text[i])) ++i;
  if (i == start) return false;
  while (i < text.size() && is_space(text[i])) ++i;
  return i < text.size() && text[i] == '=';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Where a password stands in the text: [begin, end) as written, and its
// value once unescaped.
struct Secret {
  std::size_t begin;
  std::size_t end;
  std::string value;
};

// The passwords of a URI: after the user name and a colon, before the first
// '@' that precedes any '/' (as libpq reads it), and any password= parameter.
std::vector<Secret> uri_secrets(std::string_view text, std::size_t after_scheme) {
  std::vector<Secret> found;
  const std::size_t stop = text.find_first_of("@/", after_scheme);
  if (stop != std::string_view::npos && text[stop] == '@') {
    const std::size_t colon = text.find(':', after_scheme);
    if (colon != std::string_view::npos && colon < stop) {
      found.push_back({colon + 1, stop, percent_decoded(text.substr(colon + 1, stop - colon - 1))});
    }
  }
  const std::size_t query = text.find('?', after_scheme);
  if (query == std::string_view::npos) return found;
  std::size_t at = query + 1;
  while (at <= text.size()) {
    std::size_t amp = text.find('&', at);
    if (amp == std::string_view::npos) amp = text.size();
    const std::string_view pair = text.substr(at, amp - at);
    const std::size_t equals = pair.find('=');
    if (equals != std::string_view::npos && percent_decoded(pair.substr(0, equals)) == "password") {
      const std::size_t begin = at + equals + 1;
      found.push_back({begin, amp, percent_decoded(text.substr(begin, amp - begin))});
    }
    at = amp + 1;
  }
  return found;
}

// The password values of keywords: keyword = value, the value bare or in
// single quotes, with backslash escapes. A value left open runs to the end.
// NOLINTNEXTLINE(readability-function-cognitive-complexity): split in the rework of the SQL seam
std::vector<Secret> keyword_secrets(std::string_view text) {
  std::vector<Secret> found;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    while (i < n && is_space(text[i])) ++i;
    const std::size_t key_start = i;
    while (i < n && !is_space(text[i]) && text[i] != '=') ++i;
    const std::string_view key = text.substr(key_start, i - key_start);
    while (i < n && is_space(text[i])) ++i;
    if (i >= n) break;
    if (text[i] != '=') continue;  // a word without a value: the next one may be a password
    ++i;
    while (i < n && is_space(text[i])) ++i;
    const std::size_t value_start = i;
    std::string value;
    if (i < n && text[i] == '\'') {
      ++i;
      while (i < n && text[i] != '\'') {
        if (text[i] == '\\' && i + 1 < n) ++i;
        value += text[i++];
      }
      if (i < n) ++i;  // the closing quote
    } else {
      while (i < n && !is_space(text[i])) {
        if (text[i] == '\\' && i + 1 < n) ++i;
        value += text[i++];
      }
    }
    if (key == "password") found.push_back({value_start, i, std::move(value)});
  }
  return found;
}

// Where the part after the schemes of a text that looks like a URI begins:
// past blanks, every "scheme:" ("jdbc:postgresql:") and the slashes after
// them. 0 when the text does not look like a URI.
std::size_t after_schemes(std::string_view argument) {
  const std::string_view text = without_leading_blanks(argument);
  std::size_t at = argument.size() - text.size();
  std::string_view scheme = uri_scheme(text);
  if (scheme.empty()) return 0;
  // A scheme inside another ("jdbc:postgresql://") is followed by "//"; a
  // user's name before a password is not.
  do {
    at += scheme.size() + 1;
    scheme = uri_scheme(argument.substr(at));
  } while (!scheme.empty() && argument.substr(at + scheme.size() + 1, 2) == "//");
  while (at < argument.size() && argument[at] == '/') ++at;
  return at;
}

std::vector<Secret> secrets_in(std::string_view argument) {
  if (const std::size_t after = uri_prefix(argument); after > 0)
    return uri_secrets(argument, after);
  if (starts_with_keyword(argument)) return keyword_secrets(argument);
  // A mistyped URI: its password is hidden all the same.
  if (const std::size_t after = after_schemes(argument); after > 0)
    return uri_secrets(argument, after);
  return {};
}

std::vector<std::string> secret_texts(std::string_view argument) {
  std::vector<std::string> out;
  for (const Secret& s : secrets_in(argument)) {
    out.emplace_back(argument.substr(s.begin, s.end - s.begin));
    out.push_back(s.value);
  }
  return out;
}

[[noreturn]] void refuse(std::string_view argument, const std::string& why) {
  throw BadDatabaseArgument("the database argument '" + shown_database(argument) + "' " + why);
}

// A connection that libpq cannot read is refused before any connection is
// tried, with libpq's reason.
void check_connection_text(std::string_view argument) {
  const std::string text(argument);
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(text.c_str(), &error);
  if (options != nullptr) {
    PQconninfoFree(options);
    return;
  }
  std::string reason = error != nullptr ? error : "out of memory";
  PQfreemem(error);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
  refuse(argument, "is not a PostgreSQL connection that can be read: " +
                       scrubbed(reason, secret_texts(argument)));
}

}  // namespace

BadDatabaseArgument::BadDatabaseArgument(const std::string& message)
    : std::invalid_argument(message) {}

DatabaseKind database_kind(std::string_view argument) {
  if (uri_prefix(argument) > 0 || starts_with_keyword(argument)) {
    check_connection_text(argument);
    return DatabaseKind::kPostgres;
  }
  const std::string_view text = without_leading_blanks(argument);
  const std::string_view scheme = uri_scheme(text);
  if (scheme.empty()) return DatabaseKind::kSqliteFile;
  const std::string named = lower(scheme);
  const std::string file_hint =
      "; a SQLite file whose name looks like that is written with a path (./" +
      shown_database(text) + ")";
  if (named == "postgresql" || named == "postgres") {
    if (text.size() != argument.size()) refuse(argument, "begins with a blank");
    if (named != scheme) {
      refuse(argument, "writes its scheme in capitals; a PostgreSQL URI begins " + named + "://");
    }
    refuse(argument, "is not a PostgreSQL URI: it begins " + named + "://");
  }
  refuse(argument, "names the scheme '" + std::string(scheme) +
                       ":', which duvak does not serve: a PostgreSQL connection is a "
                       "postgresql:// or postgres:// URI or libpq keywords" +
                       file_hint);
}

std::string shown_database(std::string_view argument) {
  std::vector<Secret> secrets = secrets_in(argument);
  std::sort(secrets.begin(), secrets.end(),
            [](const Secret& a, const Secret& b) { return a.begin > b.begin; });
  std::string shown(argument);
  for (const Secret& s : secrets) shown.replace(s.begin, s.end - s.begin, kHidden);
  return shown;
}

std::vector<std::string> connection_secrets(std::string_view argument) {
  if (uri_prefix(argument) == 0 && !starts_with_keyword(argument)) return secret_texts(argument);
  std::vector<std::string> out = secret_texts(argument);
  if (const char* env = std::getenv("PGPASSWORD"); env != nullptr) out.emplace_back(env);
  return out;
}

std::string scrubbed(std::string text, const std::vector<std::string>& secrets) {
  std::vector<std::string> ordered = secrets;
  // The longest first, so that a secret inside another is not left in part.
  std::sort(ordered.begin(), ordered.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& secret : ordered) {
    if (secret.empty()) continue;
    for (std::size_t at = text.find(secret); at != std::string::npos;
         at = text.find(secret, at + kHidden.size())) {
      text.replace(at, secret.size(), kHidden);
    }
  }
  return text;
}

std::unique_ptr<sql::Connection> open_database(const std::string& argument, sql::OpenMode mode) {
  if (database_kind(argument) == DatabaseKind::kPostgres) return sql::open_postgres(argument);
  return sql::open_sqlite(argument, mode);
}

bool opened_by_mode(std::string_view argument) {
  return database_kind(argument) == DatabaseKind::kSqliteFile;
}

bool missing_database_file(const std::string& argument) {
  std::error_code ignored;
  return database_kind(argument) == DatabaseKind::kSqliteFile &&
         !std::filesystem::exists(argument, ignored);
}

}  // namespace duvak
