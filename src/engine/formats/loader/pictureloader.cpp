// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/formats/loader/pictureloader.h"

#include "engine/formats/loader/cutfiles.h"
#include "engine/formats/formatnames.h"
#include "engine/formats/heif/heifdecoder.h"
#include "engine/pixels/orientation.h"
#include "engine/base/workmemory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageIOHandler>
#include <QImageReader>
#include <QTransform>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include "engine/formats/jpeg/jpegdecoder.h"
#include "engine/formats/jpeg/jpegmarkers.h"
#include "engine/base/types.h"
#include "platform/names.h"

namespace pv {
namespace {

// Qt refuses images above 128 MB (256 MB in later versions) by default, which stops a 48-MP
// phone photo. Its limit is process-wide: raise it to what this load needs, never lower it.
void raiseAllocationLimit(const LoadLimits& limits) {
    static std::mutex mutex;
    const int needed = qtAllocationLimitMb(limits.maxPixels);
    const std::lock_guard lock(mutex);
    if (QImageReader::allocationLimit() < needed) QImageReader::setAllocationLimit(needed);
}

[[noreturn]] void refuse(int number, const QString& path, const QString& reason) {
    // A NUL would end the text where C reads it.
    const QString shown = withNulShown(QDir::toNativeSeparators(path));
    throw EngineError(number, QStringLiteral("Cannot load \"%1\": %2.").arg(shown, reason));
}

// How much of a JPEG is read to find its EXIF orientation without loading it.
constexpr qsizetype kJpegExifHeadBytes = 128 * 1024;

const QString kNulReason = QStringLiteral("the file name holds a NUL character");
const QString kIncomplete = QStringLiteral("the picture data is incomplete");

QString damagedReason(const QString& detail) {
    return QStringLiteral("the picture data is damaged (%1)").arg(detail);
}

// Why a file that no reader takes is refused: what it is, where its first bytes tell.
QString notAPictureReason(const QByteArray& head) {
    const ContentName what = contentName(head);
    if (!what) return QStringLiteral("not a picture file");
    if (what.picture)
        return QStringLiteral("not a picture format this program reads (it is %1)").arg(what.name);
    return QStringLiteral("not a picture file (it is %1)").arg(what.name);
}

QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)).toLower(); }

// Why a path cannot be opened as a picture, checked with stat() alone: a FIFO would block
// open() forever and a device may act when opened.
struct Refusal {
    int number = 0;
    QString reason;
    explicit operator bool() const { return number != 0; }
};

Refusal refusalForStat(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return {errnum::FileNotFound, QStringLiteral("the file does not exist")};
        case EACCES:
        case EPERM:
            return {errnum::PermissionDenied, QStringLiteral("permission denied")};
        case ENOMEM:
            return {errnum::OutOfMemory, notEnoughMemory()};
        default:
            return {errnum::FileNotFound, systemReason(error)};
    }
}

Refusal refusalForMode(mode_t mode) {
    if (S_ISREG(mode)) return {};
    if (S_ISDIR(mode))
        return {errnum::InvalidPicture, QStringLiteral("it is a folder, not a picture file")};
    return {errnum::InvalidPicture,
            QStringLiteral("it is not a regular file (a device, pipe or socket)")};
}

