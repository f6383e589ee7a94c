// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/formats/pagemark/pagemark.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/base/uniquefd.h"
#include "platform/names.h"

namespace pv {
namespace {

// Our marks and headers sit in the first few hundred bytes, so a walk over thousands of earlier
// pages reads little more than what their digests cover; headers running past this are no page
// of ours.
constexpr std::size_t kHeadBytes = 4096;

QByteArray readHead(int fd) {
    QByteArray head(qsizetype(kHeadBytes), Qt::Uninitialized);
    std::size_t got = 0;
    while (got < kHeadBytes) {
        const ssize_t n = ::pread(fd, head.data() + got, kHeadBytes - got, off_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += std::size_t(n);
    }
    head.resize(qsizetype(got));
    return head;
}

unsigned byteAt(QByteArrayView b, qsizetype at) { return static_cast<unsigned char>(b[at]); }

unsigned be16(QByteArrayView b, qsizetype at) { return byteAt(b, at) << 8 | byteAt(b, at + 1); }

quint32 be32(QByteArrayView b, qsizetype at) { return quint32(be16(b, at)) << 16 | be16(b, at + 2); }

// "<crc32 in 8 hex digits> <size>": what a digest record holds after its key.
QByteArray digestText(const PageDigest& digest) {
    return QByteArray::number(digest.crc, 16).rightJustified(8, '0') + ' ' +
           QByteArray::number(digest.size);
}

// Whether the file's bytes, but the record's own at [recordAt, recordAt + recordLength), are
// those the record's text describes. The size comes first, so a file of another size is not
// read at all.
bool digestHolds(int fd, qsizetype recordAt, qsizetype recordLength, QByteArrayView text) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_size < off_t(recordAt) + off_t(recordLength)) return false;
    const quint64 size = quint64(st.st_size) - quint64(recordLength);
    if (!text.endsWith(QByteArray(' ' + QByteArray::number(size)))) return false;
    const quint64 recordEnd = quint64(recordAt) + quint64(recordLength);
    PageDigest digest;
    QByteArray buffer(qsizetype(1) << 18, Qt::Uninitialized);
    quint64 at = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer.data(), std::size_t(buffer.size()), off_t(at));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        const quint64 end = at + quint64(n);
        // The parts of [at, end) before and after the record.
        if (at < quint64(recordAt))
            digest.add(QByteArrayView(buffer.constData(), qsizetype(std::min(end, quint64(recordAt)) - at)));
        if (end > recordEnd) {
            const quint64 from = std::max(at, recordEnd);
            digest.add(QByteArrayView(buffer.constData() + (from - at), qsizetype(end - from)));
        }
        at = end;
    }
    return digest.size == size && text == digestText(digest);
}

// What a JPEG's or PNG's headers say about it, from the head of the file.
struct PageHead {
    bool complete = false;  // every header read, up to the picture data
    bool gray = false;      // one channel, as every page of ours
    bool marked = false;
    bool outline = false;
    bool onlyOurs = true;   // nothing a page of ours never held (EXIF, ICC, other texts)
    qsizetype recordAt = -1;  // the digest record, its length, and its text after the key
    qsizetype recordLength = 0;
    QByteArrayView record;

    // A page of ours: marked, with its digest matching; or from before the digest, in the
    // shape of the pages made then.
    bool isOurs(int fd) const {
        if (recordAt >= 0) return marked && digestHolds(fd, recordAt, recordLength, record);
        return complete && gray && onlyOurs && (marked || !outline);
    }

    // A text the file holds (a JPEG comment, a PNG text's key and value), in a piece of
    // `length` bytes at `at`: one of ours, or anything else.
    void readText(QByteArrayView text, QByteArrayView mark, QByteArrayView outlineMark,
                  QByteArrayView recordKey, qsizetype at, qsizetype length) {
        if (text == mark) {
            marked = true;
        } else if (text == outlineMark) {
            outline = true;
        } else if (text.startsWith(recordKey) && recordAt < 0) {
            recordAt = at;
            recordLength = length;
            record = text.sliced(recordKey.size());
        } else {
            onlyOurs = false;
        }
    }
};

