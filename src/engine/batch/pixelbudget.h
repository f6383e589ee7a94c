// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/base/types.h"
#include "engine/base/workmemory.h"
#include "platform/heap.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace pv {

// What a pixel in flight costs, about: the decoded photo (4 bytes), the page (1) and the
// encoded page (up to 1 more). Memory kept between files is charged at the same rate.
inline constexpr std::int64_t kBytesPerPixel = 6;

inline std::int64_t pixelsFor(std::size_t bytes) {
    return static_cast<std::int64_t>((bytes + kBytesPerPixel - 1) / kBytesPerPixel);
}

// An Outline page's working pictures (the photo reduced, its gray, gradient and regions, the
// lines at the page's size) take about as much again for each pixel of the page. Peak memory
// above the program's own 30 MB: 609 MB for the Outline page of a 60-MP photo against 309 MB
// for its filter page; 278 and 345 MB for its Outline pages of 3 and 15 MP (--size 2000 and
// 4500), so 5.5 bytes more for each pixel of the page.
inline constexpr std::int64_t kOutlineBytesPerPagePixel = 6;

// The pixels a file is charged while it is made: its photo's, and for an Outline page also its
// page's (the page's size after the page-size option).
inline std::int64_t jobPixels(std::int64_t photoPixels, std::int64_t pagePixels, PageStyle style) {
    if (style != PageStyle::Outlines) return photoPixels;
    return photoPixels + pagePixels * kOutlineBytesPerPagePixel / kBytesPerPixel;
}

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

}  // namespace pv
