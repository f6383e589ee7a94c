// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/decode/jpegmarkers.h"

#include <cstddef>
#include <cstdint>

namespace pv {
namespace {

constexpr std::uint8_t kSoi = 0xD8;
constexpr std::uint8_t kEoi = 0xD9;
constexpr std::uint8_t kSos = 0xDA;
constexpr std::uint8_t kTem = 0x01;
constexpr std::uint8_t kRst0 = 0xD0;
constexpr std::uint8_t kRst7 = 0xD7;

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

}  // namespace pv
