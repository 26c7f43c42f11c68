#ifndef MYUTILS_NEARESTLABEL_H
#define MYUTILS_NEARESTLABEL_H

#include <map>
#include <string>

#include "myutils/DataType.h"

namespace myutils {

// The registered label closest to an unknown one in edit distance (insertions, deletions,
// substitutions and swaps of neighbours count one each), when it is close enough to be a likely
// misspelling: at most two edits, and fewer than half the label's length. Empty when none is.
std::string nearestLabel(const std::string& unknown, const std::map<std::string, DATA_TYPE>& known);

// The warning for an unknown label: "<where>unknown setting "<label>" is ignored" and, when one is
// close, "(did you mean <nearest>?)".
void warnUnknownLabel(const std::string& where, const std::string& label,
                      const std::map<std::string, DATA_TYPE>& known);

}  // namespace myutils

#endif
