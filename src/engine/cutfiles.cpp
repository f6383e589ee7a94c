// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/cutfiles.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

namespace pv {
namespace {

std::uint32_t le16(const QByteArray& b, int at) {
    return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8;
}
std::uint32_t le32(const QByteArray& b, int at) {
    return le16(b, at) | le16(b, at + 2) << 16;
}

// A GIF ends with its trailer byte ';'; writers may pad after it with zeros or a line end.
bool gifEndsEarly(QIODevice& device) {
    const qint64 size = device.size();
    const qint64 tailLength = std::min<qint64>(size, 16);
    const qint64 at = device.pos();
    if (!device.seek(size - tailLength)) return false;
    const QByteArray tail = device.read(tailLength);
    device.seek(at);
    for (qsizetype i = tail.size() - 1; i >= 0; --i) {
        const char c = tail[i];
        if (c == ';') return false;
        if (c != '\0' && c != '\n' && c != '\r') return true;
    }
    return true;
}

// An uncompressed BMP holds its rows in full after the offset its file header gives.
bool bmpEndsEarly(const QByteArray& head, qint64 size) {
    if (head.size() < 26) return true;
    const std::uint32_t offset = le32(head, 10);
    const std::uint32_t infoSize = le32(head, 14);
    std::int64_t width = 0, height = 0;
    std::uint32_t bits = 0, compression = 0;
    if (infoSize == 12) {  // the old OS/2 header: always uncompressed
        width = le16(head, 18);
        height = le16(head, 20);
        bits = le16(head, 24);
    } else if (infoSize >= 40 && head.size() >= 34) {
        width = static_cast<std::int32_t>(le32(head, 18));
        height = std::abs(static_cast<std::int64_t>(static_cast<std::int32_t>(le32(head, 22))));
        bits = le16(head, 28);
        compression = le32(head, 30);
    } else {
        return false;  // a header we do not know: Qt decides
    }
    constexpr std::uint32_t kRgb = 0, kBitFields = 3, kAlphaBitFields = 6;
    if (compression != kRgb && compression != kBitFields && compression != kAlphaBitFields)
        return false;  // run-length data has no fixed length
    if (width <= 0 || bits == 0 || bits > 64) return false;
    const std::int64_t stride = (width * bits + 31) / 32 * 4;  // at most 2^35 bytes
    // All the rows can need more than 64 bits hold (2^31 rows of 2^35 bytes): compare by dividing.
    const std::int64_t available = size - std::int64_t{offset};
    return available < 0 || available / stride < height;
}

}  // namespace

bool endsBeforeItsPicture(QIODevice& device) {
    const QByteArray head = device.peek(64);
    if (head.startsWith("GIF87a") || head.startsWith("GIF89a")) return gifEndsEarly(device);
    if (head.startsWith("BM")) return bmpEndsEarly(head, device.size());
    return false;
}

}  // namespace pv
