#include "sampler/setup/memory.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "myutils/error.h"
#include "sampler/output/records.h"

namespace {

// A limit file of the control group: a number of bytes, or "max" (version 2) / a huge number
// (version 1) for none. 0 when there is no limit or no such file.
long long readLimit(const std::string& path) {
    std::ifstream in(path);
    std::string word;
    if (!(in >> word) || word == "max") return 0;
    long long value = 0;
    std::istringstream(word) >> value;
    return value > 0 ? value : 0;
}

// The path of the process's own control group in a hierarchy of /proc/self/cgroup: "0::/path" for
// version 2, "N:memory:/path" for the memory controller of version 1. "/" when not found.
std::string cgroupPath(const std::string& prefix) {
    std::ifstream in("/proc/self/cgroup");
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t at = line.find(prefix);
        if (at != std::string::npos && (at == 0 || line[at - 1] == ':'))
            return line.substr(at + prefix.size());
    }
    return "/";
}

std::string megabytes(long long bytes) {
    std::ostringstream out;
    out << static_cast<double>(bytes) / 1000000.0;
    return out.str();
}

}  // namespace

long long memoryEstimate(long long n, long long L, long long norders, long long niter, bool keepRecords,
                         long long chains) {
    const long long tables =
        16 * (((n - 1) * (L * ((n + 2) / 2 + 1) + 1) + 1) * norders + L * (1830 * n + 3785));
    const long long records = keepRecords ? niter * static_cast<long long>(sizeof(oEvent)) : 0;
    return chains * tables + records;
}

long long memoryAvailable(std::string& source) {
    long long available = 0;
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && pageSize > 0) {
        available = static_cast<long long>(pages) * pageSize;
        source = "physical memory";
    }
    // Inside a container the hierarchy may be mounted at the group itself, so the root files count too.
    const long long limits[] = {
        readLimit("/sys/fs/cgroup" + cgroupPath("0::") + "/memory.max"),
        readLimit("/sys/fs/cgroup/memory.max"),
        readLimit("/sys/fs/cgroup/memory" + cgroupPath("memory:") + "/memory.limit_in_bytes"),
        readLimit("/sys/fs/cgroup/memory/memory.limit_in_bytes")};
    for (long long limit : limits)
        if (limit > 0 && (available == 0 || limit < available)) {
            available = limit;
            source = "the memory limit of the process's control group";
        }
    return available;
}

void checkMemory(long long estimate) {
    std::string source;
    const long long available = memoryAvailable(source);
    if (available > 0 && estimate > available)
        myutils::error("vellaKor::initialize(): the run needs about " + megabytes(estimate) +
                       " Megabytes, more than the " + megabytes(available) + " Megabytes available (" +
                       source + ")");
}
