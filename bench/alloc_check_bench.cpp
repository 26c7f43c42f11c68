// Checks that the iteration loop allocates nothing: the global operator new of this program counts
// its calls, and the count must not move while the sampler proposes moves of every type (indels
// included) on one and on several threads, in exact and in fast mode, without and with the variable
// rate model. Start-up is left out; it allocates everything once.
// Prints one line per setting and exits with status 1 when any allocation was seen.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

#include "myutils/Random.h"
#include "sampler/vellaKor.h"

namespace {

std::atomic<long long> allocations{0};

}  // namespace

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size > 0 ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size > 0 ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return operator new(size, std::nothrow);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

// Twelve sequences of 40 codons, variation and two gaps.
std::string alignment() {
    const char* codons[] = {"ATG", "AAA", "CCC", "GGG", "TTT", "CAA", "CGA", "TCA", "GGA", "GAT"};
    std::string out;
    for (int s = 0; s < 12; s++) {
        out += ">s" + std::to_string(s) + "\n";
        for (int l = 0; l < 40; l++) {
            int c = l % 10;
            if ((s * 7 + l * 3) % 11 == 0) c = (c + s) % 10;
            out += (s == 3 && l == 17) || (s == 8 && l == 30) ? "---" : codons[c];
        }
        out += "\n";
    }
    return out;
}

// With `hyper`, the boundary probabilities are sampled under their hyperpriors too; with `rates`, the
// variable rate model is on.
long long countDuringMoves(const std::string& dir, int threads, bool fast, bool hyper, bool rates,
                           long long& startup) {
    const std::string fasta = dir + "/a.fasta", ini = dir + "/run.ini";
    std::ofstream(fasta) << alignment();
    std::ofstream(ini)
        << "FASTA = " << fasta << "\noutfile = " << dir << "/out" << threads << (fast ? "f" : "")
        << (hyper ? "h" : "") << (rates ? "r" : "")
        << ".txt\nthinning = 1\nniter = 10\nnorders = 3\nseed = -3\n"
           "OMEGA_MODEL = variable\nRHO_MODEL = variable\noblock = 5\nrblock = 5\n"
           "muPrior = exponential\nmuParam = 1\nkappaPrior = exponential\nkappaParam = 1\n"
           "omegaPrior = exponential\nomegaParam = 1\nrhoPrior = exponential\nrhoParam = 0.5\n"
           "indelPrior = exponential\nindelParam = 1\nCHANGE_OBLOCK = 1\nEXTEND_OBLOCK = 1\n"
           "SPLITMERGE_OBLOCK = 1\nCHANGE_MU = 1\nCHANGE_KAPPA = 1\nCHANGE_RBLOCK = 1\n"
           "EXTEND_RBLOCK = 1\nSPLITMERGE_RBLOCK = 1\nCHANGE_INDEL = 1\nCHANGE_ORDER = 1\n"
           "coutput = false\n"
        << (hyper ? "oblockPrior = beta\noblockParam = 1,4\nrblockPrior = beta\nrblockParam = 1,4\n"
                    "CHANGE_OBLOCKPRIOR = 0.5\nCHANGE_RBLOCKPRIOR = 0.5\n"
                  : "")
        << (rates ? "MU_MODEL = variable\nCHANGE_RATE = 1\n" : "");
    const std::string count = std::to_string(threads);
    const char* argv[] = {ini.c_str(), "-threads", count.c_str(), "-fast", fast ? "true" : "false"};
    myutils::Random ran(-1);
    vellaKor vk;
    // Every pass through the workers when there are any.
    vk.engine.passSupport.parallelCells = vk.engine.passSupport.parallelFastCells = 0;
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return -1;
    const long long atStart = allocations.load();
    vk.initialize(5, argv, ini.c_str(), ran);
    startup = allocations.load() - atStart;
    for (vk.iter = 0; vk.iter < 20; vk.iter++) vk.propose();  // warm-up
    const long long before = allocations.load();
    for (vk.iter = 0; vk.iter < 2000; vk.iter++) vk.propose();
    const long long seen = allocations.load() - before;
    std::fflush(stdout);
    return seen;
}

}  // namespace

int main() {
    char dir[] = "/tmp/alloc_checkXXXXXX";
    if (mkdtemp(dir) == nullptr) return 2;
    int status = 0;
    for (int model : {0, 1, 2})  // plain, block hyperpriors, variable rates
        for (bool fast : {false, true})
            for (int threads : {1, 3}) {
                const bool hyper = model == 1, rates = model == 2;
                if (hyper && threads > 1) continue;
                long long startup = 0;
                const long long seen = countDuringMoves(dir, threads, fast, hyper, rates, startup);
                std::fprintf(stderr,
                             "alloc_check: %lld allocations in 2000 iterations on %d thread%s%s%s (start-up: "
                             "%lld)\n",
                             seen, threads, threads > 1 ? "s" : "", fast ? ", fast mode" : "",
                             hyper ? ", block hyperpriors" : rates ? ", variable rates" : "", startup);
                if (seen != 0) status = 1;
            }
    std::string cleanup = std::string("rm -rf ") + dir;
    if (std::system(cleanup.c_str()) != 0) std::fprintf(stderr, "alloc_check: could not remove %s\n", dir);
    return status;
}
