// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/batch/memoryroom.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <limits>

#include <sys/resource.h>

namespace pv {
namespace {

// A small text file of the kernel's, whole; empty when it cannot be read.
QByteArray readSmallFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.read(1 << 20);
}

std::optional<std::int64_t> number(const QByteArray& text) {
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<std::int64_t>(v) : std::nullopt;
}

// The value of a "Name: 123 kB" line (/proc/meminfo, /proc/self/status), in bytes.
std::optional<std::int64_t> kilobytesField(const QByteArray& text, const QByteArray& name) {
    for (const QByteArray& line : text.split('\n')) {
        if (!line.startsWith(name + ':')) continue;
        QByteArray value = line.mid(name.size() + 1).trimmed();
        if (value.endsWith(" kB")) value.chop(3);
        if (const auto kb = number(value)) return *kb * 1024;
    }
    return std::nullopt;
}

// The value of a "name 123" line (a control group's memory.stat).
std::int64_t statField(const QByteArray& text, const QByteArray& name) {
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() == 2 && parts[0] == name) return number(parts[1]).value_or(0);
    }
    return 0;
}

std::optional<std::int64_t> osSoftLimit(int resource) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
    if (limit.rlim_cur > rlim_t(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return std::int64_t(limit.rlim_cur);
}

void keepLeast(std::optional<std::int64_t>& into, std::int64_t value) {
    if (!into || value < *into) into = value;
}

// One control group hierarchy: its limit file, its usage file and the names of its page cache
// in memory.stat, which the kernel takes back before it refuses memory.
struct GroupFiles {
    const char* limit;
    const char* usage;
    const char* activeFile;
    const char* inactiveFile;
};
constexpr GroupFiles kGroupV2{"memory.max", "memory.current", "active_file", "inactive_file"};
constexpr GroupFiles kGroupV1{"memory.limit_in_bytes", "memory.usage_in_bytes",
                              "total_active_file", "total_inactive_file"};

// The least room under the limits of a group and of every parent below the mount. A group
// that is not below the mount (a container that mounts its own group as the root) is met at
// the root.
void groupRoom(const QString& mount, const QString& groupPath, const GroupFiles& files,
               std::optional<std::int64_t>& room) {
    // cgroup v1 says "no limit" with a page-rounded largest value.
    constexpr std::int64_t kNoLimit = std::int64_t{1} << 60;
    QString path = QDir::cleanPath(QStringLiteral("/") + groupPath);
    for (;;) {
        const QString dir = QDir::cleanPath(mount + path);
        const QByteArray limitText = readSmallFile(dir + u'/' + QLatin1String(files.limit)).trimmed();
        const std::optional<std::int64_t> limit = number(limitText);
        if (limit && *limit < kNoLimit) {
            const std::int64_t used =
                number(readSmallFile(dir + u'/' + QLatin1String(files.usage))).value_or(0);
            const QByteArray stat = readSmallFile(dir + QStringLiteral("/memory.stat"));
            const std::int64_t cache = statField(stat, files.activeFile) +
                                       statField(stat, files.inactiveFile);
            keepLeast(room, *limit - std::max<std::int64_t>(0, used - cache));
        }
        if (path == QLatin1String("/")) break;
        path = QDir::cleanPath(path + QStringLiteral("/.."));
    }
}

}  // namespace

std::optional<std::int64_t> MemoryRoom::least() const {
    std::optional<std::int64_t> l;
    for (const auto& bound : {available, addressSpace, data, group})
        if (bound) keepLeast(l, *bound);
    return l;
}

MemoryRoom readMemoryRoom(const MemorySources& sources) {
    MemoryRoom room;
    room.available =
        kilobytesField(readSmallFile(sources.proc + QStringLiteral("/meminfo")), "MemAvailable");
    const auto softLimit = sources.softLimit ? sources.softLimit : osSoftLimit;
    const QByteArray status = readSmallFile(sources.proc + QStringLiteral("/self/status"));
    if (const auto limit = softLimit(RLIMIT_AS))
        room.addressSpace = *limit - kilobytesField(status, "VmSize").value_or(0);
    if (const auto limit = softLimit(RLIMIT_DATA))
        room.data = *limit - kilobytesField(status, "VmData").value_or(0);
    // "0::/path" for cgroup v2, "N:...memory...:/path" for the v1 memory controller.
    const QByteArray groups = readSmallFile(sources.proc + QStringLiteral("/self/cgroup"));
    for (const QByteArray& line : groups.split('\n')) {
        const qsizetype first = line.indexOf(':');
        const qsizetype second = line.indexOf(':', first + 1);
        if (first < 0 || second < 0) continue;
        const QByteArray controllers = line.mid(first + 1, second - first - 1);
        const QString path = QString::fromUtf8(line.mid(second + 1));
        if (line.left(first) == "0" && controllers.isEmpty())
            groupRoom(sources.cgroupRoot, path, kGroupV2, room.group);
        else if (controllers.split(',').contains("memory"))
            groupRoom(sources.cgroupRoot + QStringLiteral("/memory"), path, kGroupV1, room.group);
    }
    return room;
}

}  // namespace pv
