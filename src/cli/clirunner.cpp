// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/clirunner.h"

#include "engine/batch/batchexecutor.h"
#include "engine/run/pagesheet.h"
#include "engine/files/outputfolder.h"
#include "engine/files/outputnaming.h"
#include "filelist/folderreading.h"
#include "filelist/folderwalk.h"
#include "platform/pathhelpers.h"
#include "platform/names.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace pv::cli {
namespace {

constexpr int kBarWidth = 30;

// Thrown from a folder walk's pause when a signal asks the run to end.
struct WalkInterrupted {};

void drawProgress(QTextStream& err, int done, int total, const QString& name) {
    const int filled = total > 0 ? done * kBarWidth / total : kBarWidth;
    err << '\r' << "\x1b[K[" << QString(filled, QLatin1Char('#'))
        << QString(kBarWidth - filled, QLatin1Char('.')) << "] " << done << '/' << total;
    if (!name.isEmpty()) err << "  " << printable(name);
    err.flush();
}

void clearProgress(QTextStream& err) {
    err << '\r' << "\x1b[K";
    err.flush();
}

// One photo to convert, and where its page goes before names are shared out.
struct Photo {
    QString path;
    QString page;  // below -o, in the folder that mirrors the photo's subfolder
};

// The inputs as photos: files named directly keep the flat naming; a folder stands for its
// files, whose pages mirror the folder's subfolders under -o. The walk leaves out the
// program's own earlier pages and tells every folder or name it had to skip.
class PhotoCollector {
public:
    PhotoCollector(const CliOptions& options, QTextStream& err, const std::atomic<int>* signal)
        : options_(options), err_(err), signal_(signal) {
        extension_ = options.settings.format == OutputFormat::Png ? QStringLiteral("png")
                                                                  : QStringLiteral("jpg");
    }

    // Throws WalkInterrupted when a signal came during a walk.
    std::vector<Photo> collect() {
        std::vector<Photo> photos;
        for (const QString& input : options_.inputs) {
            if (IsDirectory(input))
                addFolder(input, photos);
            else
                photos.push_back({input, pageFor(input)});
        }
        return photos;
    }

    int problems() const { return problems_; }

private:
    QString pageFor(const QString& photo) const {
        const OutputOption where =
            options_.outputDir.isEmpty() ? OutputOption::BesideInput : OutputOption::ToFolder;
        return outputPath(photo, where, options_.outputDir, PathStyle::Native, extension_);
    }

    void report(const QString& path, const QString& reason) {
        ++problems_;
        err_ << printable(QDir::toNativeSeparators(path)) << ": " << printable(reason) << '\n';
        err_.flush();
    }

    void addFolder(const QString& folder, std::vector<Photo>& photos) {
        WalkContext ctx;
        ctx.yield = [this] {
            if (signal_ && signal_->load()) throw WalkInterrupted{};
        };
        ctx.onSkipped = [this](const QString& path, const QString& reason) { report(path, reason); };
        ctx.skipFile = [](const QString& path, const QString&) { return isEarlierOutput(path); };
        const QStringList files =
            collectFolderFiles(folder, QStringLiteral("*.") + options_.extension, ctx,
                               [this](const QString& path, const QString& description) {
                                   report(path, description);
                               });
        if (files.isEmpty()) {
            report(folder, QStringLiteral("no files to convert in this folder"));
            return;
        }
        const QDir base(folder);
        for (const QString& file : files) {
            if (options_.outputDir.isEmpty()) {
                photos.push_back({file, pageFor(file)});
                continue;
            }
            const QString relativeFolder = QFileInfo(base.relativeFilePath(file)).path();
            const QString pageFolder = relativeFolder == QLatin1String(".")
                                           ? options_.outputDir
                                           : options_.outputDir + u'/' + relativeFolder;
            photos.push_back({file, outputPath(file, OutputOption::ToFolder, pageFolder,
                                               PathStyle::Native, extension_)});
        }
    }

