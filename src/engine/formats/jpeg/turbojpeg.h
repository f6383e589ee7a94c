// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TurboJPEG's handles and buffers, each freed by its own call when it goes out of scope.

#include <turbojpeg.h>

#include <memory>

namespace pv {

struct TjDestroy {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjDestroy>;

struct TjFree {
    void operator()(unsigned char* buffer) const { tjFree(buffer); }
};
using TjBuffer = std::unique_ptr<unsigned char, TjFree>;

}  // namespace pv
