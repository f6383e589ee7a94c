// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/batch/batchexecutor.h"

#include "engine/pixels/orientation.h"
#include "engine/pixels/pagesize.h"
#include "engine/formats/loader/pictureloader.h"
#include "engine/pixels/thumbnail.h"
#include "engine/base/workmemory.h"
#include "engine/batch/memoryroom.h"
#include "engine/batch/pixelbudget.h"
#include "platform/heap.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <new>
#include <condition_variable>
#include <mutex>

#include <unistd.h>

namespace pv {

namespace {

std::mutex hookMutex;
std::shared_ptr<const JobHook> jobHook;  // empty unless a test set one

std::shared_ptr<const JobHook> currentJobHook() {
    std::lock_guard lock(hookMutex);
    return jobHook;
}

// Two spellings of one file compare equal here (relative parts, "." and "..", doubled
// separators); links are not resolved, which only costs a missed wait on an odd setup.
QString pathKey(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QImage grayView(const GrayImage& gray) {
    return QImage(gray.pixels.get(), gray.width, gray.height, gray.stride(),
                  QImage::Format_Grayscale8);
}

BatchResult runJob(const BatchJob& job, PixelBudget& budget, const std::atomic<bool>& cancel,
                   const JobHook* hook) {
    BatchResult out;
    out.job = job;
    if (job.refusal) {
        out.result = *job.refusal;
        return out;
    }
    const auto tell = [&](JobStage stage) {
        if (hook) (*hook)(job, stage, cancel);
    };
    std::int64_t pixels = 0;
    if (auto size = peekPictureSize(job.input)) {
        const PixelSize page =
            reducedSize({size->width(), size->height()}, job.settings.page.maxSide);
        pixels = jobPixels(std::int64_t{size->width()} * size->height(),
                           std::int64_t{page.width} * page.height, job.settings.page.style);
    }
    PixelBudget::Grant grant =
        budget.acquire(pixels, cancel, hook ? [&] { tell(JobStage::WaitingForMemory); }
                                            : std::function<void()>());
    if (cancel.load()) {
        budget.giveBack(std::move(grant));
        out.result.cancelled = true;
        return out;
    }
    tell(JobStage::Started);

    WorkMemory* memory = grant.memory.get();
    const bool wantPreview = job.previewSize.isValid();
    ConversionPictures pictures;
    out.result = convertFile(job.input, job.output, job.settings,
                             wantPreview || job.book ? &pictures : nullptr, &cancel,
                             job.outputRoot, memory);
    if (job.book && out.result.ok()) {
        try {
            // The paths of an SVG page are traced already.
            out.sheet = pictures.traced
                            ? prepareTracedSheet(*pictures.traced, *job.book)
                            : prepareBookSheet(pictures.result, *job.book, job.settings.page.style);
            out.sheet.access = pictures.pageMode;
            out.sheet.owner = pictures.owner;
        } catch (const std::bad_alloc&) {
            out.sheet = {};  // the book says which page it could not take
        }
    }
    if (wantPreview && out.result.ok()) {
        // The photo as stored is made small first and only then turned upright.
        const QSize storedBox = uprightSize(job.previewSize, pictures.sourceTurn);
        out.sourcePreview = thumbnail(pictures.source, storedBox);
        turnUpright(out.sourcePreview, pictures.sourceTurn);
        out.resultPreview = thumbnail(grayView(pictures.result), job.previewSize);
    }
    pictures = {};  // it borrows the memory given back below
    tell(JobStage::Ended);
    budget.giveBack(std::move(grant));
    return out;
}

}  // namespace

int BatchExecutor::defaultMaxJobs() { return std::max(1, QThread::idealThreadCount()); }

std::int64_t BatchExecutor::pixelBudgetFor(const MemoryRoom& room) {
    // A quarter of the room is left to the rest of the process (the decoders' own blocks, the
    // libraries, the threads' stacks). Without a bound known, half the physical memory.
    std::int64_t bytes = 0;
    if (const std::optional<std::int64_t> least = room.least()) {
        bytes = *least / 4 * 3;
    } else {
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long pageSize = sysconf(_SC_PAGESIZE);
        if (pages > 0 && pageSize > 0) bytes = std::int64_t{pages} * pageSize / 2;
    }
    // Never nothing: with no room at all the files still go one at a time.
    return std::max<std::int64_t>(1, bytes / kBytesPerPixel);
}

std::int64_t BatchExecutor::defaultPixelBudget() { return pixelBudgetFor(readMemoryRoom()); }

BatchExecutor::BatchExecutor(QObject* parent)
    : QObject(parent),
      pool_(new QThreadPool(this)),
      budget_(std::make_shared<PixelBudget>(defaultPixelBudget())),
      cancel_(std::make_shared<std::atomic<bool>>(false)),
      maxJobs_(defaultMaxJobs()) {
    qRegisterMetaType<pv::BatchResult>();
    pool_->setMaxThreadCount(maxJobs_);
}

BatchExecutor::~BatchExecutor() {
    abort();
    pool_->waitForDone();
}

void BatchExecutor::setMaxJobs(int jobs) {
    maxJobs_ = jobs > 0 ? jobs : defaultMaxJobs();
    pool_->setMaxThreadCount(maxJobs_);
}

void BatchExecutor::setPixelBudget(std::int64_t pixels) {
    budget_ = std::make_shared<PixelBudget>(std::max<std::int64_t>(1, pixels));
}

void BatchExecutor::setJobHook(JobHook hook) {
    std::shared_ptr<const JobHook> next;
    if (hook) next = std::make_shared<const JobHook>(std::move(hook));
    std::lock_guard lock(hookMutex);
    jobHook = std::move(next);
}

void BatchExecutor::start(JobSource source) {
    if (running_) return;
    source_ = std::move(source);
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    held_.reset();
    sourceDone_ = false;
    running_ = true;
    dispatchMore();
}

void BatchExecutor::stop() {
    if (!running_) return;
    sourceDone_ = true;
    held_.reset();
    finishIfDone();
}

void BatchExecutor::abort() {
    cancel_->store(true);
    budget_->wakeAll();
    stop();
}

bool BatchExecutor::conflictsWithInFlight(const BatchJob& job) const {
    if (inFlight_.empty()) return false;
    const QString in = pathKey(job.input);
    const QString out = pathKey(job.output);
    for (const auto& [seq, f] : inFlight_) {
        if (f.result) continue;  // done: its file is written
        const QString fIn = pathKey(f.job.input);
        const QString fOut = pathKey(f.job.output);
        if (fOut == in || fOut == out || fIn == out) return true;
    }
    return false;
}

void BatchExecutor::dispatchMore() {
    // Nothing is handed out while a result's receiver runs: it may be showing a report.
    if (!running_ || delivering_) return;
    // Finished files wait in inFlight_ for the ones before them; they are bounded too.
    const std::size_t maxHeld = static_cast<std::size_t>(maxJobs_) * (1 + kWaitingPerJob);
    while (working_ < maxJobs_ && inFlight_.size() < maxHeld) {
        if (!held_) {
            if (sourceDone_) break;
            std::optional<BatchJob> job = source_();
            if (!running_) return;  // the source stopped the run
            if (!job) {
                sourceDone_ = true;
                break;
            }
            held_ = std::move(job);
        }
        if (conflictsWithInFlight(*held_)) break;
        BatchJob job = std::move(*held_);
        held_.reset();
        launch(std::move(job));
    }
    finishIfDone();
}

void BatchExecutor::launch(BatchJob job) {
    const std::uint64_t seq = nextSeq_++;
    inFlight_.emplace(seq, InFlight{job, std::nullopt});
    ++working_;
    std::shared_ptr<const JobHook> hook = currentJobHook();
    if (hook) (*hook)(job, JobStage::Dispatched, *cancel_);
    pool_->start([this, seq, job = std::move(job), budget = budget_, cancel = cancel_,
                  hook = std::move(hook)] {
        BatchResult result = runJob(job, *budget, *cancel, hook.get());
        // Queued to this object: dropped by Qt if it is gone, and the destructor waits for
        // the workers before it goes.
        QMetaObject::invokeMethod(
            this, [this, seq, r = std::move(result)]() mutable { onWorkerDone(seq, std::move(r)); },
            Qt::QueuedConnection);
    });
}

void BatchExecutor::onWorkerDone(std::uint64_t seq, BatchResult result) {
    --working_;
    auto it = inFlight_.find(seq);
    if (it != inFlight_.end()) it->second.result = std::move(result);
    QPointer<BatchExecutor> self(this);
    deliver();
    if (!self) return;
    dispatchMore();
}

void BatchExecutor::deliver() {
    if (delivering_) return;  // the outer delivery picks this result up in order
    delivering_ = true;
    QPointer<BatchExecutor> self(this);
    while (!inFlight_.empty() && inFlight_.begin()->second.result) {
        BatchResult r = std::move(*inFlight_.begin()->second.result);
        inFlight_.erase(inFlight_.begin());
        emit fileFinished(r);
        if (!self) return;
    }
    delivering_ = false;
}

void BatchExecutor::finishIfDone() {
    if (running_ && sourceDone_ && !held_ && inFlight_.empty() && !delivering_) {
        running_ = false;
        source_ = nullptr;
        budget_->clear();  // every worker has given its memory back: the run is over
        returnFreeMemory();
        emit finished();
    }
}

void BatchExecutor::runToCompletion(JobSource source,
                                    const std::function<void(const BatchResult&)>& onResult,
                                    int maxJobs) {
    BatchExecutor executor;
    executor.setMaxJobs(maxJobs);
    QEventLoop loop;
    QObject::connect(&executor, &BatchExecutor::fileFinished, &executor, onResult);
    QObject::connect(&executor, &BatchExecutor::finished, &loop, &QEventLoop::quit);
    executor.start(std::move(source));
    if (executor.isRunning()) loop.exec();
}

}  // namespace pv
