// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/run/pagesheet.h"

#include "engine/formats/svgpage/svgpage.h"
#include "engine/formats/loader/pictureloader.h"
#include "engine/formats/pagemark/pagemark.h"
#include "platform/names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <cerrno>
#include <cstring>
#include <new>

namespace pv {
namespace {

const QString kSvgPageTooLarge =
    QStringLiteral("the SVG page is far larger than any this program writes");

PageSheet refused(const QString& why) {
    PageSheet r;
    r.error = why;
    return r;
}

// The page's gray values from the loader's RGB32 picture: all three channels are the same.
GrayImage grayOf(const QImage& picture) {
    GrayImage gray = GrayImage::allocate(picture.width(), picture.height());
    for (int y = 0; y < picture.height(); ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        std::uint8_t* out = gray.pixels.get() + std::size_t(y) * std::size_t(gray.stride());
        for (int x = 0; x < picture.width(); ++x) out[x] = std::uint8_t(qGray(in[x]));
    }
    return gray;
}

}  // namespace

PageSheet sheetFromPage(const QString& path, Paper paper) {
    const std::optional<QByteArray> native = nativePath(path);
    if (path.isEmpty() || !native) return refused(QStringLiteral("the name holds a NUL character"));
    // Looked at before it is opened: a FIFO would block, a device may act when opened.
    struct stat st;
    if (::stat(native->constData(), &st) != 0)
        return refused(QString::fromLocal8Bit(std::strerror(errno)).toLower());
    if (S_ISDIR(st.st_mode)) return refused(QStringLiteral("a folder, not a page"));
    if (!S_ISREG(st.st_mode)) return refused(QStringLiteral("not a regular file, so no page"));
    QFile file;
    const int fd = ::open(native->constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return refused(QString::fromLocal8Bit(std::strerror(errno)).toLower());
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return refused(file.errorString());
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return refused(QStringLiteral("not a regular file, so no page"));
    if (ownFileKind(fd) != OwnFile::Page)
        return refused(QStringLiteral(
            "not a page of this program (only its own JPEG, PNG and SVG pages are bound)"));

    // What was checked above is what is read below: the open file, never the name again, which
    // may hold another file by now.
    PageSheet r;
    try {
        const QByteArray head = file.peek(qsizetype(sizeof kSvgPageHead));
        if (head.startsWith(kSvgPageHead)) {
            // Read whole and parsed at several times its size: a file far larger than any page
            // of ours is refused unread, and one that grew since is read no further.
            if (st.st_size > kMaxSvgPageBytes) return refused(kSvgPageTooLarge);
            const QByteArray document = file.read(kMaxSvgPageBytes + 1);
            if (file.error() != QFileDevice::NoError) return refused(file.errorString());
            if (document.size() > kMaxSvgPageBytes) return refused(kSvgPageTooLarge);
            QString why;
            const std::optional<TracedInk> ink = readSvgPage(document, &why);
            if (!ink) return refused(why);
            r.sheet = prepareTracedSheet(*ink, paper);
        } else {
            // An Outline page saved as a picture is traced back into paths.
            const bool outline = isOutlinePage(fd);
            r.sheet = prepareBookSheet(grayOf(loadPicture(file, path)), paper,
                                       outline ? PageStyle::Outlines : PageStyle::Filter);
        }
    } catch (const EngineError& e) {
        return refused(e.description());
    } catch (const std::bad_alloc&) {
        return refused(QStringLiteral("out of memory"));
    }
    if (r.sheet.isNull()) return refused(QStringLiteral("the page is empty"));
    r.sheet.access = st.st_mode & 0777;
    r.sheet.owner = WriteOptions::Owner{st.st_uid, st.st_gid};
    return r;
}

}  // namespace pv
