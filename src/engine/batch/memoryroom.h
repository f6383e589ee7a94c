// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How much memory a run may still take, read from the system's bounds.

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace pv {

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
