#include "cli/clirunner.h"

#include "engine/batchexecutor.h"
#include "engine/outputnaming.h"
#include "filelist/folderwalk.h"
#include "platform/pathhelpers.h"

#include <QDir>
#include <QEventLoop>
#include <QTimer>

namespace pv::cli {
namespace {

constexpr int kBarWidth = 30;

void drawProgress(QTextStream& err, int done, int total, const QString& name) {
    const int filled = total > 0 ? done * kBarWidth / total : kBarWidth;
    err << '\r' << "\x1b[K[" << QString(filled, QLatin1Char('#'))
        << QString(kBarWidth - filled, QLatin1Char('.')) << "] " << done << '/' << total;
    if (!name.isEmpty()) err << "  " << name;
    err.flush();
}

void clearProgress(QTextStream& err) {
    err << '\r' << "\x1b[K";
    err.flush();
}

}  // namespace

int runCli(const CliOptions& options, QTextStream& out, QTextStream& err, bool progress,
           const std::atomic<bool>* interrupted) {
    if (!options.outputDir.isEmpty() && !IsDirectory(options.outputDir)) {
        err << "Folder does not exist. Please select another folder.\n";
        err << QDir::toNativeSeparators(options.outputDir) << '\n';
        return kExitUsage;
    }

    const QString extension =
        options.settings.format == OutputFormat::Png ? QStringLiteral("png") : QStringLiteral("jpg");
    const OutputOption where =
        options.outputDir.isEmpty() ? OutputOption::BesideInput : OutputOption::ToFolder;
    // Folders stand for their files, walked as the window's folder command walks them.
    int failed = 0;
    QStringList files;
    for (const QString& input : options.inputs) {
        if (!IsDirectory(input)) {
            files << input;
            continue;
        }
        files << collectFolderFiles(input, QStringLiteral("*.") + options.extension, {},
                                    [&](const QString& folder, const QString& description) {
                                        ++failed;
                                        err << QDir::toNativeSeparators(folder) << ": "
                                            << description << '\n';
                                    });
    }
    const int total = static_cast<int>(files.size());

    int next = 0;
    auto source = [&]() -> std::optional<BatchJob> {
        if (next >= total) return std::nullopt;
        BatchJob job;
        job.input = files[next];
        job.output = outputPath(job.input, where, options.outputDir, PathStyle::Native, extension);
        job.settings = options.settings;
        job.tag = next++;
        return job;
    };

    int done = 0;
    int failedFiles = 0;
    BatchExecutor executor;
    executor.setMaxJobs(options.jobs);
    QObject::connect(&executor, &BatchExecutor::fileFinished, [&](const BatchResult& r) {
        ++done;
        if (!r.result.ok() && !r.result.cancelled) {
            ++failedFiles;
            if (progress) clearProgress(err);
            err << QDir::toNativeSeparators(r.job.input) << ": " << r.result.description << '\n';
            err.flush();
        }
        if (progress) drawProgress(err, done, total, GetFileNamePart(r.job.input));
    });

    QEventLoop loop;
    QObject::connect(&executor, &BatchExecutor::finished, &loop, &QEventLoop::quit);
    QTimer interruptCheck;
    if (interrupted) {
        QObject::connect(&interruptCheck, &QTimer::timeout, [&] {
            if (interrupted->load()) executor.abort();
        });
        interruptCheck.start(50);
    }
    if (progress) drawProgress(err, 0, total, {});
    executor.start(source);
    if (executor.isRunning()) loop.exec();
    if (progress) clearProgress(err);

    if (interrupted && interrupted->load()) {
        err << "Interrupted.\n";
        return kExitInterrupted;
    }
    const int converted = done - failedFiles;
    out << "Converted " << converted << " of " << total << (total == 1 ? " file" : " files");
    if (failedFiles > 0) out << " (" << failedFiles << " failed)";
    out << ".\n";
    out.flush();
    return failed + failedFiles > 0 ? kExitFailures : kExitOk;
}

}  // namespace pv::cli