    const CliOptions& options_;
    QTextStream& err_;
    const std::atomic<int>* signal_;
    QString extension_;
    int problems_ = 0;
};

int signalExit(const std::atomic<int>* signal, QTextStream& err) {
    if (claimInterruptedNotice()) err << "Interrupted.\n";
    err.flush();
    return kExitSignalBase + signal->load();
}

// --book-from-pages: the pages given, in their order, into one book; a file that is no page of
// ours is named and left out, and the others are still bound.
int bindPages(const CliOptions& options, QTextStream& out, QTextStream& err, bool progress,
              const std::atomic<int>* signal) {
    const QString shownBook = printable(QDir::toNativeSeparators(options.bookPath));
    // The book never replaces a file it is made from, whatever that file turns out to be.
    PageAssigner given;
    for (const QString& page : options.inputs) given.reservePhoto(page);
    if (given.holds(options.bookPath)) {
        err << "cannot write " << shownBook << ": a page given has that name\n";
        return kExitUsage;
    }
    ColoringBook book(options.bookPath, options.book);
    if (!book.error().isEmpty()) {
        err << book.error() << '\n';
        return kExitUsage;
    }
    const int total = int(options.inputs.size());
    int failed = 0;
    if (progress) drawProgress(err, 0, total, {});
    for (int i = 0; i < total; ++i) {
        if (signal && signal->load()) return signalExit(signal, err);
        const QString& path = options.inputs[i];
        const PageSheet page = sheetFromPage(path, options.book.paper);
        if (page.ok()) {
            book.addSheet(page.sheet);
        } else {
            ++failed;
            if (progress) clearProgress(err);
            err << printable(QDir::toNativeSeparators(path)) << ": " << printable(page.error)
                << '\n';
            err.flush();
        }
        if (progress) drawProgress(err, i + 1, total, GetFileNamePart(path));
    }
    if (progress) clearProgress(err);
    if (signal && signal->load()) return signalExit(signal, err);
    out << "Bound " << total - failed << " of " << total << (total == 1 ? " page" : " pages");
    if (failed > 0) out << " (" << failed << " refused)";
    out << ".\n";
    const int sheets = book.pageCount();
    QString why;
    bool bookFailed = false;
    if (book.close(&why)) {
        out << "The book " << shownBook << " holds " << sheets << (sheets == 1 ? " page.\n" : " pages.\n");
    } else {
        bookFailed = true;
        err << shownBook << ": the book was not written: " << printable(why) << '\n';
    }
    out.flush();
    err.flush();
    return failed > 0 || bookFailed ? kExitFailures : kExitOk;
}

}  // namespace

QString printable(const QString& text) { return shownText(text); }

bool claimInterruptedNotice() {
    static std::atomic<bool> said{false};
    return !said.exchange(true);
}

