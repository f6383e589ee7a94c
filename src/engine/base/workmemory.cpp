// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/base/workmemory.h"

#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace pv {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

std::size_t WorkMemory::keptBytes() const {
    return std::size_t(std::max<qsizetype>(0, file.capacity())) + source.capacity() +
           reduced.capacity() + gray.capacity() + upright.capacity() + encoded.capacity();
}

void PixelMemory::Free::operator()(std::uint8_t* p) const { std::free(p); }

std::uint8_t* PixelMemory::reserve(std::size_t bytes) {
    if (bytes <= capacity_ && data_) return data_.get();
    data_.reset();
    capacity_ = 0;
    // Blocks of several huge pages are aligned to them, so the kernel can back them that way:
    // filled 4 KB at a time, a 13-MP picture costs more in page faults than its decode.
    const bool huge = hugePages_ && bytes >= 4 * kHugePage;
    const std::size_t alignment = huge ? kHugePage : 64;
    const std::size_t rounded = (std::max<std::size_t>(bytes, 1) + alignment - 1) / alignment * alignment;
    void* p = std::aligned_alloc(alignment, rounded);
    if (!p) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (huge) ::madvise(p, rounded, MADV_HUGEPAGE);  // only advice: ignored where unsupported
#endif
    data_.reset(static_cast<std::uint8_t*>(p));
    capacity_ = rounded;
    return data_.get();
}

}  // namespace pv
