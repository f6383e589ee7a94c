// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/output/pagemark.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <cerrno>
#include <cstring>

#include "engine/base/uniquefd.h"
#include "platform/names.h"

namespace pv {
namespace {

// Our marks and headers sit in the first few hundred bytes, so a walk over thousands of earlier
// pages reads little; a photo's EXIF may push a gray JPEG's frame header further, and such a
// file is not ours to replace anyway.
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

unsigned be16(const QByteArray& b, qsizetype at) {
    return unsigned(static_cast<unsigned char>(b[at])) << 8 | static_cast<unsigned char>(b[at + 1]);
}

quint32 be32(const QByteArray& b, qsizetype at) {
    return quint32(be16(b, at)) << 16 | be16(b, at + 2);
}

// What a page's headers say: whether they hold the text looked for, and whether the picture is
// gray (one component), which every page written before the mark was.
struct HeadScan {
    bool found = false;
    bool gray = false;
};

// Walks a JPEG's segments up to the scan, looking for a comment segment holding exactly `comment`.
HeadScan scanJpeg(const QByteArray& b, QByteArrayView comment) {
    HeadScan scan;
    qsizetype at = 2;
    while (at + 4 <= b.size()) {
        if (static_cast<unsigned char>(b[at]) != 0xFF) return {};
        const unsigned marker = static_cast<unsigned char>(b[at + 1]);
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) break;  // scan or end: no more headers
        const qsizetype length = be16(b, at + 2);
        if (length < 2) return {};
        const qsizetype body = at + 4, bodySize = length - 2;
        if (marker == 0xFE && body + bodySize <= b.size() &&
            QByteArrayView(b.constData() + body, bodySize) == comment)
            return {true, scan.gray};
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 &&
                           marker != 0xC8 && marker != 0xCC;
        if (frame && body + 6 <= b.size()) scan.gray = static_cast<unsigned char>(b[body + 5]) == 1;
        at += 2 + length;
    }
    return scan;
}

// Walks a PNG's chunks up to the picture data, looking for a text chunk `key` holding `text`.
HeadScan scanPng(const QByteArray& b, const char* key, const char* text) {
    const QByteArray wanted = QByteArray(key) + '\0' + text;
    HeadScan scan;
    qsizetype at = 8;
    while (at + 8 <= b.size()) {
        const quint32 length = be32(b, at);
        const QByteArrayView type(b.constData() + at + 4, 4);
        const qsizetype body = at + 8;
        if (length > quint32(b.size())) break;
        if (type == "IHDR" && length >= 13 && body + 13 <= b.size())
            scan.gray = static_cast<unsigned char>(b[body + 9]) == 0;
        if (type == "tEXt" && body + qsizetype(length) <= b.size() &&
            QByteArrayView(b.constData() + body, qsizetype(length)) == wanted)
            return {true, scan.gray};
        if (type == "IDAT" || type == "IEND") break;
        at = body + qsizetype(length) + 4;
    }
    return scan;
}

bool isJpeg(const QByteArray& head) { return head.startsWith("\xFF\xD8\xFF"); }
bool isPng(const QByteArray& head) { return head.startsWith("\x89PNG\r\n\x1A\n"); }

}  // namespace

OwnFile ownFileKind(int fd) {
    const QByteArray head = readHead(fd);
    // Our mark, or gray as every page before the mark.
    if (isJpeg(head)) {
        const HeadScan scan = scanJpeg(head, kPageMark);
        return scan.found || scan.gray ? OwnFile::Page : OwnFile::None;
    }
    if (isPng(head)) {
        const HeadScan scan = scanPng(head, "Software", kPageMark);
        return scan.found || scan.gray ? OwnFile::Page : OwnFile::None;
    }
    if (head.startsWith(kSvgPageHead)) return OwnFile::Page;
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
QByteArray jpegComment(const char* text) {
    const qsizetype length = qsizetype(std::strlen(text)) + 2;
    QByteArray segment("\xFF\xFE", 2);
    segment += char(length >> 8);
    segment += char(length & 0xFF);
    segment += text;
    return segment;
}
}  // namespace

QByteArray jpegPageMarkSegment() { return jpegComment(kPageMark); }

QByteArray jpegOutlineMarkSegment() { return jpegComment(kOutlinePageMark); }

bool isOutlinePage(int fd) {
    const QByteArray head = readHead(fd);
    if (isJpeg(head)) return scanJpeg(head, kOutlinePageMark).found;
    if (isPng(head)) return scanPng(head, kOutlinePngKey, kOutlinePageMark).found;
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
