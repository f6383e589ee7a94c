// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// For the programs built for tests with every page stuck in its first step: the page says on
// the program's own standard error that it started, then never ends. A signal, or the window's closing, must
// still end the program at once.

#include "engine/run/page.h"
#include "platform/quietmessages.h"

#include <cstdio>

#include <unistd.h>

#include <chrono>
#include <thread>

namespace pvtest {

inline constexpr char kPageStarted[] = "page started\n";

inline void stickEveryPage() {
    pv::setPageHook([] {
        [[maybe_unused]] const ssize_t n = ::write(::fileno(pv::ownErrorStream()), kPageStarted, sizeof kPageStarted - 1);
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    });
}

}  // namespace pvtest
