// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as a file a user hands us as a page: read as an SVG page (what reads must be
// written and read back the same), told ours or not by path and by open file (from any offset),
// told an Outline page or not, and bound as a book's sheet (only a page of ours ever is). The
// bytes are checked as they are and, when they hold a digest record that does not match them,
// again with a true one, so that changes behind the digest reach the readers it guards.

#include "entries.h"
#include "inkcheck.h"
#include "scratch.h"

#include "engine/formats/svgpage/svgpage.h"
#include "engine/formats/pagemark/pagemark.h"
#include "engine/run/pagesheet.h"
#include "engine/base/types.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>

#include <optional>

namespace pvfuzz {
namespace {

unsigned byteAt(const QByteArray& b, qsizetype at) { return static_cast<unsigned char>(b[at]); }

// The bytes with their digest record made true, as the writers make it: the digest of every
// other byte, in the record's place. nullopt when they hold no record where a page keeps one,
// or it is true already.
std::optional<QByteArray> withTrueDigest(const QByteArray& bytes) {
    qsizetype at = -1, length = 0;
    QByteArray (*record)(const pv::PageDigest&) = nullptr;
    if (bytes.startsWith("\xFF\xD8\xFF")) {
        // A comment segment: FF FE, its length, the key.
        const qsizetype key = bytes.indexOf(QByteArray(pv::kPageDigestKey) + ' ');
        if (key >= 6 && byteAt(bytes, key - 4) == 0xFF && byteAt(bytes, key - 3) == 0xFE) {
            at = key - 4;
            length = 2 + qsizetype(byteAt(bytes, key - 2) << 8 | byteAt(bytes, key - 1));
            record = pv::jpegDigestSegment;
        }
    } else if (bytes.startsWith("\x89PNG\r\n\x1A\n")) {
        // A tEXt chunk: its length, its type, the key and NUL, ..., its CRC.
        const qsizetype key = bytes.indexOf(QByteArray(pv::kPageDigestKey) + '\0');
        if (key >= 16 && bytes.mid(key - 4, 4) == "tEXt") {
            at = key - 8;
            const quint32 data = quint32(byteAt(bytes, at)) << 24 | byteAt(bytes, at + 1) << 16 |
                                 byteAt(bytes, at + 2) << 8 | byteAt(bytes, at + 3);
            length = data <= quint32(bytes.size()) ? 12 + qsizetype(data) : bytes.size() + 1;
            record = pv::pngDigestChunk;
        }
    } else if (bytes.startsWith(pv::kSvgPageHead)) {
        // The line right after the mark.
        const qsizetype start = qsizetype(sizeof pv::kSvgPageHead) - 1;
        const qsizetype end = bytes.indexOf('\n', start);
        const QByteArray key = "<!-- " + QByteArray(pv::kPageDigestKey) + ' ';
        if (QByteArrayView(bytes).sliced(start).startsWith(key) && end > 0) {
            at = start;
            length = end + 1 - start;
            record = pv::svgDigestLine;
        }
    }
    if (!record || at + length > bytes.size()) return std::nullopt;
    const QByteArrayView before = QByteArrayView(bytes).first(at);
    const QByteArrayView after = QByteArrayView(bytes).sliced(at + length);
    QByteArray stamped = before.toByteArray();
    stamped += record(pv::pageDigest({before, after}));
    stamped += after;
    if (stamped == bytes) return std::nullopt;
    return stamped;
}

// The checks on one file's bytes, written to `path`.
std::string check(const QByteArray& bytes, const QString& path) {
    QString why;
    const std::optional<pv::TracedInk> ink = pv::readSvgPage(bytes, &why);
    if (!ink && why.isEmpty()) return "an SVG page refused without a reason";
    if (ink) {
        if (std::string wrong = svgRoundTrip(*ink); !wrong.empty()) return wrong;
        // Saved as the program saves its SVG pages, it is a page of ours, and binds.
        const QString written = scratchPath(QStringLiteral("written.svg"));
        QFile::remove(written);
        try {
            pv::SaveSVG(pv::svgPage(*ink), written);
        } catch (const pv::EngineError& e) {
            return "an SVG page could not be saved: " + e.description().toStdString();
        }
        if (pv::ownFileKind(written) != pv::OwnFile::Page)
            return "an SVG page as saved is not known as a page of ours";
        const pv::PageSheet saved = pv::sheetFromPage(written, pv::Paper::A4);
        if (!saved.ok()) return "an SVG page as saved is not bound: " + saved.error.toStdString();
        if (!saved.sheet.traced) return "an SVG page as saved is bound as a picture";
    }

    if (!writeFile(path, reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                   std::size_t(bytes.size())))
        return "the input could not be written to " + path.toStdString();
    const pv::OwnFile kind = pv::ownFileKind(path);
    bool outline = false;
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return "the input file could not be opened";
        const pv::OwnFile fromStart = pv::ownFileKind(fd);
        outline = pv::isOutlinePage(fd);
        // Both read from the start, wherever the file's offset is.
        (void)::lseek(fd, off_t(bytes.size() / 2 + 1), SEEK_SET);
        const pv::OwnFile fromMiddle = pv::ownFileKind(fd);
        const bool outlineFromMiddle = pv::isOutlinePage(fd);
        ::close(fd);
        if (fromStart != kind) return "ownFileKind of the path and of the open file disagree";
        if (fromMiddle != kind) return "ownFileKind depends on the file's offset";
        if (outlineFromMiddle != outline) return "isOutlinePage depends on the file's offset";
    }

    const pv::Paper paper = (bytes.size() & 1) != 0 ? pv::Paper::Letter : pv::Paper::A4;
    const pv::PageSheet sheet = pv::sheetFromPage(path, paper);
    if (!sheet.ok()) return {};
    if (kind != pv::OwnFile::Page) return "a file that is no page of ours is bound";
    if (sheet.sheet.isNull() || sheet.sheet.width <= 0 || sheet.sheet.height <= 0)
        return "a page is bound as an empty sheet";
    if (bytes.startsWith(pv::kSvgPageHead)) {
        // The sheet reads the very bytes readSvgPage read above.
        if (!ink) return "an SVG page is bound although readSvgPage refuses it";
        if (!sheet.sheet.traced) return "an SVG page is bound as a picture";
        if (sheet.sheet.width != ink->width || sheet.sheet.height != ink->height)
            return "an SVG page is bound at another size";
    } else if (sheet.sheet.traced && !outline) {
        return "a picture page not marked as an Outline page is bound traced";
    }
    return {};
}

}  // namespace

std::string pageFile(const std::uint8_t* data, std::size_t size) {
    ensureApplication();
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString path = scratchPath(QStringLiteral("page"));
    if (std::string wrong = check(bytes, path); !wrong.empty()) return wrong;
    if (const std::optional<QByteArray> stamped = withTrueDigest(bytes)) {
        if (std::string wrong = check(*stamped, path); !wrong.empty())
            return wrong + " (with its digest made true)";
    }
    return {};
}

}  // namespace pvfuzz
