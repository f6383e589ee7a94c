// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/previewcontroller.h"

#include "engine/run/conversion.h"
#include "engine/run/page.h"
#include "engine/formats/loader/pictureloader.h"
#include "engine/pixels/thumbnail.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

namespace pv {
namespace {

bool sameFilter(const FilterSettings& a, const FilterSettings& b) {
    return a.black == b.black && a.gradient == b.gradient && a.gray == b.gray;
}

// What tells a file rewritten in place from the one read before.
struct FileStamp {
    qint64 size = -1;
    qint64 modified = 0;
    qint64 changed = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) return {};
    return {info.size(), info.lastModified().toMSecsSinceEpoch(),
            info.metadataChangeTime().toMSecsSinceEpoch()};
}

// The engine's result as a QImage, sharing its pixels: no copy of a 12-megapixel buffer.
QImage toImage(GrayImage gray) {
    if (gray.isNull()) return {};
    auto* held = new GrayImage(std::move(gray));
    return QImage(
        held->pixels.get(), held->width, held->height, held->stride(), QImage::Format_Grayscale8,
        [](void* p) { delete static_cast<GrayImage*>(p); }, held);
}

QString outOfMemory(const QString& path) {
    return QStringLiteral("Not enough memory to show \"%1\".").arg(QDir::toNativeSeparators(path));
}

QSize fittedSize(const QSize& picture, const QSize& box) {
    if (picture.isEmpty() || box.isEmpty()) return {};
    return picture.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

// The engine's cheap small picture (a box average, then a smooth scale of the small result).
QImage fitted(const QImage& picture, const QSize& box) {
    QImage small = thumbnail(picture, box);
    if (small.isNull() && !picture.isNull() && !box.isEmpty()) throw std::bad_alloc();
    return small;
}

}  // namespace

struct PreviewController::Request {
    std::uint64_t generation = 0;
    QString path;  // empty: let go of everything
    FilterSettings filter;
    PageOptions page;
    QSize fitSize;
    bool recheckFile = false;
};

struct PreviewController::Worker {
    explicit Worker(PreviewController* owner) : owner_(owner), thread_([this] { run(); }) {}

    ~Worker() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            pending_.reset();
        }
        wake_.notify_one();
        thread_.join();
    }

    // Replaces the waiting request, if any: only the newest one matters.
    void submit(Request request) {
        {
            std::lock_guard lock(mutex_);
            if (pending_ && pending_->path == request.path)
                request.recheckFile = request.recheckFile || pending_->recheckFile;
            pending_ = std::move(request);
        }
        wake_.notify_one();
    }

