#include "sql/connection_string.hpp"

#include <libpq-fe.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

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

// Where a secret stands in the text, as written: [begin, end).
struct Span {
  std::size_t begin;
  std::size_t end;
};

// The value after a keyword's '=' at `at`: past blanks, in single quotes up
// to the closing one (a value left open runs to the end) or bare up to a
// blank, backslashes escaping; in a URI's query up to the next '&'.
Span value_at(std::string_view text, std::size_t at, bool uri) {
  const std::size_t n = text.size();
  if (uri) return {at, std::min(text.find('&', at), n)};
  while (at < n && is_space(text[at])) ++at;
  std::size_t end = at;
  const bool quoted = end < n && text[end] == '\'';
  if (quoted) ++end;
  while (end < n && (quoted ? text[end] != '\'' : !is_space(text[end])))
    end += text[end] == '\\' ? 2 : 1;
  if (quoted && end < n) ++end;  // the closing quote
  return {at, std::min(end, n)};
}

// The password of a URI's user information: after the user's name and a
// colon, before the first '@' that precedes any '/', as libpq reads it; the
// user information begins after "//", or after the scheme's colon in a URI
// mistyped without it.
std::optional<Span> user_password(std::string_view text) {
  const std::size_t at_sign = text.find('@');
  std::size_t start = text.find("//");
  if (at_sign == std::string_view::npos) return std::nullopt;
  if (start == std::string_view::npos || start > at_sign) {
    start = text.find(':');
    if (start == std::string_view::npos) return std::nullopt;
  }
  while (start < text.size() && (text[start] == '/' || text[start] == ':')) ++start;
  const std::size_t stop = text.find_first_of("@/", start);
  const std::size_t colon = text.find(':', start);
  if (stop == std::string_view::npos || text[stop] != '@' || colon > stop) return std::nullopt;
  return Span{colon + 1, stop};
}

// Every value of a text of keywords and every word of it that is no
// keyword (not followed by '='): in a text that libpq cannot read, a word
// left without its keyword may be the password.
std::vector<Span> every_word_but_keywords(std::string_view text) {
  std::vector<Span> spans;
  const std::size_t n = text.size();
  for (std::size_t at = 0; at < n;) {
    while (at < n && is_space(text[at])) ++at;
    if (at == n) break;
    const std::size_t begin = at;
    while (at < n && !is_space(text[at]) && text[at] != '=') at += text[at] == '\\' ? 2 : 1;
    const std::size_t end = std::min(at, n);
    std::size_t next = end;
    while (next < n && is_space(text[next])) ++next;
    if (next < n && text[next] == '=' && next > begin) {
      const Span value = value_at(text, next + 1, false);
      spans.push_back(value);
      at = std::max(value.end, next + 1);
    } else if (end > begin) {
      spans.push_back({begin, end});
    } else {
      ++at;  // a '=' with no keyword before it
    }
  }
  return spans;
}

// Where the secrets of a connection's text stand: the password of a URI's
// user information and the value of every password keyword (of a URI's
// query too), or of every keyword at all when `every_value`: in a text that
// libpq cannot read, a misspelt keyword's value may be the password, and so
// may a word without a keyword.
std::vector<Span> secret_spans(std::string_view text, bool every_value) {
  const bool uri = !uri_scheme(without_leading_blanks(text)).empty();
  if (every_value && !uri) return every_word_but_keywords(text);
  std::vector<Span> spans;
  std::size_t at = 0;
  if (uri) {
    if (const std::optional<Span> password = user_password(text)) spans.push_back(*password);
    at = text.find('?');
  }
  for (; at < text.size() && (at = text.find('=', at)) != std::string_view::npos;) {
    std::size_t key_end = at;
    while (key_end > 0 && is_space(text[key_end - 1])) --key_end;
    std::size_t key_begin = key_end;
    while (key_begin > 0 && !is_space(text[key_begin - 1]) && text[key_begin - 1] != '&' &&
           text[key_begin - 1] != '?') {
      --key_begin;
    }
    const Span value = value_at(text, at + 1, uri);
    if (every_value || lower(text.substr(key_begin, key_end - key_begin)) == "password")
      spans.push_back(value);
    at = std::max(value.end, at + 1);
  }
  return spans;
}

