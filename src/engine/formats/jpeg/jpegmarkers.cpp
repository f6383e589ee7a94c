// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/formats/jpeg/jpegmarkers.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pv {
namespace {

constexpr std::uint8_t kSoi = 0xD8;
constexpr std::uint8_t kEoi = 0xD9;
constexpr std::uint8_t kSos = 0xDA;
constexpr std::uint8_t kTem = 0x01;
constexpr std::uint8_t kRst0 = 0xD0;
constexpr std::uint8_t kRst7 = 0xD7;
constexpr std::uint8_t kApp1 = 0xE1;

// Frame headers: SOF0 to SOF15 but for DHT, JPG and DAC, which share the range.
bool isFrame(std::uint8_t code) {
    return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

bool isRestart(std::uint8_t code) { return code >= kRst0 && code <= kRst7; }

// Markers without a length field.
bool isStandalone(std::uint8_t code) {
    return code == kSoi || code == kEoi || code == kTem || isRestart(code);
}

class Stream {
public:
    explicit Stream(const QByteArray& data)
        : bytes_(reinterpret_cast<const std::uint8_t*>(data.constData())),
          size_(static_cast<std::size_t>(data.size())) {}

    std::size_t size() const { return size_; }
    std::uint8_t at(std::size_t i) const { return bytes_[i]; }
    const std::uint8_t* data() const { return bytes_; }
    bool startsWithSoi() const { return size_ >= 2 && bytes_[0] == 0xFF && bytes_[1] == kSoi; }

    struct Marker {
        std::uint8_t code;
        std::size_t offset;  // of its 0xFF
    };

    // The next marker at or after pos as libjpeg finds it: other bytes skipped, a run of 0xFF
    // fill bytes taken as one, a stuffed zero (0xFF 0x00) not a marker. nullopt at the end.
    std::optional<Marker> nextMarker(std::size_t pos) const {
        while (pos + 1 < size_) {
            if (bytes_[pos] != 0xFF) {
                ++pos;
                continue;
            }
            const std::uint8_t code = bytes_[pos + 1];
            if (code == 0xFF) {
                ++pos;
            } else if (code == 0x00) {
                pos += 2;
            } else {
                return Marker{code, pos};
            }
        }
        return std::nullopt;
    }

    // Where the segment of the marker at m ends, its length field included; nullopt when the
    // data ends first. A length below 2 cannot be followed: reported as 0.
    std::optional<std::size_t> segmentEnd(const Marker& m) const {
        const std::size_t lengthAt = m.offset + 2;
        if (lengthAt + 2 > size_) return std::nullopt;
        const std::size_t length = std::size_t{bytes_[lengthAt]} << 8 | bytes_[lengthAt + 1];
        if (length < 2) return 0;
        if (lengthAt + length > size_) return std::nullopt;
        return lengthAt + length;
    }

    // The first marker after the entropy-coded data that starts at pos, restart markers being
    // part of that data; nullopt when the data ends first.
    std::optional<Marker> markerAfterScan(std::size_t pos) const {
        for (;;) {
            const std::optional<Marker> m = nextMarker(pos);
            if (!m || !isRestart(m->code)) return m;
            pos = m->offset + 2;
        }
    }

private:
    const std::uint8_t* bytes_;
    std::size_t size_;
};

// A TIFF block (EXIF's "II" or "MM" header and what follows), every read bounds-checked.
class Tiff {
public:
    Tiff(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}

    bool readHeader() {
        if (size_ < 8) return false;
        if (bytes_[0] == 'I' && bytes_[1] == 'I')
            little_ = true;
        else if (bytes_[0] == 'M' && bytes_[1] == 'M')
            little_ = false;
        else
            return false;
        return unsigned16(2) == 42;
    }

    bool holds(std::size_t at, std::size_t n) const { return at <= size_ && n <= size_ - at; }

    std::uint16_t unsigned16(std::size_t at) const {
        const unsigned a = bytes_[at], b = bytes_[at + 1];
        return static_cast<std::uint16_t>(little_ ? b << 8 | a : a << 8 | b);
    }
    std::uint32_t unsigned32(std::size_t at) const {
        const std::uint32_t first = unsigned16(at), second = unsigned16(at + 2);
        return little_ ? second << 16 | first : first << 16 | second;
    }
    std::uint8_t byte(std::size_t at) const { return bytes_[at]; }

private:
    const std::uint8_t* bytes_;
    std::size_t size_;
    bool little_ = false;
};

// The value of a single-valued integer entry whose value sits in the entry itself; nullopt for
// any other type or count.
std::optional<std::int64_t> integerEntry(const Tiff& tiff, std::size_t entry) {
    enum : std::uint16_t { Byte = 1, Short = 3, Long = 4, SByte = 6, SShort = 8, SLong = 9 };
    if (tiff.unsigned32(entry + 4) != 1) return std::nullopt;
    const std::size_t value = entry + 8;
    switch (tiff.unsigned16(entry + 2)) {
        case Byte: return tiff.byte(value);
        case SByte: return static_cast<std::int8_t>(tiff.byte(value));
        case Short: return tiff.unsigned16(value);
        case SShort: return static_cast<std::int16_t>(tiff.unsigned16(value));
        case Long: return tiff.unsigned32(value);
        case SLong: return static_cast<std::int32_t>(tiff.unsigned32(value));
        default: return std::nullopt;
    }
}

int tiffOrientation(Tiff tiff) {
    constexpr std::uint16_t kOrientation = 0x0112;
    constexpr std::size_t kEntryBytes = 12;
    if (!tiff.readHeader()) return 0;
    const std::size_t ifd = tiff.unsigned32(4);
    if (!tiff.holds(ifd, 2)) return 0;
    const std::size_t entries = tiff.unsigned16(ifd);
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t entry = ifd + 2 + i * kEntryBytes;
        if (!tiff.holds(entry, kEntryBytes)) return 0;
        if (tiff.unsigned16(entry) != kOrientation) continue;
        // The first entry decides, as it does for other readers.
        const std::optional<std::int64_t> value = integerEntry(tiff, entry);
        return value && *value >= 1 && *value <= 8 ? static_cast<int>(*value) : 0;
    }
    return 0;
}

}  // namespace

