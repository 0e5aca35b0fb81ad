// The two pure text rules of the frequency box: reading the number at the start of a
// frequency text, and writing a stepped value back as text. Free functions with no
// state; any thread may call them.
#pragma once

#include <string>
#include <string_view>

// The number at the start of strText, as a double:
//   white space (space, \t, \n, \v, \f, \r) is skipped; then an optional "+" or "-",
//   digits with at most one "." among them (a "." needs a digit before it or right
//   after it), then optionally an exponent: "e", "E", "d" or "D", an optional sign and
//   at least one digit (a letter without digits is not part of the number).
// Reading stops at the first character that does not fit; the rest is ignored. The
// separator is always ".", whatever the locale; there are no hexadecimal forms and no
// words for infinity or not-a-number. No number at the start reads as 0. The value is
// the correctly rounded double; beyond the double range it is infinite with its sign,
// too small to represent it is 0 with its sign. Never throws.
double ReadFrequencyNumber(std::string_view strText) noexcept;

// dValue written with one decimal: rounded to tenths, halves away from zero, where a
// half is judged on the value's decimal form rounded (halves up) to 17 significant
// digits. "-" for a negative value, no leading zero before the point:
// 1000.1 -> "1000.1", -70 -> "-70.0", 0.5 -> ".5", 0 -> ".0".
// An infinite value, which no step changes, is written as the limit on its side,
// "20000.0" or "10.0", so that the text read next lies within the frequency limits;
// not-a-number (which no text reads as) is written "10.0".
// Throws std::bad_alloc when memory runs out.
std::string FormatSteppedText(double dValue);