// Opens a regular file for reading, or says why not.
Refusal openRegularFile(const QString& path, QFile& file) {
    if (path.isEmpty()) return {errnum::FileNotFound, QStringLiteral("the file does not exist")};
    const std::optional<QByteArray> local = nativePath(path);
    if (!local) return {errnum::BadFileName, kNulReason};
    struct stat st;
    if (::stat(local->constData(), &st) != 0) return refusalForStat(errno);
    if (Refusal r = refusalForMode(st.st_mode)) return r;
    if (st.st_size == 0) return {errnum::InvalidPicture, QStringLiteral("the file is empty")};

    // O_NONBLOCK and the second check guard against the file being swapped for a FIFO
    // between stat() and open().
    int fd;
    do {
        fd = ::open(local->constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return refusalForStat(errno);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return refusalForMode(S_ISREG(st.st_mode) ? S_IFIFO : st.st_mode);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {errnum::InvalidPicture, file.errorString()};
    }
    return {};
}

// The reader for an opened file. The content alone decides the format (Qt would trust the
// suffix and fail on a PNG named .jpg).
void prepareReader(QImageReader& reader, QIODevice& device, const LoadLimits& limits) {
    raiseAllocationLimit(limits);
    reader.setDevice(&device);
    reader.setAutoDetectImageFormat(true);
    reader.setAutoTransform(true);
}

QString limitReason(qint64 width, qint64 height, const LoadLimits& limits) {
    QString limit = QString::number(limits.maxPixels);
    if (limits.maxPixels == kMaxPicturePixels) limit += QStringLiteral(" (2^28)");
    return QStringLiteral("the picture has %1 × %2 pixels, more than the limit of %3")
        .arg(QString::number(width), QString::number(height), limit);
}

// out = c·a + 255·(1 − a) for each colour channel of a straight-alpha pixel, alpha set opaque.
inline QRgb overWhite(QRgb p) {
    const unsigned a = qAlpha(p);
    if (a == 255) return p;
    const unsigned white = 255 * (255 - a) + 127;
    auto blend = [&](unsigned c) { return (c * a + white) / 255; };
    return qRgb(static_cast<int>(blend(qRed(p))), static_cast<int>(blend(qGreen(p))),
                static_cast<int>(blend(qBlue(p))));
}

// Same for premultiplied pixels, whose channels already hold c·a (clamped in case a damaged
// file holds a channel above its alpha).
inline QRgb premultipliedOverWhite(QRgb p) {
    const int lift = 255 - qAlpha(p);
    auto add = [&](int c) { return std::min(255, c + lift); };
    return qRgb(add(qRed(p)), add(qGreen(p)), add(qBlue(p)));
}

// Turns any decoded image into opaque Format_RGB32, transparency composited onto white,
// in place wherever the pixel size allows.
bool toRgb32OverWhite(QImage& image) {
    if (image.format() == QImage::Format_RGB32) return true;
    if (!image.hasAlphaChannel()) {
        image.convertTo(QImage::Format_RGB32);
        return !image.isNull();
    }
    if (image.colorCount() > 0) {  // palette pictures (GIF, PNG with tRNS): blend the palette
        QList<QRgb> table = image.colorTable();
        for (QRgb& c : table) c = overWhite(c);
        image.setColorTable(table);
        image.convertTo(QImage::Format_RGB32);
        return !image.isNull();
    }
    const bool premultiplied = image.format() == QImage::Format_ARGB32_Premultiplied;
    if (!premultiplied && image.format() != QImage::Format_ARGB32) {
        image.convertTo(QImage::Format_ARGB32);
        if (image.isNull()) return false;
    }
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            row[x] = premultiplied ? premultipliedOverWhite(row[x]) : overWhite(row[x]);
    }
    return image.reinterpretAsFormat(QImage::Format_RGB32);
}

// Qt's readers report a picture they found no memory for as unreadable data. Whether a picture
// of the header's size can be had now tells the two apart: at least 4 bytes a pixel, as every
// picture is turned into that (so one that cannot be had could not be converted anyway).
bool noMemoryFor(const QSize& size, int formatValue) {
    if (!size.isValid() || size.isEmpty()) return false;
    // A reader that failed early may report any number as its format: only a real one counts.
    const bool known = formatValue > QImage::Format_Invalid && formatValue < QImage::NImageFormats;
    const auto format = static_cast<QImage::Format>(formatValue);
    const bool wider = known && QImage::toPixelFormat(format).bitsPerPixel() > 32;
    return QImage(size, wider ? format : QImage::Format_RGB32).isNull();
}

// The reader's format as a plain number, never read as the enum it may not hold.
int formatNumber(const QImageReader& reader) {
    const QImage::Format format = reader.imageFormat();
    int value = 0;
    static_assert(sizeof value == sizeof format);
    std::memcpy(&value, &format, sizeof value);
    return value;
}

