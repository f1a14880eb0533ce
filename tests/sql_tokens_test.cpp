// SQL texts read as tokens, on both engines' rules: awkward texts that a
// careless scanner reads wrong, and what the host reads from the tokens.
#include "sql/sql_tokens.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sql/postgres_connection.hpp"
#include "sql/sqlite_connection.hpp"

namespace duvak::sql {
namespace {

// The tokens as kind[text], blanks as _[...], an unclosed token ending in !.
std::string shown_tokens(std::string_view text, const Dialect& dialect) {
  std::string out;
  Tokenizer tokens(text, dialect);
  Token token;
  while (tokens.next(token)) {
    static constexpr char kKinds[] = "_CWQSPO";
    if (!out.empty()) out += ' ';
    out += kKinds[static_cast<int>(token.kind)];
    out += '[';
    out += token.text;
    out += ']';
    if (!token.closed) out += '!';
  }
  return out;
}

TEST(SqlTokensTest, AwkwardTextsOnEachEnginesRules) {
  const Dialect& lite = kSqliteDialect;
  const Dialect& pg = kPostgresDialect;
  const struct {
    const Dialect& dialect;
    const char* text;
    const char* tokens;
  } cases[] = {
      // Quotes doubled inside literals and quoted names.
      {lite, "'it''s' \"a\"\"b\"", "S['it''s'] _[ ] Q[\"a\"\"b\"]"},
      {pg, "'it''s' \"a\"\"b\"", "S['it''s'] _[ ] Q[\"a\"\"b\"]"},
      {lite, "''''", "S['''']"},
      // A ? inside a literal, a quoted name or a comment is no parameter.
      {lite, "'?' \"?\" -- ?\n?", "S['?'] _[ ] Q[\"?\"] _[ ] C[-- ?] _[\n] P[?]"},
      {pg, "x=? /* ? */", "W[x] O[=] P[?] _[ ] C[/* ? */]"},
      // Comments: -- to the line's end, /* */ nested only on PostgreSQL.
      {pg, "/* a /* b */ c */x", "C[/* a /* b */ c */] W[x]"},
      {lite, "/* a /* b */ c */x", "C[/* a /* b */] _[ ] W[c] _[ ] O[*] O[/] W[x]"},
      {lite, "1 - -2 --", "W[1] _[ ] O[-] _[ ] O[-] W[2] _[ ] C[--]"},
      {lite, "/*/ x", "C[/*/ x]!"},
      // Dollar quotes and $n parameters on PostgreSQL; $name on SQLite.
      {pg, "$$ it's $$, $q$ ? $q$", "S[$$ it's $$] O[,] _[ ] S[$q$ ? $q$]"},
      {pg, "$1 a$b $", "P[$1] _[ ] W[a$b] _[ ] O[$]"},
      {pg, "$q$ never closed", "S[$q$ never closed]!"},
      {lite, "$$ x", "O[$] O[$] _[ ] W[x]"},
      {lite, "$name :v @w ?12 a$b", "P[$name] _[ ] P[:v] _[ ] P[@w] _[ ] P[?12] _[ ] W[a$b]"},
      {pg, "?12 :v", "P[?] W[12] _[ ] O[:] W[v]"},
      // Backslash escapes only in PostgreSQL's E'...'.
      {pg, "E'a\\'b' 'c\\'", "S[E'a\\'b'] _[ ] S['c\\']"},
      {lite, "E'a\\'b'", "W[E] S['a\\'] W[b] S[']!"},
      {pg, "e'x' be'y'", "S[e'x'] _[ ] W[be] S['y']"},
      // Names with digits and underscores, numbers, names beyond ASCII.
      {lite, "TAB_N2 _x1 1e5 2024-01 a\xc3\xb1o",
       "W[TAB_N2] _[ ] W[_x1] _[ ] W[1e5] _[ ] W[2024] O[-] W[01] _[ ] W[a\xc3\xb1o]"},
      // Quoted names: "..." everywhere, `...` and [...] on SQLite only.
      {lite, "`a``b` [c d] \"MSP\"", "Q[`a``b`] _[ ] Q[[c d]] _[ ] Q[\"MSP\"]"},
      {pg, "a[1]", "W[a] O[[] W[1] O[]]"},
      // Quotes the text ends inside.
      {lite, "'open", "S['open]!"},
      {pg, "\"open", "Q[\"open]!"},
      {lite, "[open", "Q[[open]!"},
      {pg, "'a''", "S['a'']!"},
      {lite, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(shown_tokens(c.text, c.dialect), c.tokens);
  }
}

TEST(SqlTokensTest, WhatTheHostReadsFromTheTokens) {
  const Dialect& lite = kSqliteDialect;
  const Dialect& pg = kPostgresDialect;
  EXPECT_EQ(leading_word(" ( /* x */ (select 1))", pg), "SELECT");
  EXPECT_EQ(leading_word("-- with\nWITH x AS (SELECT 1) SELECT * FROM x", pg), "WITH");
  EXPECT_EQ(leading_word("/* open SELECT", pg), "");
  EXPECT_EQ(leading_word("'SELECT'", pg), "");

  EXPECT_TRUE(only_separators(" ;\n; -- done", lite));
  EXPECT_TRUE(only_separators("", lite));
  EXPECT_FALSE(only_separators("; SELECT 2", lite));
  EXPECT_FALSE(only_separators("; /* open", lite));

  const std::vector<std::string_view> written{"MSP", "TAB_N"};
  EXPECT_TRUE(uses_any_name("SELECT * FROM msp", lite, written));
  EXPECT_TRUE(uses_any_name("SELECT * FROM \"Tab_N\"", lite, written));
  EXPECT_TRUE(uses_any_name("SELECT * FROM [MSP]", lite, written));
  EXPECT_FALSE(uses_any_name("SELECT 'MSP', MSPX, \"MS\"\"P\" -- MSP\nFROM MNDC", lite, written));

  const std::optional<LiteralShape> shape =
      literal_shape("SELECT * FROM MNDC WHERE ORIGEN = 'O''Neil' AND \"a'b\" IN ('x', '')", lite);
  ASSERT_TRUE(shape);
  EXPECT_EQ(shape->text, "SELECT * FROM MNDC WHERE ORIGEN = ? AND \"a'b\" IN (?, ?)");
  EXPECT_EQ(shape->literals, (std::vector<std::string>{"O'Neil", "x", ""}));
  for (const char* unshaped :
       {"SELECT 1", "SELECT x'41'", "SELECT 'a' -- b", "SELECT 'a', ?", "SELECT 'a', :v",
        "SELECT 'a', $", "SELECT 'a', #", "SELECT 'open", "SELECT \"open 'a'"}) {
    SCOPED_TRACE(unshaped);
    EXPECT_FALSE(literal_shape(unshaped, lite));
  }
}

// A statement's shape read from its tokens one by one: what literal_shape
// gives, however it reads the text.
std::optional<LiteralShape> shape_from_tokens(std::string_view statement, const Dialect& dialect) {
  LiteralShape shape;
  Tokenizer tokens(statement, dialect);
  Token token;
  TokenKind previous = TokenKind::kBlank;
  while (tokens.next(token)) {
    switch (token.kind) {
      case TokenKind::kComment:
      case TokenKind::kParameter:
        return std::nullopt;
      case TokenKind::kString: {
        if (!token.closed || token.text.front() != '\'' || previous == TokenKind::kWord) {
          return std::nullopt;
        }
        shape.text += '?';
        std::string text;
        for (std::size_t i = 1; i + 1 < token.text.size(); ++i) {
          text += token.text[i];
          if (token.text[i] == '\'') ++i;
        }
        shape.literals.push_back(text);
        break;
      }
      case TokenKind::kQuotedName:
        if (!token.closed) return std::nullopt;
        shape.text += token.text;
        break;
      case TokenKind::kOther:
        if (std::string_view("?:@$#").find(token.text.front()) != std::string_view::npos) {
          return std::nullopt;
        }
        shape.text += token.text;
        break;
      default:
        shape.text += token.text;
        break;
    }
    previous = token.kind;
  }
  if (shape.literals.empty()) return std::nullopt;
  return shape;
}

// Every text of up to four characters of those that begin, end or stop a
// token, and random longer ones, on each engine's rules and on plain rules:
// the same shape, the same literals, or none alike.
TEST(SqlTokensTest, LiteralShapeAsTheTokensGiveIt) {
  static constexpr std::string_view kCharacters = "'\"`[]-/*?:@$#Ee1 \n;(\x80";
  const Dialect plain{};
  const auto same = [](std::string_view text, const Dialect& dialect) {
    const std::optional<LiteralShape> got = literal_shape(text, dialect);
    const std::optional<LiteralShape> want = shape_from_tokens(text, dialect);
    if (got.has_value() != want.has_value()) return false;
    return !got || (got->text == want->text && got->literals == want->literals);
  };
  std::vector<std::string> texts;
  for (std::size_t length = 1; length <= 4; ++length) {
    std::vector<std::size_t> at(length, 0);
    for (;;) {
      std::string text;
      for (const std::size_t i : at) text += kCharacters[i];
      texts.push_back(std::move(text));
      std::size_t k = 0;
      while (k < length && ++at[k] == kCharacters.size()) at[k++] = 0;
      if (k == length) break;
    }
  }
  std::uint32_t seed = 12345;
  for (int i = 0; i < 200'000; ++i) {
    std::string text;
    seed = seed * 1'103'515'245U + 12'345U;
    const std::size_t length = 5 + (seed >> 16) % 20;
    for (std::size_t j = 0; j < length; ++j) {
      seed = seed * 1'103'515'245U + 12'345U;
      // Mostly letters and blanks between the characters that matter.
      const std::size_t pick = (seed >> 16) % (kCharacters.size() + 6);
      text += pick < kCharacters.size() ? kCharacters[pick] : "ab  x'"[pick - kCharacters.size()];
    }
    texts.push_back(std::move(text));
  }
  texts.emplace_back(
      "Select * from LIB  WHERE  LIB.EMPLEADO = 'E0000001' AND  LIB.N_PRESTAMO = 'P00000001' "
      "ORDER BY LIB.FECHA");
  for (const std::string& text : texts) {
    for (const Dialect* dialect : {&kSqliteDialect, &kPostgresDialect, &plain}) {
      ASSERT_TRUE(same(text, *dialect)) << '[' << text << ']';
    }
  }
}

}  // namespace
}  // namespace duvak::sql
