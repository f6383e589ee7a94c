// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The live preview of one photo: its coloring page computed by the engine's filter on the
// full-resolution picture, both scaled to fit the picture boxes. The work runs on a worker
// thread of its own. The decoded picture of the shown file is kept there, so a slider move
// re-runs only the filter; a newer request replaces a waiting one (latest wins, no queue).

#include "engine/base/types.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>

namespace pv {

struct PreviewFrame {
    QString path;
    FilterSettings filter;
    PageOptions page;
    FilterSettings used;   // the values the page was made with (Auto's, with Auto)
    QImage source;         // the photo at full resolution (Format_RGB32)
    QImage result;         // the engine's output at full resolution (Format_Grayscale8)
    QImage sourceFitted;   // both scaled to fit the requested size, aspect kept
    QImage resultFitted;
    QString error;         // not empty: the photo could not be shown, and why
};

class PreviewController : public QObject {
    Q_OBJECT
public:
    explicit PreviewController(QObject* parent = nullptr);
    // Waits for the worker; work under way is dropped.
    ~PreviewController() override;

    // Shows this file; reads it again if it changed on disk since it was last read.
    void show(const QString& path, const FilterSettings& filter, const QSize& fitSize,
              const PageOptions& page = {});
    // New filter values or box size for the file shown; nothing when no file is shown.
    void setFilter(const FilterSettings& filter);
    void setFitSize(const QSize& fitSize);
    void setPage(const PageOptions& page);
    // Shows nothing and lets go of the kept pictures.
    void clear();

    // The file asked for last (empty after clear()).
    QString requestedPath() const { return path_; }
    // The latest picture delivered: still the previous one while newer work is under way.
    const PreviewFrame& current() const { return current_; }
    QImage currentResult() const { return current_.result; }
    // Counts the requests handed to the worker; a request that changes nothing is not one.
    std::uint64_t generation() const { return generation_; }
    // Every request has been worked through or superseded, and its outcome delivered.
    bool isIdle() const { return finished_ >= generation_; }

signals:
    // current() holds a newer picture or error for the requested file.
    void frameReady();

private:
    struct Worker;
    struct Request;

    void post(bool recheckFile);
    void deliver(std::uint64_t generation, std::shared_ptr<PreviewFrame> frame);

    std::unique_ptr<Worker> worker_;
    QString path_;
    FilterSettings filter_;
    PageOptions page_;
    QSize fitSize_;
    PreviewFrame current_;
    std::uint64_t generation_ = 0;
    std::uint64_t finished_ = 0;   // the newest request the worker is done with
    std::uint64_t validFrom_ = 0;  // frames of older requests belong to another file
};

}  // namespace pv