// Decodes through Qt's readers. For a JPEG (its bytes given) Qt's reader cannot tell data that
// ends early, so the stream's markers are checked too. The file's first bytes name what a file
// no reader takes is.
QImage readWithQt(const QString& path, QIODevice& device, const QByteArray* jpeg,
                  const QByteArray& head, const LoadLimits& limits) {
    QImageReader reader;
    prepareReader(reader, device, limits);
    // A JPEG's turn is the loader's own (see jpegTransformation).
    if (jpeg) reader.setAutoTransform(false);

    // The header's size decides before any pixel memory is taken.
    const QSize header = reader.size();
    if (header.isValid() && qint64{header.width()} * header.height() > limits.maxPixels)
        refuse(errnum::Overflow, path, limitReason(header.width(), header.height(), limits));

    const int format = formatNumber(reader);
    QImage image;
    if (!reader.read(&image)) {
        switch (reader.error()) {
            case QImageReader::UnsupportedFormatError:
                refuse(errnum::InvalidPicture, path, notAPictureReason(head));
            case QImageReader::DeviceError:
                refuse(errnum::InvalidPicture, path,
                       QStringLiteral("the file cannot be read (%1)").arg(reader.errorString()));
            default:
                if (noMemoryFor(header, format))
                    refuse(errnum::OutOfMemory, path, notEnoughMemory());
                if (jpeg && jpegDataEndsEarly(*jpeg))
                    refuse(errnum::InvalidPicture, path, kIncomplete);
                if (jpeg) refuse(errnum::InvalidPicture, path, damagedReason(reader.errorString()));
                refuse(errnum::InvalidPicture, path,
                       QStringLiteral("the picture data is damaged or incomplete (%1)")
                           .arg(reader.errorString()));
        }
    }
    if (jpeg && jpegDataEndsEarly(*jpeg)) refuse(errnum::InvalidPicture, path, kIncomplete);
    if (qint64{image.width()} * image.height() > limits.maxPixels)
        refuse(errnum::Overflow, path, limitReason(image.width(), image.height(), limits));
    if (!toRgb32OverWhite(image))
        refuse(errnum::OutOfMemory, path, notEnoughMemory());
    return image;
}

// The turn a JPEG's EXIF orientation asks for, mapped as Qt maps it. Read here rather than by
// Qt's reader, which takes the orientation only when it is stored as a SHORT: a camera that
// writes it as a LONG would give a page on its side.
QImageIOHandler::Transformations jpegTransformation(const QByteArray& bytes) {
    using T = QImageIOHandler;
    switch (jpegExifOrientation(bytes)) {
        case 2: return T::TransformationMirror;
        case 3: return T::TransformationRotate180;
        case 4: return T::TransformationFlip;
        case 5: return T::TransformationFlipAndRotate90;
        case 6: return T::TransformationRotate90;
        case 7: return T::TransformationMirrorAndRotate90;
        case 8: return T::TransformationRotate270;
        default: return T::TransformationNone;
    }
}

// The whole file, read once into the worker's kept memory when given (else into local): the
// decoders need it in memory.
QByteArray& readWhole(const QString& path, QFile& file, WorkMemory* memory, QByteArray& local) {
    QByteArray& bytes = memory ? memory->file : local;
    bytes.resize(file.size());
    const qint64 read = bytes.isEmpty() ? 0 : file.read(bytes.data(), bytes.size());
    if (read < 0 || file.error() != QFileDevice::NoError)
        refuse(errnum::InvalidPicture, path,
               QStringLiteral("the file cannot be read (%1)").arg(file.errorString()));
    bytes.resize(read);
    return bytes;
}

// Qt's reader gets the same bytes for a JPEG kind the decoder leaves to it; either way the
// picture comes as stored, with its EXIF turn.
StoredPicture loadJpeg(const QString& path, QFile& file, WorkMemory* memory,
                       const LoadLimits& limits) {
    QByteArray local;
    QByteArray& bytes = readWhole(path, file, memory, local);

    JpegDecoding decoded = decodeJpeg(bytes, limits.maxPixels, memory ? &memory->source : nullptr);
    switch (decoded.status) {
        case JpegStatus::Decoded:
            return {std::move(decoded.image), jpegTransformation(bytes)};
        case JpegStatus::NotDecoded:
            break;
        case JpegStatus::TooLarge:
            refuse(errnum::Overflow, path,
                   limitReason(decoded.size.width(), decoded.size.height(), limits));
        case JpegStatus::Incomplete:
            refuse(errnum::InvalidPicture, path, kIncomplete);
        case JpegStatus::Damaged:
            refuse(errnum::InvalidPicture, path, damagedReason(decoded.detail));
        case JpegStatus::OutOfMemory:
            refuse(errnum::OutOfMemory, path, notEnoughMemory());
    }
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return {readWithQt(path, buffer, &bytes, bytes.left(kContentHeadBytes), limits),
            jpegTransformation(bytes)};
}

