#include "sql/sql_tokens.hpp"

#include <algorithm>

#include "support/text.hpp"

namespace duvak::sql {
namespace {

constexpr bool blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
constexpr bool digit(char c) { return c >= '0' && c <= '9'; }

// The end of the name characters and '$' from `from` on.
std::size_t name_end(std::string_view text, std::size_t from) {
  while (from < text.size() && (name_char(text[from]) || text[from] == '$')) ++from;
  return from;
}

// The text of a closed 'literal', its quotes taken off and each '' made one.
std::string literal_text(std::string_view literal) {
  std::string text;
  text.reserve(literal.size());
  // Needs a closed literal: the bounds drop its first and last characters. In 'a''b' the first
  // inner quote is copied and the second skipped, which gives a'b.
  for (std::size_t i = 1; i + 1 < literal.size(); ++i) {
    text += literal[i];
    if (literal[i] == '\'') ++i;
  }
  return text;
}

}  // namespace

// The end of a quote opened before `from` and closed by `close`: one past
// the closing character, or the text's end when there is none.
std::size_t Tokenizer::quoted_to(std::size_t from, char close, bool doubled, bool escapes) const {
  const std::size_t n = text_.size();
  std::size_t j = from;
  while (j < n) {
    const bool escaped = escapes && text_[j] == '\\';
    // A doubled close is tested before a single one; otherwise 'it''s' would end after it.
    const bool doubled_close = doubled && text_[j] == close && j + 1 < n && text_[j + 1] == close;
    if (escaped || doubled_close) {
      j += 2;  // the escape or the doubled quote and the character after it
    } else if (text_[j] != close) {
      ++j;
    } else {
      return j + 1;
    }
  }
  // A quote that closes on the last character returns n, so n + 1 is what lets next() tell an open
  // one apart.
  return n + 1;  // one past the end: not closed
}

bool Tokenizer::next(Token& token) {
  const std::size_t n = text_.size();
  if (at_ >= n) return false;
  const std::size_t start = at_;
  const Read read = read_at(start);
  token.kind = read.kind;
  token.closed = read.end <= n;
  at_ = std::min(read.end, n);
  token.text = text_.substr(start, at_ - start);
  return true;
}

// One branch per kind of token, read in one place.
Tokenizer::Read Tokenizer::read_at(std::size_t start) const {
  const std::string_view t = text_;
  const std::size_t n = t.size();
  const char c = t[start];
  const char after = start + 1 < n ? t[start + 1] : '\0';
  if (blank(c)) {
    std::size_t end = start + 1;
    while (end < n && blank(t[end])) ++end;
    return {TokenKind::kBlank, end};
  }
  if (c == '-' && after == '-') return {TokenKind::kComment, std::min(t.find('\n', start), n)};
  if (c == '/' && after == '*') return {TokenKind::kComment, comment_end(start)};
  if (c == '\'') return {TokenKind::kString, quoted_to(start + 1, '\'', true, false)};
  if (c == '"') return {TokenKind::kQuotedName, quoted_to(start + 1, '"', true, false)};
  if (dialect_->bracket_names && c == '`')
    return {TokenKind::kQuotedName, quoted_to(start + 1, '`', true, false)};
  if (dialect_->bracket_names && c == '[')
    return {TokenKind::kQuotedName, quoted_to(start + 1, ']', false, false)};
  if (name_char(c)) return read_word(start);
  if (c == '?') {
    std::size_t end = start + 1;
    while (dialect_->named_parameters && end < n && digit(t[end])) ++end;
    return {TokenKind::kParameter, end};
  }
  if (c == '$' && dialect_->dollar_quotes) return read_dollar(start);
  if ((c == ':' || c == '@' || c == '$') && dialect_->named_parameters && name_char(after))
    return {TokenKind::kParameter, name_end(t, start + 1)};
  return {TokenKind::kOther, start + 1};
}

// A /* */ comment from `start`, nested where the dialect nests them: one
// past its end, or one past the text's end when it is not closed.
std::size_t Tokenizer::comment_end(std::size_t start) const {
  const std::string_view t = text_;
  const std::size_t n = t.size();
  int depth = 0;
  std::size_t j = start;
  while (j < n) {
    const char next = j + 1 < n ? t[j + 1] : '\0';
    if (t[j] == '/' && next == '*' && (depth == 0 || dialect_->nested_comments)) {
      ++depth;
      j += 2;
    } else if (t[j] == '*' && next == '/') {
      j += 2;
      if (--depth == 0) return j;
    } else {
      ++j;
    }
  }
  return n + 1;
}

// A word, or an E'...' text with backslash escapes where the dialect has
// them.
Tokenizer::Read Tokenizer::read_word(std::size_t start) const {
  const std::size_t end = name_end(text_, start + 1);
  const char c = text_[start];
  if (dialect_->escape_strings && end == start + 1 && (c == 'E' || c == 'e') &&
      end < text_.size() && text_[end] == '\'') {
    return {TokenKind::kString, quoted_to(end + 1, '\'', true, true)};
  }
  return {TokenKind::kWord, end};
}

// $1, $2 ... (a parameter), a $tag$ ... $tag$ text, or a '$' alone.
Tokenizer::Read Tokenizer::read_dollar(std::size_t start) const {
  const std::string_view t = text_;
  const std::size_t n = t.size();
  if (start + 1 < n && digit(t[start + 1])) return {TokenKind::kParameter, name_end(t, start + 1)};
  std::size_t j = start + 1;
  while (j < n && name_char(t[j])) ++j;
  if (j >= n || t[j] != '$') return {TokenKind::kOther, start + 1};
  const std::string_view tag = t.substr(start, j - start + 1);
  const std::size_t close = t.find(tag, j + 1);
  return {TokenKind::kString, close == std::string_view::npos ? n + 1 : close + tag.size()};
}

std::string leading_word(std::string_view statement, const Dialect& dialect) {
  Tokenizer tokens(statement, dialect);
  Token token;
  while (tokens.next(token)) {
    // A comment left open is not skipped, so it gives an empty word, as a literal or a quoted name
    // does.
    const bool skipped = token.kind == TokenKind::kBlank ||
                         (token.kind == TokenKind::kComment && token.closed) ||
                         (token.kind == TokenKind::kOther && token.text == "(");
    if (skipped) continue;
    return token.kind == TokenKind::kWord ? upper(token.text) : std::string();
  }
  return {};
}

bool only_separators(std::string_view text, const Dialect& dialect) {
  Tokenizer tokens(text, dialect);
  Token token;
  while (tokens.next(token)) {
    const bool separator = token.kind == TokenKind::kBlank ||
                           (token.kind == TokenKind::kComment && token.closed) ||
                           (token.kind == TokenKind::kOther && token.text == ";");
    if (!separator) return false;
  }
  return true;
}

bool uses_any_name(std::string_view statement, const Dialect& dialect,
                   const std::vector<std::string_view>& names) {
  Tokenizer tokens(statement, dialect);
  Token token;
  while (tokens.next(token)) {
    std::string_view name;
    if (token.kind == TokenKind::kWord) {
      name = token.text;
    } else if (token.kind == TokenKind::kQuotedName && token.closed) {
      // A quote inside makes a name that none of the names can be.
      name = token.text.substr(1, token.text.size() - 2);
    } else {
      continue;
    }
    for (const std::string_view wanted : names) {
      if (equal_ignoring_case(name, wanted)) return true;
    }
  }
  return false;
}

namespace {

// The end of a quote whose text starts at `from` (one past its opening
// character): one past its closing character, or 0 when the text ends inside
// it.
std::size_t closed_at(std::string_view t, std::size_t from, char close, bool doubled) {
  for (std::size_t j = from; j < t.size(); ++j) {
    if (t[j] != close) continue;
    if (doubled && j + 1 < t.size() && t[j + 1] == close) {
      ++j;
      continue;
    }
    return j + 1;
  }
  return 0;
}

// Whether the character opens a quoted name: "name", and `name` and [name]
// where the dialect has them.
bool is_name_quote(char c, const Dialect& dialect) {
  return c == '"' || (dialect.bracket_names && (c == '`' || c == '['));
}

// Whether the character at `i`, outside every quote, begins a token that no
// shape may hold: a comment, a parameter, a dollar quote, one of ?:@$#
// alone. A '$' right after a name character or a '$' belongs to a word.
bool stops_shape(std::string_view t, std::size_t i) {
  const char before = i > 0 ? t[i - 1] : ' ';
  const char after = i + 1 < t.size() ? t[i + 1] : '\0';
  switch (t[i]) {
    case '-':
      return after == '-';
    case '/':
      return after == '*';
    case '$':
      return !name_char(before) && before != '$';
    case '?':
    case ':':
    case '@':
    case '#':
      return true;
    default:
      return false;
  }
}

}  // namespace

// One pass over the characters, without tokens: the text between literals
// is copied in runs, and only the characters that can begin a token that
// stops the shape or a quote are looked at. It gives what reading the tokens
// one by one gives (tests/sql_tokens_test.cpp compares the two): a literal
// 'text' right after a name character or a '$' follows a word (or is a
// prefixed literal, E'...'), which no shape has; quoted names are copied
// whole, and must be closed.
std::optional<LiteralShape> literal_shape(std::string_view statement, const Dialect& dialect) {
  const std::string_view t = statement;
  LiteralShape shape;
  std::size_t run = 0;  // the start of the text not yet copied
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (name_char(c)) continue;
    if (c == '\'') {
      const char before = i > 0 ? t[i - 1] : ' ';
      const std::size_t end = closed_at(t, i + 1, '\'', true);
      if (end == 0 || name_char(before) || before == '$') return std::nullopt;
      if (shape.text.empty()) shape.text.reserve(t.size());
      shape.text.append(t, run, i - run);
      shape.text += '?';
      shape.literals.push_back(literal_text(t.substr(i, end - i)));
      run = end;
      i = end - 1;
    } else if (is_name_quote(c, dialect)) {
      const std::size_t end = closed_at(t, i + 1, c == '[' ? ']' : c, c != '[');
      if (end == 0) return std::nullopt;
      i = end - 1;
    } else if (stops_shape(t, i)) {
      return std::nullopt;
    }
  }
  if (shape.literals.empty()) return std::nullopt;
  shape.text.append(t, run, t.size() - run);
  return shape;
}

}  // namespace duvak::sql
