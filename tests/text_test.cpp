/*
 * Pins down how the text holders and helpers treat blanks, length limits, letter case and bytes
 * beyond ASCII, by comparing results with literal values. The two fixed-size holders are
 * reassigned in place, so their tests also show that nothing of a longer earlier value stays
 * behind. The remaining helpers are tried on plain strings, mostly in pairs that sit on either
 * side of a rule. No test shares state with another, so they can run in any order.
 */
#include "support/text.hpp"

#include <gtest/gtest.h>

namespace duvak {
namespace {

TEST(FixedText, CutsAndBlankFills) {
  FixedText<4> code("C");
  EXPECT_EQ(code.view(), "C   ");
  code = "ABCDEF";
  EXPECT_EQ(code.view(), "ABCD");
  code = "";
  EXPECT_EQ(code.view(), "    ");
  FixedText<1500> line(std::string(1600, 'x'));
  EXPECT_EQ(line.view(), std::string(1500, 'x'));
}

TEST(CText, KeepsCapacityLessOneAndStopsAtNul) {
  CText<5> text("abcdef");
  EXPECT_EQ(text.view(), "abcd");
  EXPECT_EQ(text.size(), 4u);
  // The length 5 is given because a string_view built from the literal alone would already end at
  // the NUL, and the stop inside CText would go untested.
  text = std::string_view("ab\0cd", 5);
  EXPECT_EQ(text.view(), "ab");
  text = "";
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(std::string_view(text.c_str()), "");
}

TEST(TextCompare, BlankPadded) {
  EXPECT_EQ(compare_padded("", "   "), 0);
  EXPECT_EQ(compare_padded("A", "A  "), 0);
  EXPECT_LT(compare_padded("A", "B"), 0);
  EXPECT_GT(compare_padded("\xe9", "z"), 0);  // unsigned: letters beyond ASCII sort after
  EXPECT_TRUE(is_blank(""));
  EXPECT_TRUE(is_blank("    "));
  EXPECT_FALSE(is_blank(" K"));
  EXPECT_TRUE(is_blank("\t"));  // below a blank, so not greater than the empty text
}

TEST(TextCodes, TrimmedAndUpperCasedOrAsStored) {
  EXPECT_TRUE(is_code("s", "S"));
  EXPECT_TRUE(is_code("S   ", "S"));
  EXPECT_FALSE(is_code(" S", "S"));
  EXPECT_FALSE(is_code("SI", "S"));
  EXPECT_TRUE(is_code("moneda  ", "Moneda"));
  EXPECT_TRUE(is_code_as_stored("J  ", "J"));
  EXPECT_FALSE(is_code_as_stored("j", "J"));
  EXPECT_EQ(trim_right("  a b  "), "  a b");
  EXPECT_EQ(trim_right("   "), "");
  EXPECT_EQ(upper("abc\xe9z"), "ABC\xe9Z");
}

TEST(TextHelpers, TrimCompareJoinQuote) {
  struct TrimCase {
    std::string_view text, characters, trimmed;
  };
  for (const TrimCase& c :
       {TrimCase{"  a b  ", " ", "a b"}, TrimCase{"   ", " ", ""}, TrimCase{"", " ", ""},
        TrimCase{"\t 12\r\n", " \t\r\n", "12"}, TrimCase{"\t 12 ", " ", "\t 12"}}) {
    EXPECT_EQ(trim(c.text, c.characters), c.trimmed) << '"' << c.text << '"';
  }
  EXPECT_EQ(trim(" x "), "x");

  EXPECT_TRUE(equal_ignoring_case("tab_n", "TAB_N"));
  EXPECT_TRUE(equal_ignoring_case("", ""));
  EXPECT_FALSE(equal_ignoring_case("MSP", "MSP "));
  EXPECT_FALSE(equal_ignoring_case("\xe9", "\xc9"));  // letters beyond a to z stay as they are
  // These two characters differ by 0x20, just as "A" and "a" do, so folding case by that bit
  // without checking for a letter would make them equal.
  EXPECT_FALSE(equal_ignoring_case("[", "{"));

  EXPECT_EQ(joined({}), "");
  EXPECT_EQ(joined({"2024-01"}), "2024-01");
  EXPECT_EQ(joined({"a", "", "c"}), "a, , c");
  EXPECT_EQ(joined({"a", "b"}, "\n"), "a\nb");

  EXPECT_EQ(single_quoted(""), "''");
  EXPECT_EQ(single_quoted("it's"), "'it's'");  // shown, not escaped
}

}  // namespace
}  // namespace duvak
