// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/heap.h"
#include "platform/sanitizers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace pv {
namespace {

constexpr char kTunables[] = "GLIBC_TUNABLES";
constexpr char kSetting[] = "glibc.malloc.hugetlb=1";
// Set for the restarted program: what GLIBC_TUNABLES held before ("-" when it was unset).
constexpr char kEarlier[] = "PENCILVANE_EARLIER_TUNABLES";

bool hugePagesOnRequest() {
    std::ifstream f("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes;
    std::getline(f, modes);
    return modes.find("[madvise]") != std::string::npos ||
           modes.find("[always]") != std::string::npos;
}

// A sanitizer or a debugger has its own view of the process; it stays as it was started.
bool instrumented() {
#if defined(PV_ADDRESS_SANITIZER)
    return true;
#else
    return std::getenv("LD_PRELOAD") != nullptr;
#endif
}

}  // namespace

void restartWithHugePageHeap(char** argv) {
#if defined(__GLIBC__) && defined(__linux__)
    if (const char* earlier = std::getenv(kEarlier)) {
        // The restarted program: the heap setting is in force; give the user's environment back.
        if (std::strcmp(earlier, "-") == 0)
            ::unsetenv(kTunables);
        else
            ::setenv(kTunables, earlier, 1);
        ::unsetenv(kEarlier);
        return;
    }
    if (std::getenv("PENCILVANE_NO_RESTART") || instrumented() || !hugePagesOnRequest()) return;
    const char* tunables = std::getenv(kTunables);
    if (tunables && std::strstr(tunables, "glibc.malloc.hugetlb")) return;  // the user decided
    const std::string value = tunables && *tunables ? std::string(tunables) + ":" + kSetting
                                                    : std::string(kSetting);
    ::setenv(kEarlier, tunables ? tunables : "-", 1);
    ::setenv(kTunables, value.c_str(), 1);
    ::execv("/proc/self/exe", argv);
    // Could not restart: go on as started.
    if (tunables)
        ::setenv(kTunables, tunables, 1);
    else
        ::unsetenv(kTunables);
    ::unsetenv(kEarlier);
#else
    (void)argv;
#endif
}

void keepLargeBlocksForReuse() {
#if defined(__GLIBC__)
    static const bool done = [] {
        constexpr int kLargestHeapBlock = 32 << 20;  // the C library's upper bound
        mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        // A worker's blocks freed in one arena would not serve another's next photo.
        mallopt(M_ARENA_MAX, 1);
        return true;
    }();
    (void)done;
#endif
}

void returnFreeMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace pv
