// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Memory a worker keeps from file to file. A fresh 50-MB picture buffer for every photo costs
// more in page faults (and in the kernel's locks, with two workers) than decoding it does; kept
// blocks only grow, to the largest picture met, and go back when the run ends.

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace pv {

// One growable block of uninitialised bytes. Large blocks ask for transparent huge pages.
class PixelMemory {
public:
    // Without huge pages, only the 4-KB pages actually written count: for a buffer sized for the
    // worst case of which a small part is used (an encoded JPEG).
    explicit PixelMemory(bool hugePages = true) : hugePages_(hugePages) {}

    // At least `bytes` bytes; the earlier contents are not kept when the block grows.
    std::uint8_t* reserve(std::size_t bytes);
    std::size_t capacity() const { return capacity_; }

private:
    struct Free {
        void operator()(std::uint8_t* p) const;
    };
    std::unique_ptr<std::uint8_t, Free> data_;
    std::size_t capacity_ = 0;
    bool hugePages_ = true;
};

struct WorkMemory {
    QByteArray file;       // a JPEG file's bytes
    PixelMemory source;    // the decoded photo
    PixelMemory reduced;   // the photo reduced to the page size
    PixelMemory gray;      // the filter's result
    PixelMemory upright;   // that result turned upright, for photos stored turned
    PixelMemory encoded{false};  // the JPEG page

    // What the blocks hold between files, as a worker keeps them.
    std::size_t keptBytes() const;
};

}  // namespace pv
