#ifndef MYUTILS_CONVERSIONS_H
#define MYUTILS_CONVERSIONS_H

#include <string>

namespace myutils {

// Strict text-to-number conversions for settings and command-line arguments. The whole text must
// be the number: blanks (spaces, tabs) may stand before and after it, nothing else may. A value a
// user typed that the program would otherwise misread (1e6 as 1, 2,000 as 2, 0x10 as 0) stops the
// run instead.
enum class NumberText { ok, notANumber, outOfRange };

// A whole number in decimal digits with an optional sign, within the range of int.
NumberText readWholeNumber(const std::string& text, int& value);

// A decimal number in the notation of the C library (digits, an optional point, an optional
// exponent), or one of its words for infinity and NaN ("inf", "infinity", "nan"; a later check of
// the caller decides whether such a value makes sense). Hexadecimal notation is refused; a
// magnitude beyond the largest double is out of range, one below the smallest rounds to zero.
NumberText readDecimalNumber(const std::string& text, double& value);

// What is wrong with a text, for a message: `what` "<text>" is not a whole number / is not a number /
// is outside the range of ... ("what" names the label or argument).
std::string numberProblem(NumberText problem, const std::string& what, const std::string& text, bool whole);

// A whole-number argument of a tool; any other text stops the program with an "ERROR: " message
// naming the argument and its text.
int wholeNumberArgument(const std::string& what, const std::string& text);

}  // namespace myutils

#endif
