/*
 * Checks how numbers are written through a picture such as n15.8 and what value is left after
 * reading that text back.
 */
#include "support/picture.hpp"

#include <gtest/gtest.h>

namespace duvak {
namespace {

// A value too wide gives # across the whole width, and an unusable picture gives empty text. The
// double nearest 1.005 lies just below it, yet 1.01 is expected, so rounding must follow the
// decimal value.
TEST(Picture, WritesNumbersInTheirWidth) {
  const struct {
    double value;
    const char* picture;
    const char* text;
  } cases[] = {
      {2024, "n04", "2024"},
      {3, "n02", "03"},
      {3, "n04", "0003"},
      {12, "n02", "12"},
      {12345, "n04", "####"},
      {-3, "n04", "-003"},
      {3.6, "n02", "04"},
      {0.009863013698630137, "n15.8", "     0.00986301"},
      {0.02, "n15.8", "     0.02000000"},
      {-0.5, "n15.8", "    -0.50000000"},
      {1.005, "n6.2", "  1.01"},
      {7, "n3", "  7"},
      {1e20, "n15.8", "###############"},
      {1, "x3", ""},
      {1, "n", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(picture_text(c.value, c.picture), c.text) << c.value << " " << c.picture;
  }
}

TEST(Picture, ReadingBackRounds) {
  EXPECT_EQ(through_picture(0.009863013698630137, "n15.8"), 0.00986301);
  // 720 / 36000 is 0.02, which eight decimals hold exactly.
  EXPECT_EQ(through_picture(24.0 * 30 / 36000, "n15.8"), 0.02);
  EXPECT_EQ(through_picture(202403, "n04"), 0);  // does not fit
}

}  // namespace
}  // namespace duvak
