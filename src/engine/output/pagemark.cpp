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

// Walks the segments up to the scan: the mark, or a one-component frame. With `comment`, only
// whether a comment segment holds exactly that.
bool isOurJpeg(const QByteArray& b, const char* comment = nullptr) {
    bool gray = false;
    qsizetype at = 2;
    while (at + 4 <= b.size()) {
        if (static_cast<unsigned char>(b[at]) != 0xFF) return false;
        const unsigned marker = static_cast<unsigned char>(b[at + 1]);
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) break;  // scan or end: no more headers
        const qsizetype length = be16(b, at + 2);
        if (length < 2) return false;
        const qsizetype body = at + 4, bodySize = length - 2;
        if (marker == 0xFE && body + bodySize <= b.size() &&
            QByteArrayView(b.constData() + body, bodySize) == QByteArrayView(comment ? comment : kPageMark))
            return true;
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 &&
                           marker != 0xC8 && marker != 0xCC;
        if (frame && body + 6 <= b.size()) gray = static_cast<unsigned char>(b[body + 5]) == 1;
        at += 2 + length;
    }
    return gray && !comment;
}

// The chunks up to the picture data: our "Software" text, or a gray (colour type 0) header. With
// `text`, only whether that text is there.
bool isOurPng(const QByteArray& b, const QByteArray& text = QByteArray("Software") + '\0' + kPageMark,
              bool marked = false) {
    bool gray = false;
    qsizetype at = 8;
    while (at + 8 <= b.size()) {
        const quint32 length = be32(b, at);
        const QByteArrayView type(b.constData() + at + 4, 4);
        const qsizetype body = at + 8;
        if (length > quint32(b.size())) break;
        if (type == "IHDR" && length >= 13 && body + 13 <= b.size())
            gray = static_cast<unsigned char>(b[body + 9]) == 0;
        if (type == "tEXt" && body + qsizetype(length) <= b.size()) {
            if (QByteArrayView(b.constData() + body, qsizetype(length)) == text) return true;
        }
        if (type == "IDAT" || type == "IEND") break;
        at = body + qsizetype(length) + 4;
    }
    return gray && !marked;
}

}  // namespace

OwnFile ownFileKind(int fd) {
    const QByteArray head = readHead(fd);
    if (head.startsWith("\xFF\xD8\xFF")) return isOurJpeg(head) ? OwnFile::Page : OwnFile::None;
    if (head.startsWith("\x89PNG\r\n\x1A\n")) return isOurPng(head) ? OwnFile::Page : OwnFile::None;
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
    if (head.startsWith("\xFF\xD8\xFF")) return isOurJpeg(head, kOutlinePageMark);
    if (head.startsWith("\x89PNG\r\n\x1A\n"))
        return isOurPng(head, QByteArray("Comment") + '\0' + kOutlinePageMark, true);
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