// What libpq reads of a connection's text: its options, or its reason for
// refusing it.
struct Parsed {
  PQconninfoOption* options = nullptr;
  std::string reason;
  Parsed(const Parsed&) = delete;
  Parsed& operator=(const Parsed&) = delete;
  explicit Parsed(std::string_view argument) {
    const std::string text(argument);
    char* error = nullptr;
    options = PQconninfoParse(text.c_str(), &error);
    if (options == nullptr) reason = error != nullptr ? error : "out of memory";
    PQfreemem(error);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
  }
  ~Parsed() { PQconninfoFree(options); }
  // The password libpq found, decoded, or nothing.
  std::optional<std::string> password() const {
    for (const PQconninfoOption* o = options; o != nullptr && o->keyword != nullptr; ++o) {
      if (std::strcmp(o->keyword, "password") == 0 && o->val != nullptr) return o->val;
    }
    return std::nullopt;
  }
};

bool names_a_connection(std::string_view argument) {
  return uri_prefix(argument) > 0 || starts_with_keyword(argument);
}

// The secrets of the argument as written, where they stand; of a text that
// libpq cannot read or that only looks like a URI, every value's.
std::vector<Span> secrets_in(std::string_view argument) {
  if (names_a_connection(argument))
    return secret_spans(argument, Parsed(argument).options == nullptr);
  if (!uri_scheme(without_leading_blanks(argument)).empty()) return secret_spans(argument, true);
  return {};
}

// The secrets as written, and the password as libpq decodes it.
std::vector<std::string> secret_texts(std::string_view argument) {
  std::vector<std::string> out;
  for (const Span& s : secrets_in(argument))
    out.emplace_back(argument.substr(s.begin, s.end - s.begin));
  if (names_a_connection(argument)) {
    if (std::optional<std::string> password = Parsed(argument).password())
      out.push_back(std::move(*password));
  }
  return out;
}

[[noreturn]] void refuse(std::string_view argument, const std::string& why) {
  throw BadDatabaseArgument("the database argument '" + shown_database(argument) + "' " + why);
}

// The part [begin, end) of the argument with every secret in it hidden.
std::string hidden(std::string_view argument, std::vector<Span> secrets, std::size_t begin,
                   std::size_t end) {
  std::sort(secrets.begin(), secrets.end(),
            [](const Span& a, const Span& b) { return a.begin < b.begin; });
  std::string out;
  std::size_t at = begin;
  for (const Span& s : secrets) {
    if (s.end <= at || s.begin >= end) continue;
    out += argument.substr(at, std::max(s.begin, at) - at);
    out += kHidden;
    at = std::min(s.end, end);
  }
  out += argument.substr(at, end - at);
  return out;
}

// libpq's reason for refusing a text, where it quotes a part of the text
// ("..." in English, «...» in the Spanish of its catalog, which it speaks
// when the command does), with the secrets in that part hidden.
std::string hidden_quotes(std::string reason, std::string_view argument) {
  const std::vector<Span> secrets = secrets_in(argument);
  static constexpr std::pair<std::string_view, std::string_view> kQuotes[] = {{"\"", "\""},
                                                                              {"\u00ab", "\u00bb"}};
  for (const auto& [opening, closing] : kQuotes) {
    for (std::size_t open = reason.find(opening); open != std::string::npos;) {
      const std::size_t start = open + opening.size();
      const std::size_t close = reason.find(closing, start);
      if (close == std::string::npos) break;
      const std::string quoted = reason.substr(start, close - start);
      const std::size_t from = quoted.empty() ? std::string::npos : argument.find(quoted);
      const std::string shown = from == std::string::npos
                                    ? quoted
                                    : hidden(argument, secrets, from, from + quoted.size());
      reason.replace(start, quoted.size(), shown);
      open = reason.find(opening, start + shown.size() + closing.size());
    }
  }
  return reason;
}

// A connection that libpq cannot read is refused before any connection is
// tried, with libpq's reason.
void check_connection_text(std::string_view argument) {
  const Parsed parsed(argument);
  if (parsed.options != nullptr) return;
  refuse(argument, "is not a PostgreSQL connection that can be read: " +
                       hidden_quotes(parsed.reason, argument));
}

}  // namespace

BadDatabaseArgument::BadDatabaseArgument(const std::string& message)
    : std::invalid_argument(message) {}

DatabaseKind database_kind(std::string_view argument) {
  if (names_a_connection(argument)) {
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
  return hidden(argument, secrets_in(argument), 0, argument.size());
}

std::vector<std::string> connection_secrets(std::string_view argument) {
  if (!names_a_connection(argument)) return secret_texts(argument);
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