int runCli(const CliOptions& options, QTextStream& out, QTextStream& err, bool progress,
           const std::atomic<int>* signal) {
    if (options.bindPages) return bindPages(options, out, err, progress, signal);
    if (!options.outputDir.isEmpty() && !IsDirectory(options.outputDir)) {
        // A name that is taken by a file needs another answer than a missing folder: creating
        // the folder would not help.
        const QFileInfo taken(options.outputDir);
        if (taken.isFile())
            err << "This is a file, not a folder. Please select another folder.\n";
        else if (taken.exists())
            err << "This is not a folder. Please select another folder.\n";
        else
            err << "Folder does not exist. Please select another folder.\n";
        err << printable(QDir::toNativeSeparators(options.outputDir)) << '\n';
        return kExitUsage;
    }

    PhotoCollector collector(options, err, signal);
    std::vector<Photo> photos;
    try {
        photos = collector.collect();
    } catch (const WalkInterrupted&) {
        return signalExit(signal, err);
    }
    const int total = static_cast<int>(photos.size());

    // No two photos of the run share a page, and no page replaces another photo of the run.
    // Handed out before the run, so that the book can be checked against every one of them.
    // An SVG page takes its page's number, so its name is kept free too.
    PageAssigner pages(options.settings.writesSvg() ? QStringList{QStringLiteral("svg")}
                                                    : QStringList{});
    for (const Photo& p : photos) pages.reservePhoto(p.path);
    std::vector<QString> assigned;
    assigned.reserve(photos.size());
    for (const Photo& p : photos) assigned.push_back(pages.assign(p.path, p.page));

    // Made after the walk, so its temporary file is never taken for a photo; refused before any
    // page is made when it cannot be written, or when it would be a photo or a page of this run.
    std::unique_ptr<ColoringBook> book;
    if (!options.bookPath.isEmpty()) {
        if (pages.holds(options.bookPath)) {
            err << "cannot write " << printable(QDir::toNativeSeparators(options.bookPath))
                << ": a photo or a page of this run has that name\n";
            return kExitUsage;
        }
        book = std::make_unique<ColoringBook>(options.bookPath, options.book);
        if (!book->error().isEmpty()) {
            err << book->error() << '\n';
            return kExitUsage;
        }
    }

    // Every page and subfolder under -o is made from this one handle: the folder swapped for a
    // link during the run is not followed.
    OutputRoot root;
    if (!options.outputDir.isEmpty()) {
        root = openOutputRoot(options.outputDir);
        if (!root.folder) {
            err << printable(QDir::toNativeSeparators(options.outputDir)) << ": "
                << QString::fromLocal8Bit(std::strerror(errno)) << '\n';
            return kExitUsage;
        }
    }

    int next = 0;
    auto source = [&]() -> std::optional<BatchJob> {
        if (next >= total) return std::nullopt;
        const Photo& photo = photos[static_cast<std::size_t>(next)];
        BatchJob job;
        job.input = photo.path;
        job.output = assigned[static_cast<std::size_t>(next)];
        if (!options.outputDir.isEmpty()) job.outputRoot = root;
        job.settings = options.settings;
        job.tag = next++;
        if (book) job.book = options.book.paper;
        return job;
    };

    int done = 0;
    int failedFiles = 0;
    int numbered = 0;  // pages written under a numbered name
    BatchExecutor executor;
    executor.setMaxJobs(options.jobs);
    QObject::connect(&executor, &BatchExecutor::fileFinished, [&](const BatchResult& r) {
        ++done;
        if (r.result.ok() && r.job.output != photos[static_cast<std::size_t>(r.job.tag)].page)
            ++numbered;
        if (r.result.ok() && book) book->addSheet(r.sheet);
        if (!r.result.ok() && !r.result.cancelled) {
            ++failedFiles;
            if (progress) clearProgress(err);
            err << printable(QDir::toNativeSeparators(r.job.input)) << ": "
                << printable(r.result.description) << '\n';
            err.flush();
        }
        if (progress) drawProgress(err, done, total, GetFileNamePart(r.job.input));
    });

    QEventLoop loop;
    QObject::connect(&executor, &BatchExecutor::finished, &loop, &QEventLoop::quit);
    QTimer signalCheck;
    if (signal) {
        QObject::connect(&signalCheck, &QTimer::timeout, [&] {
            if (signal->load()) executor.abort();
        });
        signalCheck.start(50);
    }
    if (signal && signal->load()) return signalExit(signal, err);
    if (progress) drawProgress(err, 0, total, {});
    executor.start(source);
    if (executor.isRunning()) loop.exec();
    if (progress) clearProgress(err);

    if (signal && signal->load()) return signalExit(signal, err);
    const int converted = done - failedFiles;
    out << "Converted " << converted << " of " << total << (total == 1 ? " file" : " files");
    if (failedFiles > 0) out << " (" << failedFiles << " failed)";
    out << ".\n";
    if (numbered > 0) {
        out << numbered << (numbered == 1 ? " page was" : " pages were")
            << " given a numbered name (NAME-grayscale-2."
            << (options.settings.format == OutputFormat::Png ? "png" : "jpg")
            << " and on), as another photo of this run or a file that is not a page has the same "
               "name.\n";
    }
    bool bookFailed = false;
    if (book) {
        const int sheets = book->pageCount();
        QString why;
        if (book->close(&why)) {
            out << "The book " << printable(QDir::toNativeSeparators(options.bookPath)) << " holds "
                << sheets << (sheets == 1 ? " page.\n" : " pages.\n");
        } else {
            bookFailed = true;
            err << printable(QDir::toNativeSeparators(options.bookPath))
                << ": the book was not written: " << printable(why) << '\n';
        }
    }
    out.flush();
    err.flush();
    return collector.problems() + failedFiles > 0 || bookFailed ? kExitFailures : kExitOk;
}

}  // namespace pv::cli