// Frame headers: SOF0 to SOF15 but for DHT, JPG and DAC, which share the range.
bool isJpegFrame(unsigned code) {
    return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

// Walks a JPEG's segments up to the scan.
PageHead scanJpeg(const QByteArray& b) {
    static const QByteArray recordKey = QByteArray(kPageDigestKey) + ' ';
    PageHead head;
    qsizetype at = 2;
    while (at + 2 <= b.size()) {
        if (byteAt(b, at) != 0xFF) return head;  // no marker where one must be
        const unsigned marker = byteAt(b, at + 1);
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xDA) {  // the scan: no more headers
            head.complete = true;
            return head;
        }
        // The end, or a marker without a length before any scan: not a picture of ours.
        if (marker == 0xD8 || marker == 0xD9 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            return head;
        if (at + 4 > b.size()) return head;
        const qsizetype length = be16(b, at + 2);
        // A broken length, or a segment cut short or running past the head.
        if (length < 2 || at + 2 + length > b.size()) return head;
        const QByteArrayView body(b.constData() + at + 4, length - 2);
        if (marker == 0xFE) {
            head.readText(body, kPageMark, kOutlinePageMark, recordKey, at, 2 + length);
        } else if (marker == 0xE0) {
            if (!body.startsWith(QByteArrayView("JFIF\0", 5))) head.onlyOurs = false;
        } else if (isJpegFrame(marker)) {
            head.gray = body.size() >= 6 && byteAt(body, 5) == 1;
        } else if (marker != 0xDB && marker != 0xC4 && marker != 0xDD) {
            head.onlyOurs = false;  // any other application segment, EXIF and ICC among them
        }
        at += 2 + length;
    }
    return head;
}

// Walks a PNG's chunks up to the picture data.
PageHead scanPng(const QByteArray& b) {
    static const QByteArray mark = QByteArray("Software") + '\0' + kPageMark;
    static const QByteArray outline = QByteArray(kOutlinePngKey) + '\0' + kOutlinePageMark;
    static const QByteArray recordKey = QByteArray(kPageDigestKey) + '\0';
    PageHead head;
    qsizetype at = 8;
    while (at + 8 <= b.size()) {
        const quint32 length = be32(b, at);
        const QByteArrayView type(b.constData() + at + 4, 4);
        if (type == "IDAT") {
            head.complete = true;
            return head;
        }
        // Length, type, data and CRC: a chunk cut short or running past the head ends the walk.
        if (length > quint32(b.size()) || at + 12 + qsizetype(length) > b.size()) return head;
        const QByteArrayView body(b.constData() + at + 8, qsizetype(length));
        if (type == "IHDR") {
            head.gray = length >= 13 && byteAt(body, 9) == 0;  // colour type 0: gray
        } else if (type == "tEXt") {
            head.readText(body, mark, outline, recordKey, at, 12 + qsizetype(length));
        } else if (type != "pHYs") {
            head.onlyOurs = false;  // other texts, ICC, EXIF, anything the encoder never wrote
        }
        at += 12 + qsizetype(length);
    }
    return head;
}

// The file's bytes from its start, a piece at a time, for a check that never needs them all.
class FileBytes {
public:
    explicit FileBytes(int fd) : fd_(fd) {}

    int peek() {
        if (at_ == buffer_.size() && !fill()) return -1;
        return static_cast<unsigned char>(buffer_[at_]);
    }
    int get() {
        const int c = peek();
        if (c >= 0) ++at_;
        return c;
    }
    bool take(QByteArrayView literal) {
        for (const char c : literal)
            if (get() != static_cast<unsigned char>(c)) return false;
        return true;
    }
    // At the end of the file, all of it read.
    bool atEnd() { return peek() < 0 && !failed_; }

private:
    bool fill() {
        buffer_.resize(qsizetype(1) << 16);
        for (;;) {
            const ssize_t n = ::pread(fd_, buffer_.data(), std::size_t(buffer_.size()), offset_);
            if (n < 0 && errno == EINTR) continue;
            failed_ = n < 0;
            buffer_.resize(n > 0 ? qsizetype(n) : 0);
            at_ = 0;
            offset_ += n > 0 ? off_t(n) : 0;
            return n > 0;
        }
    }

    int fd_;
    QByteArray buffer_;
    qsizetype at_ = 0;
    off_t offset_ = 0;
    bool failed_ = false;
};

// An SVG page as this program wrote it before its pages carried a digest, byte for byte: its
// size, then the filled shapes and the stroked lines, each at most once, in whole numbers. Any
// editor's touch but the change of a number shows.
bool isEarlierSvgPage(int fd) {
    FileBytes in(fd);
    auto number = [&in] {
        int digits = 0;
        while (in.peek() >= '0' && in.peek() <= '9' && digits <= 10) {
            in.get();
            ++digits;
        }
        return digits > 0 && digits <= 10;
    };
    auto pathData = [&in] {
        for (int c = in.peek(); c > 0 && std::strchr("MLCZ0123456789 -\n", c); c = in.peek()) in.get();
        return in.take("\"/>\n<");
    };
    if (!in.take(kSvgPageHead) || !in.take("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"") ||
        !number() || !in.take("px\" height=\"") || !number() || !in.take("px\" viewBox=\"0 0 ") ||
        !number() || !in.take(" ") || !number() || !in.take("\">\n<"))
        return false;
    if (in.peek() == 'p') {
        if (!in.take("path fill=\"")) return false;
        if (in.peek() == '#') {
            if (!in.take("#000\" fill-rule=\"nonzero\" transform=\"scale(0.5)\" d=\"") || !pathData())
                return false;
            if (in.peek() == 'p' && !in.take("path fill=\"")) return false;
        }
        if (in.peek() == 'n' &&
            (!in.take("none\" stroke=\"#000\" stroke-width=\"") || !number() ||
             !in.take("\" stroke-linecap=\"round\" stroke-linejoin=\"round\" transform=\"scale(0.5)\" d=\"") ||
             !pathData()))
            return false;
    }
    return in.take("/svg>\n") && in.atEnd();
}

bool isSvgPageOfOurs(int fd, const QByteArray& head) {
    static const QByteArray recordStart = "<!-- " + QByteArray(kPageDigestKey) + ' ';
    const qsizetype at = qsizetype(sizeof kSvgPageHead) - 1;
    if (!QByteArrayView(head).sliced(at).startsWith(recordStart)) return isEarlierSvgPage(fd);
    const qsizetype end = head.indexOf('\n', at);
    if (end < 0) return false;
    const QByteArrayView line = QByteArrayView(head).sliced(at, end - at);
    if (line.size() < recordStart.size() + 4 || !line.endsWith(" -->")) return false;
    const QByteArrayView text = line.sliced(recordStart.size(), line.size() - recordStart.size() - 4);
    return digestHolds(fd, at, line.size() + 1, text);
}

bool isJpeg(const QByteArray& head) { return head.startsWith("\xFF\xD8\xFF"); }
bool isPng(const QByteArray& head) { return head.startsWith("\x89PNG\r\n\x1A\n"); }

}  // namespace

void PageDigest::add(QByteArrayView bytes) {
    if (bytes.isEmpty()) return;  // zlib answers a null buffer with a fresh start
    crc = quint32(::crc32_z(crc, reinterpret_cast<const Bytef*>(bytes.data()), std::size_t(bytes.size())));
    size += quint64(bytes.size());
}

PageDigest pageDigest(std::initializer_list<QByteArrayView> pieces) {
    PageDigest digest;
    for (const QByteArrayView piece : pieces) digest.add(piece);
    return digest;
}

OwnFile ownFileKind(int fd) {
    const QByteArray head = readHead(fd);
    if (isJpeg(head)) return scanJpeg(head).isOurs(fd) ? OwnFile::Page : OwnFile::None;
    if (isPng(head)) return scanPng(head).isOurs(fd) ? OwnFile::Page : OwnFile::None;
    if (head.startsWith(kSvgPageHead)) return isSvgPageOfOurs(fd, head) ? OwnFile::Page : OwnFile::None;
    // Every book names its creator in the Info object written right after its header.
    if (head.startsWith("%PDF-") && head.left(1024).contains("/Creator (Pencilvane)"))
        return OwnFile::Book;
    return OwnFile::None;
}

OwnFile ownFileKind(const QString& path) {
    const std::optional<QByteArray> native = nativePath(path);
    if (path.isEmpty() || !native) return OwnFile::None;
    const UniqueFd fd(::open(native->constData(),
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st;
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return OwnFile::None;
    return ownFileKind(fd.get());
}

qsizetype pageMarkOffset(const unsigned char* jpeg, std::size_t size) {
    // After the JFIF header, which must come first; else straight after the start marker.
    if (size >= 6 && jpeg[2] == 0xFF && jpeg[3] == 0xE0) {
        const std::size_t end = 4 + (std::size_t(jpeg[4]) << 8 | jpeg[5]);
        if (end <= size) return qsizetype(end);
    }
    return 2;
}

namespace {
QByteArray jpegComment(const QByteArray& text) {
    const qsizetype length = text.size() + 2;
    QByteArray segment("\xFF\xFE", 2);
    segment += char(length >> 8);
    segment += char(length & 0xFF);
    segment += text;
    return segment;
}
}  // namespace

QByteArray jpegPageMarkSegment() { return jpegComment(kPageMark); }

QByteArray jpegOutlineMarkSegment() { return jpegComment(kOutlinePageMark); }

QByteArray jpegDigestSegment(const PageDigest& digest) {
    return jpegComment(QByteArray(kPageDigestKey) + ' ' + digestText(digest));
}

qsizetype pngDigestOffset(QByteArrayView png) {
    qsizetype at = 8;
    while (at + 8 <= png.size()) {
        if (QByteArrayView(png.data() + at + 4, 4) == "IDAT") return at;
        const quint32 length = be32(png, at);
        if (qint64(length) > png.size() - at - 12) break;
        at += 12 + qsizetype(length);
    }
    return -1;
}

QByteArray pngDigestChunk(const PageDigest& digest) {
    const QByteArray data = QByteArray(kPageDigestKey) + '\0' + digestText(digest);
    QByteArray chunk;
    for (int shift = 24; shift >= 0; shift -= 8) chunk += char(quint32(data.size()) >> shift & 0xFF);
    chunk += "tEXt" + data;
    const quint32 crc = quint32(::crc32_z(0, reinterpret_cast<const Bytef*>(chunk.constData() + 4),
                                          std::size_t(chunk.size() - 4)));
    for (int shift = 24; shift >= 0; shift -= 8) chunk += char(crc >> shift & 0xFF);
    return chunk;
}

QByteArray svgDigestLine(const PageDigest& digest) {
    return "<!-- " + QByteArray(kPageDigestKey) + ' ' + digestText(digest) + " -->\n";
}

bool isOutlinePage(int fd) {
    const QByteArray head = readHead(fd);
    if (isJpeg(head)) return scanJpeg(head).outline;
    if (isPng(head)) return scanPng(head).outline;
    return false;
}

QString refuseAllButOurPage(int fd) {
    return ownFileKind(fd) == OwnFile::Page ? QString()
                                            : QStringLiteral("a file that is not a page is in the way");
}

QString refuseAllButOurBook(int fd) {
    return ownFileKind(fd) == OwnFile::Book ? QString()
                                            : QStringLiteral("a file that is not a book of ours is in the way");
}

}  // namespace pv
