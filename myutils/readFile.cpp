/*
 * Reads a whole input into a string through POSIX calls and can drop a leading byte-order mark as
 * a separate step.
 */
#include "myutils/readFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace myutils {

FileRead readWholeFile(const char* path, std::string& content, int& cause) {
    content.clear();
    cause = 0;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        cause = errno;
        return FileRead::cannotOpen;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            // Saved before close, which may change errno; content keeps the bytes read so far.
            cause = errno;
            ::close(fd);
            return FileRead::cannotRead;
        }
        content.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return FileRead::ok;
}

void stripByteOrderMark(std::string& text) {
    // compare clips its range to the text's length, so a shorter text is left unchanged.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
}

}  // namespace myutils
