// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Watches the batch executor's jobs through its job hook while it lives: records the stages
// each job reaches, in order, and holds a job at a stage until the test lets it go or its run
// is cancelled, so that what would be a race happens the same way every time.

#include "engine/batch/batchexecutor.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace pvtest {

class JobWatch {
public:
    using Stage = pv::JobStage;

    // Runs on the thread of each stage, after it is recorded and before any hold; a job held
    // by it or released from it is fine, and so is acting on the window (Dispatched only).
    std::function<void(const pv::BatchJob&, Stage)> onStage;

    JobWatch() {
        pv::BatchExecutor::setJobHook(
            [this](const pv::BatchJob& job, Stage stage, const std::atomic<bool>& cancelled) {
                reach(job, stage, cancelled);
            });
    }
    ~JobWatch() {
        pv::BatchExecutor::setJobHook({});
        releaseAll();
    }
    JobWatch(const JobWatch&) = delete;
    JobWatch& operator=(const JobWatch&) = delete;

    // The job tagged `tag` waits at `stage` until release(tag), releaseAll(), or its run is
    // cancelled.
    void holdAt(qint64 tag, Stage stage) {
        std::lock_guard lock(mutex_);
        holds_.insert({tag, stage});
    }
    void release(qint64 tag) {
        {
            std::lock_guard lock(mutex_);
            released_.insert(tag);
        }
        changed_.notify_all();
    }
    void releaseAll() {
        {
            std::lock_guard lock(mutex_);
            allReleased_ = true;
        }
        changed_.notify_all();
    }

    // Blocks until the job has reached the stage; false when it has not within half a minute.
    bool waitFor(qint64 tag, Stage stage) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return positionLocked(tag, stage) >= 0; });
    }
    bool reached(qint64 tag, Stage stage) const { return position(tag, stage) >= 0; }
    // Where the stage comes in the order of everything recorded; -1 when it has not come.
    int position(qint64 tag, Stage stage) const {
        std::lock_guard lock(mutex_);
        return positionLocked(tag, stage);
    }
    // Holds that ended by running out of patience, neither released nor cancelled.
    int expiredHolds() const {
        std::lock_guard lock(mutex_);
        return expired_;
    }

private:
    static constexpr std::chrono::seconds kPatience{30};

    int positionLocked(qint64 tag, Stage stage) const {
        for (std::size_t i = 0; i < log_.size(); ++i)
            if (log_[i] == std::pair{tag, stage}) return static_cast<int>(i);
        return -1;
    }

    void reach(const pv::BatchJob& job, Stage stage, const std::atomic<bool>& cancelled) {
        bool held = false;
        {
            std::lock_guard lock(mutex_);
            log_.emplace_back(job.tag, stage);
            held = holds_.count({job.tag, stage}) > 0;
        }
        changed_.notify_all();
        if (onStage) onStage(job, stage);
        if (!held) return;
        // The cancel flag has no way to wake this wait: it is looked at every millisecond.
        std::unique_lock lock(mutex_);
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (!allReleased_ && !released_.count(job.tag) && !cancelled.load()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                ++expired_;
                return;
            }
            changed_.wait_for(lock, std::chrono::milliseconds(1));
        }
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<qint64, Stage>> log_;
    std::set<std::pair<qint64, Stage>> holds_;
    std::set<qint64> released_;
    bool allReleased_ = false;
    int expired_ = 0;
};

}  // namespace pvtest
