// SPDX-License-Identifier: GPL-3.0-or-later
// The libFuzzer driver of one target (PVFUZZ_TARGET names it): any failed check aborts, so
// libFuzzer keeps the input as a crash.

#include "entries.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

pvfuzz::Entry entry() {
    for (const pvfuzz::Target& t : pvfuzz::kTargets)
        if (std::strcmp(t.name, PVFUZZ_TARGET) == 0) return t.run;
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const pvfuzz::Entry run = entry();
    const std::string wrong = run(data, size);
    if (!wrong.empty()) {
        std::fprintf(stderr, "pvfuzz %s: %s\n", PVFUZZ_TARGET, wrong.c_str());
        std::abort();
    }
    return 0;
}
