#ifndef MYUTILS_READFILE_H
#define MYUTILS_READFILE_H

#include <string>

namespace myutils {

// A whole input file read at once, with the system's reason at hand when that fails. One read
// serves a FIFO or a pipe (/dev/stdin) as well as a file, where opening a second time would wait
// for another writer or find nothing.
enum class FileRead { ok, cannotOpen, cannotRead };
FileRead readWholeFile(const char* path, std::string& content, int& cause);

// Drops a UTF-8 byte-order mark from the start of a text, which some editors write.
void stripByteOrderMark(std::string& text);

}  // namespace myutils

#endif
