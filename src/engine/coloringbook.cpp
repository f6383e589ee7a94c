#include "engine/coloringbook.h"

#include "engine/atomicfile.h"

#include <unistd.h>

#include <QImage>
#include <QLocale>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <new>

namespace pv {
namespace {

constexpr double kMmPerInch = 25.4;
// Fine enough that placing a picture in device units loses nothing visible.
constexpr int kDeviceDpi = 1200;

// Passes the PDF's bytes on to the file and remembers any short or failed write: the PDF
// engine does not look at what its writes return, so a full disk would otherwise go unseen.
class CheckedDevice : public QIODevice {
public:
    explicit CheckedDevice(QFileDevice* target) : target_(target) {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    bool failed() const { return failed_; }
    int error() const { return error_; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override {
        if (failed_) return -1;
        errno = 0;
        if (target_->write(data, size) != size) {
            failed_ = true;
            error_ = errno;
            return -1;
        }
        return size;
    }

private:
    QFileDevice* target_;
    bool failed_ = false;
    int error_ = 0;
};

QString writeFailure(int error) {
    const QString cause = writeErrorCause(error);
    return QStringLiteral("cannot write the PDF") +
           (cause.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(cause));
}

QPageSize pageSizeOf(Paper paper) {
    return QPageSize(paper == Paper::Letter ? QPageSize::Letter : QPageSize::A4);
}

}  // namespace

Paper defaultPaper() {
    const QLocale::MeasurementSystem system = QLocale::system().measurementSystem();
    return system == QLocale::MetricSystem ? Paper::A4 : Paper::Letter;
}

QSizeF paperSizeMm(Paper paper) { return pageSizeOf(paper).size(QPageSize::Millimeter); }

BookPlacement placeOnSheet(int width, int height, Paper paper) {
    BookPlacement p;
    if (width <= 0 || height <= 0) return p;
    const QSizeF sheet = paperSizeMm(paper);
    const double aw = sheet.width() - 2 * kBookMarginMm;
    const double ah = sheet.height() - 2 * kBookMarginMm;
    const double upright = std::min(aw / width, ah / height);
    const double turned = std::min(aw / height, ah / width);
    // Only a clear gain is worth turning the book for; a square picture stays upright.
    p.rotated = turned > upright * (1 + 1e-9);
    p.scale = p.rotated ? turned : upright;
    const double w = (p.rotated ? height : width) * p.scale;
    const double h = (p.rotated ? width : height) * p.scale;
    p.area = QRectF(kBookMarginMm + (aw - w) / 2, kBookMarginMm + (ah - h) / 2, w, h);
    return p;
}

struct ColoringBook::State {
    Paper paper;
    QSaveFile file;
    std::unique_ptr<CheckedDevice> device;
    std::unique_ptr<QPdfWriter> writer;
    QPainter painter;
    int pages = 0;
    QString error;

    State(const QString& path, Paper p) : paper(p), file(path) {}

    bool fail(const QString& why) {
        if (error.isEmpty()) error = why;
        return false;
    }
};

ColoringBook::ColoringBook(const QString& path, Paper paper)
    : d_(std::make_unique<State>(path, paper)) {
    // QSaveFile creates its temporary file exclusively in the target's folder and renames it
    // over the target only at commit().
    if (!d_->file.open(QIODevice::WriteOnly)) {
        d_->fail(QStringLiteral("cannot write %1: %2").arg(path, d_->file.errorString()));
        return;
    }
    d_->device = std::make_unique<CheckedDevice>(&d_->file);
    d_->writer = std::make_unique<QPdfWriter>(d_->device.get());
    d_->writer->setResolution(kDeviceDpi);
    d_->writer->setCreator(QStringLiteral("Pencilvane"));
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // Older Qt embeds every picture as RGB (still lossless, three times the bytes).
    d_->writer->setColorModel(QPdfWriter::ColorModel::Grayscale);
#endif
    d_->writer->setPageLayout(QPageLayout(pageSizeOf(paper), QPageLayout::Portrait,
                                          QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
}

ColoringBook::~ColoringBook() {
    if (d_->painter.isActive()) d_->painter.end();
    // An uncommitted QSaveFile removes its temporary file.
    d_->file.cancelWriting();
}

int ColoringBook::pageCount() const { return d_->pages; }

bool ColoringBook::addPage(const GrayImage& page) {
    State& s = *d_;
    if (!s.error.isEmpty()) return false;
    if (page.isNull()) return s.fail(QStringLiteral("page %1 is empty").arg(s.pages + 1));
    try {
        if (s.pages == 0) {
            if (!s.painter.begin(s.writer.get()))
                return s.fail(QStringLiteral("cannot start the PDF"));
        } else if (!s.writer->newPage()) {
            return s.fail(QStringLiteral("cannot start page %1").arg(s.pages + 1));
        }
        const BookPlacement place = placeOnSheet(page.width, page.height, s.paper);

        // Wraps the pixels without copying; a copy is made only when it must be smaller.
        QImage image(page.pixels.get(), page.width, page.height, page.stride(),
                     QImage::Format_Grayscale8);
        const double printedInches = page.width * place.scale / kMmPerInch;
        const int maxWidth = std::max(1, static_cast<int>(std::lround(printedInches * kBookMaxDpi)));
        if (page.width > maxWidth) {
            const int maxHeight = std::max(
                1, static_cast<int>(std::lround(page.height * place.scale / kMmPerInch * kBookMaxDpi)));
            // Smooth scaling averages areas when shrinking; it may hand back colour pixels.
            image = image.scaled(maxWidth, maxHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                        .convertToFormat(QImage::Format_Grayscale8);
            if (image.isNull()) throw std::bad_alloc();
        }

        const double unit = kDeviceDpi / kMmPerInch;  // device units per millimetre
        const QRectF area(place.area.x() * unit, place.area.y() * unit, place.area.width() * unit,
                          place.area.height() * unit);
        QPainter& p = s.painter;
        p.save();
        // Gray pixels stay gray and lossless (Flate, not JPEG) in the PDF.
        p.setRenderHint(QPainter::LosslessImageRendering, true);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.translate(area.center());
        if (place.rotated) p.rotate(90);
        const double w = place.rotated ? area.height() : area.width();
        const double h = place.rotated ? area.width() : area.height();
        p.drawImage(QRectF(-w / 2, -h / 2, w, h), image);
        p.restore();
    } catch (const std::bad_alloc&) {
        return s.fail(QStringLiteral("out of memory on page %1").arg(s.pages + 1));
    }
    if (s.device->failed()) return s.fail(writeFailure(s.device->error()));
    ++s.pages;
    return true;
}

bool ColoringBook::close(QString* error) {
    State& s = *d_;
    if (s.error.isEmpty() && s.pages == 0) s.fail(QStringLiteral("the book has no pages"));
    if (s.painter.isActive() && !s.painter.end() && s.error.isEmpty())
        s.fail(QStringLiteral("cannot finish the PDF"));
    if (s.error.isEmpty() && s.device->failed()) s.fail(writeFailure(s.device->error()));
    // The book must be on the disk before it replaces an earlier one.
    if (s.error.isEmpty() && (!s.file.flush() || ::fsync(s.file.handle()) != 0))
        s.fail(writeFailure(errno));
    if (s.error.isEmpty() && s.file.isOpen() && !s.file.commit())
        s.fail(QStringLiteral("cannot write the PDF: %1").arg(s.file.errorString()));
    if (!s.error.isEmpty()) {
        s.file.cancelWriting();
        if (error) *error = s.error;
        return false;
    }
    return true;
}

}  // namespace pv