// libheif turns the picture upright as it decodes (see heifdecoder.h).
StoredPicture loadHeif(const QString& path, QFile& file, const QByteArray& head,
                       WorkMemory* memory, const LoadLimits& limits) {
    QByteArray local;
    const QByteArray& bytes = readWhole(path, file, memory, local);
    HeifDecoding decoded = decodeHeif(bytes, limits.maxPixels);
    switch (decoded.status) {
        case HeifStatus::Decoded:
            break;
        case HeifStatus::TooLarge:
            if (decoded.size.isValid())
                refuse(errnum::Overflow, path,
                       limitReason(decoded.size.width(), decoded.size.height(), limits));
            refuse(errnum::Overflow, path,
                   QStringLiteral("the picture is larger than the limit (%1)").arg(decoded.detail));
        case HeifStatus::Incomplete:
            refuse(errnum::InvalidPicture, path, kIncomplete);
        case HeifStatus::Damaged:
            refuse(errnum::InvalidPicture, path, damagedReason(decoded.detail));
        case HeifStatus::NoDecoder:
            refuse(errnum::InvalidPicture, path,
                   QStringLiteral("not a picture format this program reads (it is %1; no decoder "
                                  "for its compression is installed)")
                       .arg(contentName(head).name));
        case HeifStatus::OutOfMemory:
            refuse(errnum::OutOfMemory, path, notEnoughMemory());
    }
    if (!toRgb32OverWhite(decoded.image))
        refuse(errnum::OutOfMemory, path, notEnoughMemory());
    return {std::move(decoded.image), QImageIOHandler::TransformationNone};
}

// The picture in a regular file open for reading, from its start.
StoredPicture loadOpened(const QString& path, QFile& file, WorkMemory* memory,
                         const LoadLimits& limits) {
    const QByteArray head = file.peek(kContentHeadBytes);
    if (looksLikeJpeg(head)) return loadJpeg(path, file, memory, limits);
    if (looksLikeHeif(head)) return loadHeif(path, file, head, memory, limits);
    if (endsBeforeItsPicture(file, limits.maxPixels))
        refuse(errnum::InvalidPicture, path, kIncomplete);
    // Qt's reader turns the picture upright itself.
    return {readWithQt(path, file, nullptr, head, limits), QImageIOHandler::TransformationNone};
}

QImage upright(StoredPicture picture, const QString& path) {
    turnUpright(picture.image, picture.turn);
    if (picture.image.isNull()) refuse(errnum::OutOfMemory, path, notEnoughMemory());
    return std::move(picture.image);
}

}  // namespace

StoredPicture loadStoredPicture(const QString& path, WorkMemory* memory,
                                const LoadLimits& limits) {
    QFile file;
    if (Refusal r = openRegularFile(path, file)) refuse(r.number, path, r.reason);
    return loadOpened(path, file, memory, limits);
}

QImage loadPicture(const QString& path) { return upright(loadStoredPicture(path), path); }

QImage loadPicture(QFile& file, const QString& path) {
    if (!file.seek(0))
        refuse(errnum::InvalidPicture, path,
               QStringLiteral("the file cannot be read (%1)").arg(file.errorString()));
    return upright(loadOpened(path, file, nullptr, LoadLimits{}), path);
}

std::optional<QSize> peekPictureSize(const QString& path) {
    QFile file;
    if (openRegularFile(path, file)) return std::nullopt;
    const QByteArray head = file.peek(kContentHeadBytes);
    if (looksLikeHeif(head)) return heifSize(file);
    // An EXIF block, thumbnail and all, fits in one segment of at most 64 KB, after the few
    // small segments that may come first.
    const QByteArray jpegHead = looksLikeJpeg(head) ? file.peek(kJpegExifHeadBytes) : QByteArray();
    QImageReader reader;
    prepareReader(reader, file, LoadLimits{});
    QSize size = reader.size();
    if (!size.isValid()) return std::nullopt;
    const QImageIOHandler::Transformations turn =
        jpegHead.isEmpty() ? reader.transformation() : jpegTransformation(jpegHead);
    if (turn & QImageIOHandler::TransformationRotate90) size.transpose();
    return size;
}

QStringList readableSuffixes() {
    std::set<QString> suffixes;
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        suffixes.insert(QString::fromLatin1(format).toLower());
    for (const QString& suffix : heifSuffixes()) suffixes.insert(suffix);
    return QStringList(suffixes.begin(), suffixes.end());
}

}  // namespace pv
