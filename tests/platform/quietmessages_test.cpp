// SPDX-License-Identifier: GPL-3.0-or-later
// Library chatter is kept off the terminal, and a message that ends the program still reaches it.

#include "platform/quietmessages.h"

#include <QtGlobal>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

#include <unistd.h>

// assert() as a library built with it checks, whatever this build does.
#undef NDEBUG
#include <cassert>

extern "C" [[noreturn]] void __stack_chk_fail();

namespace {

void quietLikeTheCommandLine() {
    ::unsetenv("PENCILVANE_DEBUG");
    pv::quietQtMessages();
    pv::ownErrorStream();
}

[[noreturn]] void throwUncaught() noexcept(false) { throw std::runtime_error("the end of it"); }

// Each ends the process with the reason on standard error, from the C++ runtime, the C library
// (through its stream, and straight to the descriptor) and Qt.
TEST(QuietMessagesDeathTest, AMessageThatEndsTheProgramIsShown) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            quietLikeTheCommandLine();
            std::fputs("libpng warning: chatter\n", stderr);
            try {
                throwUncaught();
            } catch (...) {
                std::terminate();
            }
        },
        "terminate called after throwing an instance of 'std::runtime_error'.*\n.*the end of it");
    EXPECT_DEATH(
        {
            quietLikeTheCommandLine();
            const int pixels = std::atoi("0");
            assert(pixels > 0);
        },
        "Assertion `pixels > 0' failed");
    EXPECT_DEATH(
        {
            quietLikeTheCommandLine();
            __stack_chk_fail();
        },
        "stack smashing detected");
    EXPECT_DEATH(
        {
            quietLikeTheCommandLine();
            qFatal("the picture cannot be drawn");
        },
        "the picture cannot be drawn");
}

// What libraries print on the C library's stream or on std::cerr stays away; the program's
// own lines get through.
TEST(QuietMessagesDeathTest, LibraryChatterIsNotShown) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            quietLikeTheCommandLine();
            std::fputs("libpng error: IDAT: CRC error\n", stderr);
            std::fprintf(stderr, "%s\n", "libde265 chatter");
            std::cerr << "libheif chatter" << std::endl;
            std::clog << "more chatter" << std::endl;
            qWarning("Qt's own chatter");
            std::fputs("our own line\n", pv::ownErrorStream());
            std::fflush(nullptr);
            ::_exit(0);
        },
        ::testing::ExitedWithCode(0), "^our own line\n$");
}

}  // namespace