private:
    // What the worker keeps of the file shown: all of it belongs to this thread.
    struct Kept {
        QString path;
        FileStamp stamp;
        QString loadError;
        QImage source;
        std::optional<FilterSettings> filter;  // the values result was made with
        PageOptions page;
        FilterSettings used;
        QImage result;
        QImage sourceFitted;
        QImage resultFitted;
    };

    void run() {
        for (;;) {
            Request request;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || pending_.has_value(); });
                if (stopping_) return;
                request = std::move(*pending_);
                pending_.reset();
            }
            finish(request.generation, process(request));
        }
    }

    // A newer request for another file waits: this one's outcome would not be shown.
    bool supersededBy(const QString& path) {
        std::lock_guard lock(mutex_);
        return stopping_ || (pending_ && pending_->path != path);
    }

    std::shared_ptr<PreviewFrame> process(const Request& r) {
        if (r.path.isEmpty()) {
            kept_ = {};
            return nullptr;
        }
        auto frame = std::make_shared<PreviewFrame>();
        frame->path = r.path;
        frame->filter = r.filter;
        frame->page = r.page;
        auto fail = [&](const QString& why) {
            kept_ = {};
            frame->error = why;
            return frame;
        };
        if (kept_.path != r.path || (r.recheckFile && stampOf(r.path) != kept_.stamp)) {
            kept_ = {};  // let go of the previous picture before decoding the next
            kept_.path = r.path;
            kept_.stamp = stampOf(r.path);
            try {
                kept_.source = loadPicture(r.path);
            } catch (const EngineError& e) {
                // Kept, so that slider moves and resizes do not read a broken file again.
                kept_.loadError = e.description();
            } catch (const std::exception&) {
                return fail(outOfMemory(r.path));
            }
            if (supersededBy(r.path)) return nullptr;
        }
        if (!kept_.loadError.isEmpty()) {
            frame->error = kept_.loadError;
            return frame;
        }
        try {
            if (!kept_.filter || !sameFilter(*kept_.filter, r.filter) || kept_.page != r.page) {
                Page page = makePage(kept_.source, QImageIOHandler::TransformationNone, r.filter, r.page);
                kept_.result = toImage(std::move(page.gray));
                kept_.used = page.used;
                kept_.filter = r.filter;
                kept_.page = r.page;
                kept_.resultFitted = QImage();
            }
            const QSize target = fittedSize(kept_.source.size(), r.fitSize);
            if (kept_.sourceFitted.size() != target) kept_.sourceFitted = fitted(kept_.source, r.fitSize);
            // A smaller page is scaled up to the photo's box, so both show the same place.
            if (kept_.resultFitted.size() != target) kept_.resultFitted = fitted(kept_.result, r.fitSize);
        } catch (const std::exception&) {
            return fail(outOfMemory(r.path));  // the filter and the scaling fail on allocation only
        }
        frame->used = kept_.used;
        frame->source = kept_.source;
        frame->result = kept_.result;
        frame->sourceFitted = kept_.sourceFitted;
        frame->resultFitted = kept_.resultFitted;
        return frame;
    }

    void finish(std::uint64_t generation, std::shared_ptr<PreviewFrame> frame) {
        PreviewController* owner = owner_;
        QMetaObject::invokeMethod(
            owner, [owner, generation, frame] { owner->deliver(generation, frame); },
            Qt::QueuedConnection);
    }

    PreviewController* owner_;
    Kept kept_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Request> pending_;
    bool stopping_ = false;
    std::thread thread_;  // last: it starts once everything above exists
};

PreviewController::PreviewController(QObject* parent)
    : QObject(parent), worker_(std::make_unique<Worker>(this)) {}

PreviewController::~PreviewController() = default;

void PreviewController::show(const QString& path, const FilterSettings& filter,
                             const QSize& fitSize, const PageOptions& page) {
    if (path.isEmpty()) {
        clear();
        return;
    }
    if (path != path_) validFrom_ = generation_ + 1;
    path_ = path;
    filter_ = filter;
    page_ = page;
    fitSize_ = fitSize;
    post(true);
}

void PreviewController::setPage(const PageOptions& page) {
    if (page == page_) return;
    page_ = page;
    if (!path_.isEmpty()) post(false);
}

void PreviewController::setFilter(const FilterSettings& filter) {
    if (sameFilter(filter, filter_)) return;
    filter_ = filter;
    if (!path_.isEmpty()) post(false);
}

void PreviewController::setFitSize(const QSize& fitSize) {
    if (fitSize == fitSize_) return;
    fitSize_ = fitSize;
    if (!path_.isEmpty()) post(false);
}

void PreviewController::clear() {
    if (path_.isEmpty() && current_.path.isEmpty()) return;
    path_.clear();
    current_ = {};
    validFrom_ = generation_ + 1;
    post(false);
}

void PreviewController::post(bool recheckFile) {
    worker_->submit({++generation_, path_, filter_, page_, fitSize_, recheckFile});
}

void PreviewController::deliver(std::uint64_t generation, std::shared_ptr<PreviewFrame> frame) {
    finished_ = std::max(finished_, generation);
    if (!frame || generation < validFrom_) return;
    current_ = std::move(*frame);
    emit frameReady();
}

}  // namespace pv
