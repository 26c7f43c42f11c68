/*
 * Turns user text into numbers by trimming blanks and letting the C library convert, with checks
 * before and after the call. Both readers write to value only when they return ok, so what the
 * caller stored there survives a refused text. wholeNumberArgument() has numberProblem() word such
 * a refusal and ends in error().
 */
#include "myutils/conversions.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "myutils/error.h"

namespace myutils {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string trimmed(const std::string& text) {
    std::size_t first = 0, last = text.size();
    while (first < last && isBlank(text[first])) ++first;
    while (last > first && isBlank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

NumberText readWholeNumber(const std::string& text, int& value) {
    const std::string t = trimmed(text);
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (i == t.size()) return NumberText::notANumber;
    // With nothing but digits after the sign, strtoll consumes the whole text, so no end pointer
    // is needed.
    for (std::size_t k = i; k < t.size(); ++k)
        if (!isDigit(t[k])) return NumberText::notANumber;
    errno = 0;
    const long long v = std::strtoll(t.c_str(), nullptr, 10);
    // 2147483648 fits long long and is caught by the INT_MAX test; a number too large even for
    // long long is caught by ERANGE.
    if (errno == ERANGE || v > INT_MAX || v < INT_MIN) return NumberText::outOfRange;
    value = static_cast<int>(v);
    return NumberText::ok;
}

NumberText readDecimalNumber(const std::string& text, double& value) {
    const std::string t = trimmed(text);
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (i == t.size()) return NumberText::notANumber;
    // strtod also reads hexadecimal numbers, which no user of a sampler means to type.
    if (t[i] == '0' && i + 1 < t.size() && (t[i + 1] == 'x' || t[i + 1] == 'X'))
        return NumberText::notANumber;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    // Conversion stops at the first character that does not fit: for 1.5abc end points at the a,
    // and the text is refused.
    if (end == t.c_str() || *end != '\0') return NumberText::notANumber;
    // ERANGE can also report a tiny magnitude such as 1e-400, which is accepted; a typed inf is
    // infinite without ERANGE and passes too.
    if (errno == ERANGE && std::isinf(v)) return NumberText::outOfRange;
    value = v;
    return NumberText::ok;
}

std::string numberProblem(NumberText problem, const std::string& what, const std::string& text, bool whole) {
    const std::string head = what + " \"" + text + "\" ";
    if (problem == NumberText::outOfRange)
        return head + (whole ? "is outside the range of a whole number (" + std::to_string(INT_MIN) + " to " +
                                   std::to_string(INT_MAX) + ")"
                             : std::string("is outside the range of a number (about 1.8e308)"));
    return head + (whole ? "is not a whole number" : "is not a number");
}

int wholeNumberArgument(const std::string& what, const std::string& text) {
    int value = 0;
    const NumberText r = readWholeNumber(text, value);
    if (r != NumberText::ok) error(numberProblem(r, what, text, true));
    return value;
}

}  // namespace myutils
