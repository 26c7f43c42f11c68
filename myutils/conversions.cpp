#include "myutils/conversions.h"

#include <climits>
#include <cstdlib>

namespace myutils {

int textToInt(const std::string& text) {
    // strtol saturates at LONG_MIN/LONG_MAX where atoi would be undefined; the result is then brought
    // into the range of int.
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

double textToDouble(const std::string& text) {
    return std::strtod(text.c_str(), nullptr);
}

}  // namespace myutils
