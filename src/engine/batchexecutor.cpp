// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/batchexecutor.h"

#include "engine/orientation.h"
#include "engine/pictureloader.h"
#include "engine/thumbnail.h"
#include "engine/workmemory.h"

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

// What a pixel in flight costs, about: the decoded photo (4 bytes), the page (1) and the
// encoded page (up to 1 more). Memory kept between files is charged at the same rate.
constexpr std::int64_t kBytesPerPixel = 6;

std::int64_t pixelsFor(std::size_t bytes) {
    return static_cast<std::int64_t>((bytes + kBytesPerPixel - 1) / kBytesPerPixel);
}

}  // namespace

// Bounds the pixels decoded at once, so that several huge photos in flight do not exhaust
// memory. A picture larger than the whole budget waits until it can run alone.
//
// The buffers a worker keeps from file to file (WorkMemory) are handed out here too, and count
// against the budget while they are kept: each grows to the largest picture its worker met, so
// after two huge photos two such sets could otherwise stay alive where the budget allowed one.
// A kept set is charged its size whether idle or lent to a job (which holds at least that
// much); when a job cannot get its pixels, the idle sets, then its own too small one, are
// given back to the system before it waits.
class PixelBudget {
public:
    explicit PixelBudget(std::int64_t total) : total_(total), available_(total) {}

    struct Grant {
        std::unique_ptr<WorkMemory> memory;
        std::int64_t held = 0;
    };

    // Pixels for a picture, and a set of buffers to make its page in; nothing when the run is
    // cancelled first. onWait is told when the worker is about to sleep, with the lock held.
    Grant acquire(std::int64_t want, const std::atomic<bool>& cancel,
                  const std::function<void()>& onWait = {}) {
        std::unique_lock lock(mutex_);
        want = std::clamp<std::int64_t>(want, 0, total_);
        Grant grant;
        bool told = false;
        bool gaveBack = false;
        for (;;) {
            if (cancel.load()) {
                if (grant.memory) idle_.push_back({std::move(grant.memory), grant.held});
                return {};
            }
            // The largest kept set: a huge picture after a huge picture needs no second one.
            if (!grant.memory && !idle_.empty()) {
                auto largest = std::max_element(idle_.begin(), idle_.end(),
                                                [](const Kept& a, const Kept& b) {
                                                    return a.charge < b.charge;
                                                });
                grant.memory = std::move(largest->memory);
                grant.held = largest->charge;
                idle_.erase(largest);
            }
            const std::int64_t need = std::max(want, grant.held) - grant.held;
            if (need <= available_) {
                available_ -= need;
                grant.held += need;
                break;
            }
            if (!idle_.empty()) {
                for (const Kept& k : idle_) available_ += k.charge;
                idle_.clear();
                gaveBack = true;
                continue;
            }
            if (grant.memory) {
                available_ += grant.held;
                grant.memory.reset();
                grant.held = 0;
                gaveBack = true;
                continue;
            }
            if (onWait && !told) onWait();
            told = true;
            freed_.wait(lock);
        }
        lock.unlock();
        if (gaveBack) returnFreeMemory();
        if (!grant.memory) grant.memory = std::make_unique<WorkMemory>();
        return grant;
    }

    // A job's pixels come back; its buffers are kept for the next job, charged their size.
    void giveBack(Grant grant) {
        const std::int64_t charge = grant.memory ? pixelsFor(grant.memory->keptBytes()) : 0;
        {
            std::lock_guard lock(mutex_);
            available_ += grant.held - charge;
            if (grant.memory) idle_.push_back({std::move(grant.memory), charge});
        }
        freed_.notify_all();
    }

    // The run is over: the kept buffers go back to the system.
    void clear() {
        {
            std::lock_guard lock(mutex_);
            for (const Kept& k : idle_) available_ += k.charge;
            idle_.clear();
        }
        freed_.notify_all();
    }

    void wakeAll() {
        std::lock_guard lock(mutex_);
        freed_.notify_all();
    }

private:
    struct Kept {
        std::unique_ptr<WorkMemory> memory;
        std::int64_t charge;
    };

    std::mutex mutex_;
    std::condition_variable freed_;
    const std::int64_t total_;
    std::int64_t available_;  // below zero while kept buffers outgrow what their jobs held
    std::vector<Kept> idle_;
};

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
    if (auto size = peekPictureSize(job.input))
        pixels = std::int64_t{size->width()} * size->height();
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
            out.sheet = prepareBookSheet(pictures.result, *job.book);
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
    keepLargeBlocksForReuse();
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
