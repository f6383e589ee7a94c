// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Start button's run: converts every row of the list, top to bottom, on the engine's
// executor, with progress, validation messages and a report for each file that fails.

#include "engine/batch/batchexecutor.h"
#include "engine/files/outputnaming.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSet>

#include <memory>
#include <optional>

namespace pv {

class Form1;

class BatchRun : public QObject {
    Q_OBJECT
public:
    explicit BatchRun(Form1& form);
    ~BatchRun() override;

    bool isConverting() const { return converting_; }
    int convertedCount() const { return converted_; }

    void start();     // the Start button
    void stop();      // the Stop button: files in flight finish, nothing more starts
    void shutdown();  // the window closes: files in flight end without writing, no reports

    BatchExecutor& executor() { return executor_; }

private:
    std::optional<BatchJob> nextJob();
    void onFileFinished(const BatchResult& result);
    void onFinished();

    Form1& form_;
    BatchExecutor executor_;
    bool converting_ = false;
    bool running_ = false;
    bool stopped_ = false;
    bool closing_ = false;
    int rowCount_ = 0;  // the rows when the run started; rows added later wait for the next run
    int nextRow_ = 0;
    int converted_ = 0;
    int numbered_ = 0;           // pages written under a numbered name
    QSet<qint64> numberedRows_;  // the rows whose page was given a numbered name
    PageAssigner pages_;
    bool svg_ = false;  // Outline pages also as SVG, as chosen when the run started
    std::unique_ptr<ColoringBook> book_;  // the run's printable book, when asked for
    QString bookFolder_;
    QElapsedTimer lastPreview_;  // since the last file given small pictures for the boxes
    static constexpr int kPreviewEveryMs = 250;  // this run's pages: two photos never share one
};

}  // namespace pv
