// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/batchrun.h"

#include "app/filelistview.h"
#include "app/form1.h"
#include "app/progressbar.h"
#include "engine/files/outputnaming.h"
#include "platform/errorreport.h"

#include <QDir>
#include <QFileInfo>
#include "platform/pathhelpers.h"

namespace pv {
namespace {

const QString kLocation = QStringLiteral("in Hatchmere2021/08/31.Form1.PushButton2_Click ");

QString processingCaption(const QString& path) {
    return QStringLiteral("Processing: ") + GetFileNamePart(path);
}

// The second line of the closing message, when some pages could not have their own name.
QString numberedPagesLine(int numbered) {
    if (numbered == 0) return {};
    return QStringLiteral("\r\n%1 %2 given a numbered name (NAME-grayscale-2.jpg and on), as "
                          "another photo of this run or a file that is not a page has the same "
                          "name.")
        .arg(numbered)
        .arg(numbered == 1 ? QStringLiteral("page was") : QStringLiteral("pages were"));
}

// The closing message's line about the book: where it is and what it holds, or why it is not.
QString bookLine(ColoringBook& book, const QString& folder) {
    const int pages = book.pageCount();
    QString why;
    if (!book.close(&why)) return QStringLiteral("\r\nThe printable book was not written: %1.").arg(why);
    return QStringLiteral("\r\nThe printable book %1 (%2 %3) is in %4")
        .arg(QFileInfo(book.path()).fileName())
        .arg(pages)
        .arg(pages == 1 ? QStringLiteral("page") : QStringLiteral("pages"))
        .arg(QDir::toNativeSeparators(folder));
}

}  // namespace

BatchRun::BatchRun(Form1& form) : form_(form) {
    connect(&executor_, &BatchExecutor::fileFinished, this, &BatchRun::onFileFinished);
    connect(&executor_, &BatchExecutor::finished, this, &BatchRun::onFinished);
}

BatchRun::~BatchRun() { shutdown(); }

void BatchRun::start() {
    if (converting_) return;  // a run is already under way
    converting_ = true;
    if (form_.fileList().count() == 0) {
        form_.prompts().message(QStringLiteral("No files added."), form_.applicationTitle(),
                                UserPrompts::Icon::None);
        converting_ = false;
        form_.runEnded();
        return;
    }
    const UserChoices atStart = form_.choices();
    if (!IsDirectory(atStart.outputFolder) && atStart.option != OutputOption::BesideInput) {
        form_.prompts().message(QStringLiteral("Folder does not exist. Please select another folder."),
                                form_.applicationTitle(), UserPrompts::Icon::None);
        converting_ = false;
        form_.runEnded();
        return;
    }
    // The book goes where the pages go: the output folder, or beside the list's first photo.
    book_.reset();
    if (atStart.book) {
        bookFolder_ = QFileInfo(outputPath(form_.fileList().rowText(1), atStart.option,
                                           atStart.outputFolder))
                          .absolutePath();
        book_ = std::make_unique<ColoringBook>(bookPathIn(bookFolder_), *atStart.book);
        if (!book_->error().isEmpty()) {
            form_.prompts().message(QStringLiteral("The printable book cannot be written: %1.")
                                        .arg(book_->error()),
                                    form_.applicationTitle(), UserPrompts::Icon::Warning);
            book_.reset();
            converting_ = false;
            form_.runEnded();
            return;
        }
    }
    rowCount_ = form_.fileList().count();
    // Whether Outline pages are also SVG is settled for the whole run: the SVG's name is kept
    // free beside every page handed out, which a choice made halfway could not promise.
    svg_ = atStart.settings.svg;
    pages_ = svg_ ? PageAssigner({QStringLiteral("svg")}) : PageAssigner();
    // No page may replace another photo of the list.
    for (const QString& row : form_.fileList().rows()) pages_.reservePhoto(row);
    nextRow_ = 0;
    lastPreview_.invalidate();
    converted_ = 0;
    numbered_ = 0;
    numberedRows_.clear();
    stopped_ = false;
    running_ = true;
    form_.beginBusy();  // the hourglass for the whole run
    form_.runStarting();
    form_.setStopEnabled(true);
    executor_.start([this] { return nextJob(); });
}

std::optional<BatchJob> BatchRun::nextJob() {
    if (stopped_ || closing_ || nextRow_ >= rowCount_) return std::nullopt;
    const int row = ++nextRow_;
    const int count = form_.fileList().count();
    if (row > count) return std::nullopt;  // rows cannot be removed while busy; be safe anyway

    form_.progressBar().setPercent(double(row) / double(count) * 100.0);
    const QString path = form_.fileList().rowText(row);
    form_.progressBar().setCaption(processingCaption(path));

    BatchJob job;
    // The path itself is what the loader opens (there is no short form here); a file that is
    // gone is reported as such instead of being converted from an empty picture.
    job.input = path;
    // the choices as they stand at this file's dispatch, read once so the file never
    // mixes two moments.
    const UserChoices now = form_.choices();
    const OutputOption option = now.option;
    const QString& folder = now.outputFolder;
    if (option == OutputOption::ToFolder && !IsDirectory(folder)) {
        // The folder was checked at the start; emptied or removed since, the page would land
        // in the program's working folder.
        ConversionResult refused;
        refused.failedStep = ConversionStep::Save;
        refused.errorNumber = errnum::PathNotFound;
        refused.description = QStringLiteral("Folder does not exist. Please select another folder.");
        job.refusal = refused;
    }
    const QString page = outputPath(path, option, folder);
    job.output = pages_.assign(path, page);
    if (job.output != page) numberedRows_.insert(row);
    job.settings = now.settings;
    job.settings.svg = svg_;
    job.tag = row;
    if (book_) job.book = book_->paper();
    // Small pictures are made only for files that will be seen: a few a second, and the last.
    if (row == rowCount_ || !lastPreview_.isValid() || lastPreview_.elapsed() >= kPreviewEveryMs) {
        job.previewSize = form_.pictureBoxSize();
        lastPreview_.start();
    }
    return job;
}

void BatchRun::onFileFinished(const BatchResult& r) {
    if (closing_) return;
    if (r.result.ok()) {
        ++converted_;
        if (numberedRows_.contains(r.job.tag)) ++numbered_;
        if (book_) book_->addSheet(r.sheet);
        if (r.job.previewSize.isValid()) form_.showPictures(r.sourcePreview, r.resultPreview);
        return;
    }
    if (r.result.cancelled) return;
    // While the report is open the caption names the file it is about.
    form_.progressBar().setCaption(processingCaption(r.job.input));
    ErrorReport(form_.prompts(), r.result.description, kLocation, static_cast<int>(r.result.failedStep));
}

void BatchRun::onFinished() {
    if (!running_) return;
    running_ = false;
    form_.setStopEnabled(false);
    if (closing_) {
        book_.reset();  // an unfinished book leaves an earlier one as it was
        converting_ = false;
        return;
    }
    form_.endBusy();
    form_.progressBar().setPercent(0);
    form_.progressBar().setCaption(QStringLiteral("Progress Bar"));
    // The pages made are all in the book, also when the run was stopped.
    const QString book = book_ ? bookLine(*book_, bookFolder_) : QString();
    book_.reset();
    if (stopped_) {
        form_.prompts().message(QStringLiteral("Stopped. %1 of %2 files converted.")
                                        .arg(converted_)
                                        .arg(rowCount_) +
                                    numberedPagesLine(numbered_) + book,
                                form_.applicationTitle(), UserPrompts::Icon::None);
    } else {
        form_.prompts().message(QStringLiteral("Done.") + numberedPagesLine(numbered_) + book,
                                form_.applicationTitle(), UserPrompts::Icon::None);
    }
    converting_ = false;
    form_.runEnded();
}

void BatchRun::stop() {
    if (!running_) return;
    stopped_ = true;
    form_.setStopEnabled(false);
    executor_.stop();
}

void BatchRun::shutdown() {
    closing_ = true;
    executor_.abort();
}

}  // namespace pv
