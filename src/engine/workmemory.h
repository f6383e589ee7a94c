// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Memory a worker keeps from file to file. A fresh 50-MB picture buffer for every photo costs
// more in page faults (and in the kernel's locks, with two workers) than decoding it does; kept
// blocks only grow, to the largest picture met, and go back when the run ends.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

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

// The decoder's own large blocks (a progressive JPEG's coefficients: 40 MB for 13 MP, zeroed
// every time) come from malloc. By default each is mapped afresh and unmapped when freed, so
// every photo pays its page faults again. This keeps such blocks in the heap for reuse (the C
// library's mmap and trim thresholds at their maximum, one arena for all threads); called once,
// before the workers start.
void keepLargeBlocksForReuse();

// Gives the heap's free memory back to the system: a run has ended.
void returnFreeMemory();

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

// The memory a run may still take, in bytes, as each bound sees it; empty where a bound is not
// set or cannot be read.
struct MemoryRoom {
    std::optional<std::int64_t> available;     // MemAvailable: free without swapping
    std::optional<std::int64_t> addressSpace;  // the RLIMIT_AS limit (ulimit -v) less VmSize
    std::optional<std::int64_t> data;          // the RLIMIT_DATA limit (ulimit -d) less VmData
    std::optional<std::int64_t> group;         // a control group's limit less what it uses
                                               // (its page cache aside), its parents' too

    // The tightest of them; empty when none is known.
    std::optional<std::int64_t> least() const;
};

// Where the room is read from. A test points them at files and limits of its own.
struct MemorySources {
    QString proc = QStringLiteral("/proc");            // meminfo, self/status, self/cgroup
    QString cgroupRoot = QStringLiteral("/sys/fs/cgroup");
    // The soft limit of a resource (RLIMIT_AS, RLIMIT_DATA); empty when unlimited. By default
    // the process's own.
    std::function<std::optional<std::int64_t>(int resource)> softLimit;
};

MemoryRoom readMemoryRoom(const MemorySources& sources = {});

}  // namespace pv
