#ifndef MYUTILS_CONVERSIONS_H
#define MYUTILS_CONVERSIONS_H

#include <string>

namespace myutils {

// Lenient text-to-number conversions for settings read as text. Leading white space, an optional sign
// and the longest numeric prefix are read; text that does not begin with a number gives 0.

// Like atoi, but a value beyond the range of int is clamped to INT_MIN or INT_MAX instead of being
// undefined.
int textToInt(const std::string& text);

// Like atof (including "inf" and "nan" spellings); a value beyond the range of double gives
// +-HUGE_VAL.
double textToDouble(const std::string& text);

}  // namespace myutils

#endif
