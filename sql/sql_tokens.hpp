// SQL texts read as tokens: the one reading of names, literals, quoted
// names, comments and parameters for everything that looks inside a
// statement (numbering parameters, telling a query, finding the names a
// statement uses, taking its literals out).
//
// The tokens of a text, one after the other, are the whole text: nothing is
// skipped, and a text that is not valid SQL still comes apart into tokens (a
// quote or a comment that the text ends inside is one last token, marked
// unclosed). Where engines read a text differently, the Dialect says how;
// each engine's header holds its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace duvak::sql {

// The lexical rules that differ from one engine to another.
struct Dialect {
  // /* a /* b */ c */ is one comment.
  bool nested_comments = false;
  // $tag$ ... $tag$ is a text (the tag may be empty) and $1, $2 ... are
  // parameters.
  bool dollar_quotes = false;
  // In E'...' a backslash takes the next character into the text.
  bool escape_strings = false;
  // `name` and [name] are quoted names, besides "name".
  bool bracket_names = false;
  // ?NNN, :name, @name and $name are parameters, besides ?.
  bool named_parameters = false;
};

// A character of a name: an ASCII letter or digit, '_', or any byte of a
// character beyond ASCII. A '$' after the first character of a name belongs
// to it too.
constexpr bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

enum class TokenKind {
  kBlank,       // spaces, tabs and line ends
  kComment,     // -- up to the line's end, or /* ... */
  kWord,        // an unquoted name, keyword or number: name characters
  kQuotedName,  // "name", with "" for a quote inside (and `name`, [name])
  kString,      // 'text', with '' for a quote inside (and E'...', $tag$...$tag$)
  kParameter,   // ? (and the dialect's other parameters)
  kOther,       // any other single character: operators, parentheses, ';'
};

struct Token {
  TokenKind kind = TokenKind::kOther;
  std::string_view text;  // as written, quotes and prefix included
  bool closed = true;     // false: the text ends inside this quote or comment
};

class Tokenizer {
 public:
  // Reads `text`, which must outlive the tokenizer, by the dialect's rules. A
  // copy reads on from where the original is, on its own.
  Tokenizer(std::string_view text, const Dialect& dialect) : text_(text), dialect_(&dialect) {}

  // Reads the next token; false at the end of the text.
  bool next(Token& token);

 private:
  // A token's kind and its end: one past its last character, or one past the
  // text's end when the text ends inside it.
  struct Read {
    TokenKind kind;
    std::size_t end;
  };
  Read read_at(std::size_t start) const;
  Read read_word(std::size_t start) const;
  Read read_dollar(std::size_t start) const;
  std::size_t comment_end(std::size_t start) const;
  std::size_t quoted_to(std::size_t from, char close, bool doubled, bool escapes) const;

  std::string_view text_;
  const Dialect* dialect_;
  std::size_t at_ = 0;
};

// The first word of the statement, upper-cased (ASCII letters only), past
// blanks, comments and opening parentheses; empty when something else comes
// first.
std::string leading_word(std::string_view statement, const Dialect& dialect);

// True when nothing but blanks, closed comments and semicolons is left in
// the text.
bool only_separators(std::string_view text, const Dialect& dialect);

// True when the statement uses one of the names, unquoted or quoted,
// compared without regard to the case of ASCII letters. Words inside
// literals and comments are not names.
bool uses_any_name(std::string_view statement, const Dialect& dialect,
                   const std::vector<std::string_view>& names);

// A statement with each string literal made a parameter `?`, and the
// literals' texts in order.
struct LiteralShape {
  std::string text;
  std::vector<std::string> literals;
};

// The statement's shape; none when it holds no string literal, or anything
// that could make the shape mean something else: comments, parameters of its
// own, a quote or a literal left open, a literal right after a name (a blob
// x'..'), or a literal of the dialect's own kinds (E'..', $$..$$).
std::optional<LiteralShape> literal_shape(std::string_view statement, const Dialect& dialect);

}  // namespace duvak::sql