bool jpegDataEndsEarly(const QByteArray& data) {
    const Stream s(data);
    if (!s.startsWithSoi()) return false;
    std::size_t pos = 2;
    for (;;) {
        const std::optional<Stream::Marker> m = s.nextMarker(pos);
        if (!m) return true;
        if (m->code == kEoi) return false;
        pos = m->offset + 2;
        if (isStandalone(m->code)) continue;
        const std::optional<std::size_t> end = s.segmentEnd(*m);
        if (!end) return true;
        if (*end == 0) return false;  // a broken length: damaged rather than cut
        pos = *end;
        if (m->code == kSos) {
            const std::optional<Stream::Marker> next = s.markerAfterScan(pos);
            if (!next) return true;
            pos = next->offset;
        }
    }
}

std::optional<QSize> jpegFrameSize(const QByteArray& data) {
    const Stream s(data);
    if (!s.startsWithSoi()) return std::nullopt;
    std::size_t pos = 2;
    for (;;) {
        const std::optional<Stream::Marker> m = s.nextMarker(pos);
        if (!m || m->code == kEoi || m->code == kSos) return std::nullopt;
        pos = m->offset + 2;
        if (isStandalone(m->code)) continue;
        const std::optional<std::size_t> end = s.segmentEnd(*m);
        if (!end || *end == 0) return std::nullopt;
        // Length, precision, height, width.
        if (isFrame(m->code) && *end >= m->offset + 9) {
            const std::size_t at = m->offset + 5;
            return QSize(s.at(at + 2) << 8 | s.at(at + 3), s.at(at) << 8 | s.at(at + 1));
        }
        pos = *end;
    }
}

int jpegExifOrientation(const QByteArray& data) {
    static constexpr char kExifHead[] = {'E', 'x', 'i', 'f', 0, 0};
    const Stream s(data);
    if (!s.startsWithSoi()) return 0;
    std::size_t pos = 2;
    for (;;) {
        const std::optional<Stream::Marker> m = s.nextMarker(pos);
        if (!m || m->code == kEoi || m->code == kSos) return 0;
        pos = m->offset + 2;
        if (isStandalone(m->code)) continue;
        const std::optional<std::size_t> end = s.segmentEnd(*m);
        if (end && *end == 0) return 0;
        // What the data holds of the segment, past its length field.
        const std::size_t from = m->offset + 4;
        const std::size_t to = end ? *end : s.size();
        if (m->code == kApp1 && from <= to && to - from >= sizeof kExifHead &&
            std::memcmp(s.data() + from, kExifHead, sizeof kExifHead) == 0)
            return tiffOrientation(
                Tiff(s.data() + from + sizeof kExifHead, to - from - sizeof kExifHead));
        if (!end) return 0;
        pos = *end;
    }
}

}  // namespace pv
