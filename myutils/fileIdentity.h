#ifndef MYUTILS_FILEIDENTITY_H
#define MYUTILS_FILEIDENTITY_H

#include <string>

namespace myutils {

// True when both names lead to one existing file (the same device and inode, so links and other
// spellings of a path count), which an output must never overwrite.
bool sameFile(const std::string& a, const std::string& b);

}  // namespace myutils

#endif
