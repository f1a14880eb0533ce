// Numeric pictures: fixed-width number formats of the host runtime.
//
// A picture "nW" or "nW.D" writes a number right-aligned in W characters with
// D decimals (none when ".D" is absent), rounded as decimal_round does. A
// width written with a leading zero ("n04") fills with zeros instead of
// blanks. A negative value carries a minus sign before its digits (before the
// zeros of a zero-filled picture). A value that does not fit in W characters
// is written as W number signs.
#pragma once

#include <string>
#include <string_view>

namespace duvak {

// The value written with the picture. An unreadable picture gives the empty
// text.
std::string picture_text(double value, std::string_view picture);

// The value written with the picture and read back as a number: the rounding
// the runtime applies when it passes a value through a picture.
double through_picture(double value, std::string_view picture);

}  // namespace duvak
