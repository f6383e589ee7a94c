// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Converts a batch of files on worker threads, several at once, with results that are the same
// as converting the files one after the other.
//
// The executor pulls: whenever a worker is free it asks its caller for the next job, so the
// caller can read each job's settings at the moment it starts. Results come back on the
// caller's thread in the order the jobs were handed out. A job that would read or write a path
// that an earlier job still in flight writes (or reads) waits for it, so when two jobs share an
// output path the later one wins, as in a sequential run.

#include "engine/book/coloringbook.h"
#include "engine/run/conversion.h"
#include "engine/base/types.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QThreadPool;

namespace pv {

struct BatchJob {
    QString input;
    QString output;
    ConversionSettings settings;
    qint64 tag = 0;        // the caller's own id, such as the row
    QSize previewSize;     // when valid, the result carries both pictures scaled to fit it
    OutputRoot outputRoot;  // when set, the output's missing folders under it are created
    // When set, the file fails with this at once, without being read: the caller found at
    // dispatch that it cannot be converted (its output folder has gone, say).
    std::optional<ConversionResult> refusal;
    // When set, the result also carries the page made ready for a book on this paper.
    std::optional<Paper> book;
};

struct BatchResult {
    BatchJob job;
    ConversionResult result;
    QImage sourcePreview;  // scaled off the caller's thread, only with a preview size
    QImage resultPreview;
    BookSheet sheet;       // only with a book paper; empty when it could not be made
};

class PixelBudget;
struct MemoryRoom;

// Where a job stands, as told to a job hook.
enum class JobStage {
    Dispatched,        // on the caller's thread: the job is handed to a worker
    WaitingForMemory,  // on the worker, under the pixel budget's lock: the budget is spent and
                       // the worker is about to sleep until memory is given back; must not block
    Started,           // on the worker: its pixels are granted; of its file only the size is read
    Ended,             // on the worker: a started job converted, failed or cancelled, its pixels
                       // not yet given back
};

// Lets a test watch every job of every executor, or hold one at a stage (until the run is
// cancelled, say) so that a race happens on purpose. cancelled is the run's cancel flag.
using JobHook =
    std::function<void(const BatchJob& job, JobStage stage, const std::atomic<bool>& cancelled)>;

class BatchExecutor : public QObject {
    Q_OBJECT
public:
    using JobSource = std::function<std::optional<BatchJob>()>;

    explicit BatchExecutor(QObject* parent = nullptr);
    // Stops dispatching, ends the files in flight without writing and waits for the workers.
    ~BatchExecutor() override;

    // How many finished files may wait for an earlier, slower one before nothing more starts:
    // their pictures are held until they are handed on in order.
    static constexpr int kWaitingPerJob = 4;

    // How many files may be in flight at once (default: the number of cores).
    void setMaxJobs(int jobs);
    int maxJobs() const { return maxJobs_; }
    // How many pixels may be decoded at once across all workers (default: from the memory).
    void setPixelBudget(std::int64_t pixels);

    // Starts pulling jobs from source until it returns nullopt. Not while running.
    void start(JobSource source);
    // Hands out nothing more; files in flight finish normally. finished() follows.
    void stop();
    // Like stop(), and files in flight end before anything is written.
    void abort();
    bool isRunning() const { return running_; }

    // Runs a whole batch and waits for it (for callers without an event loop of their own).
    // onResult is called on this thread, in job order.
    static void runToCompletion(JobSource source, const std::function<void(const BatchResult&)>&
                                                      onResult,
                                int maxJobs = 0);

    static int defaultMaxJobs();
    // How many pixels may be in flight with this much room (about six bytes each), from the
    // tightest bound: free memory, the process's limits, its control group's.
    static std::int64_t pixelBudgetFor(const MemoryRoom& room);
    static std::int64_t defaultPixelBudget();

    // Process-wide, for tests: called at each stage of the jobs dispatched from now on; an
    // empty hook (the default) ends that.
    static void setJobHook(JobHook hook);

signals:
    void fileFinished(const pv::BatchResult& result);
    void finished();

private:
    struct InFlight {
        BatchJob job;
        std::optional<BatchResult> result;
    };

    void dispatchMore();
    bool conflictsWithInFlight(const BatchJob& job) const;
    void launch(BatchJob job);
    void onWorkerDone(std::uint64_t seq, BatchResult result);
    void deliver();
    void finishIfDone();

    QThreadPool* pool_;
    std::shared_ptr<PixelBudget> budget_;  // with the buffers workers keep between files
    std::shared_ptr<std::atomic<bool>> cancel_;
    int maxJobs_;
    JobSource source_;
    std::optional<BatchJob> held_;       // the next job, waiting for an earlier one to finish
    std::map<std::uint64_t, InFlight> inFlight_;  // by sequence number, in dispatch order
    std::uint64_t nextSeq_ = 0;
    int working_ = 0;                    // jobs on workers, not yet returned
    bool running_ = false;
    bool sourceDone_ = false;
    bool delivering_ = false;            // a result's receiver is running (maybe in a dialog)
};

}  // namespace pv

Q_DECLARE_METATYPE(pv::BatchResult)
