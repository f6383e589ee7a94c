// SPDX-License-Identifier: GPL-3.0-or-later
// Long runs: thousands of files through the command line and hundreds of rows through the
// window. Memory must not grow with the number of files, no descriptor may stay open, and every
// page must be whole.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <map>

#include "cli/clirunner.h"
#include "formfixture.h"
#include "reliability.h"
#include "testsupport.h"
#include "platform/sanitizers.h"

namespace {

using pvtest::control;

// How many files the soak takes; PENCILVANE_SOAK_FILES asks for another number.
int soakFiles(int usual) {
    bool ok = false;
    const int asked = qEnvironmentVariableIntValue("PENCILVANE_SOAK_FILES", &ok);
    return ok && asked > 0 ? asked : usual;
}

// A tree of count hard links to a few small photos (two JPEGs, a PNG), 20 to a folder, two
// levels deep: tree/gNN/hN/pNNNN.ext. Returns each link's page path below out and its size.
class SoakTree {
public:
    explicit SoakTree(const pvtest::ScratchDir& dir) : dir_(dir) {
        QDir().mkpath(dir.path("originals"));
        struct Original {
            const char* sample;
            const char* name;
            const char* format;
        } originals[] = {{"tiger.jpg", "a.jpg", "JPEG"},
                         {"hopper.jpg", "b.jpg", "JPEG"},
                         {"snake.png", "c.png", "PNG"}};
        for (const Original& o : originals) {
            const QImage photo =
                QImage(QStringLiteral(PV_SAMPLES_DIR "/") + o.sample).scaledToWidth(320);
            const QString path = dir.path(QStringLiteral("originals/") + o.name);
            EXPECT_TRUE(photo.save(path, o.format)) << path.toStdString();
            photos_.push_back({path, photo.size()});
        }
    }

    // Makes tree (below the scratch folder) with count links; returns page -> size, the pages
    // as they will be below out.
    std::map<QString, QSize> make(const QString& tree, int count, const QString& out) const {
        std::map<QString, QSize> pages;
        for (int i = 0; i < count; ++i) {
            const auto& [original, size] = photos_[static_cast<std::size_t>(i) % photos_.size()];
            const QString folder =
                QStringLiteral("g%1/h%2").arg(i / 200, 2, 10, QLatin1Char('0')).arg((i / 20) % 10);
            const QString name = QStringLiteral("p%1").arg(i, 4, 10, QLatin1Char('0'));
            QDir().mkpath(dir_.path(tree + '/' + folder));
            const QString link =
                dir_.path(tree + '/' + folder + '/' + name + '.' + QFileInfo(original).suffix());
            EXPECT_EQ(::link(QFile::encodeName(original).constData(),
                             QFile::encodeName(link).constData()),
                      0)
                << link.toStdString();
            pages[out + '/' + folder + '/' + name + QStringLiteral("-grayscale.jpg")] = size;
        }
        return pages;
    }

private:
    const pvtest::ScratchDir& dir_;
    std::vector<std::pair<QString, QSize>> photos_;
};

// Every page is there and whole, and nothing else is in the folder.
void expectPages(const QString& out, const std::map<QString, QSize>& pages) {
    for (const auto& [page, size] : pages) EXPECT_TRUE(pvtest::pageDecodes(page, size));
    QList<QByteArray> expected;
    for (const auto& [page, size] : pages) {
        const QString relative = QDir(out).relativeFilePath(page);
        expected << QFile::encodeName(relative) << QFile::encodeName(QFileInfo(relative).path())
                 << QFile::encodeName(QFileInfo(QFileInfo(relative).path()).path());
    }
    for (const QByteArray& found : pvtest::treeEntries(QFile::encodeName(out)))
        EXPECT_TRUE(expected.contains(found)) << "left in the output: " << found.toStdString();
}

QByteArray jobsArgument() { return "-j" + QByteArray::number(QThread::idealThreadCount()); }

// Peak memory for ten times as many files (2000 against 200) grows by their names alone, at one
// job per core.
TEST(Soak, TheCommandLinesPeakMemoryKeepsNothingOfEachFileButItsNames) {
    const int many = soakFiles(2000);
    pvtest::ScratchDir dir;
    SoakTree photos(dir);
    struct Run {
        int files;
        long peakKb = 0;
    } runs[] = {{many / 10}, {many}};
    for (Run& r : runs) {
        SCOPED_TRACE(r.files);
        const QString tree = QStringLiteral("tree%1").arg(r.files);
        const QString out = dir.path(QStringLiteral("out%1").arg(r.files));
        const auto pages = photos.make(tree, r.files, out);
        QDir().mkpath(out);
        const pvtest::ChildRun run = pvtest::runChild(
            PV_CLI_PATH,
            {jobsArgument(), "-o", QFile::encodeName(out), QFile::encodeName(dir.path(tree))},
            false);
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, QStringLiteral("Converted %1 of %1 files.\n").arg(r.files).toUtf8());
        expectPages(out, pages);
        r.peakKb = run.peakKb;
        std::printf("[ soak     ] pencilvane-cli %s, %d files: %.1f s, peak memory %.1f MB\n",
                    jobsArgument().constData(), r.files, run.seconds, double(run.peakKb) / 1024);
    }
    // The run keeps each file's names (its path, its page, the page names taken), about 1 kB a
    // file; nothing of a file's pictures may stay. The heap grows in huge pages of 2 MB.
    const long growthKb = runs[1].peakKb - runs[0].peakKb;
#if !defined(PV_ADDRESS_SANITIZER)  // a sanitized program holds freed memory back for a while
    const long namesKb = 2L * (runs[1].files - runs[0].files);
    EXPECT_LE(growthKb, namesKb + 4096)
        << runs[0].peakKb << " kB for " << runs[0].files << " files, " << runs[1].peakKb
        << " kB for " << runs[1].files;
#endif
    std::printf("[ soak     ] peak memory %.2fx for ten times the files, %.2f kB more a file\n",
                double(runs[1].peakKb) / double(runs[0].peakKb),
                double(growthKb) / double(runs[1].files - runs[0].files));
}

// The command line's run, in this process: no descriptor stays open after thousands of files.
TEST(Soak, TheCommandLinesRunLeavesNoDescriptorOpen) {
    const int many = soakFiles(2000);
    pvtest::ScratchDir dir;
    SoakTree photos(dir);
    const QString out = dir.path("out");
    const auto pages = photos.make("tree", many, out);
    QDir().mkpath(out);
    pv::cli::CliOptions options;
    options.inputs = {dir.path("tree")};
    options.outputDir = out;
    options.jobs = QThread::idealThreadCount();
    QString outText, errText;
    QTextStream outStream(&outText), errStream(&errText);

    const int before = pvtest::openDescriptors(true);
    EXPECT_EQ(pv::cli::runCli(options, outStream, errStream, false), pv::cli::kExitOk)
        << errText.toStdString();
    const int after = pvtest::openDescriptors(true);
    EXPECT_EQ(after, before);
    outStream.flush();
    EXPECT_EQ(outText, QStringLiteral("Converted %1 of %1 files.\n").arg(many));
    std::printf("[ soak     ] in-process run, %d files: %d descriptors open before, %d after\n",
                many, before, after);
    expectPages(out, pages);
}

class SoakWindow : public pvtest::FormTest {};

// The window's run on hundreds of rows, twice: every page is whole, a run leaves no more
// descriptors open than the one before it did (the run's worker threads wait for the next run,
// each with its event descriptor), and the closed window leaves none at all.
TEST_F(SoakWindow, HundredsOfRowsLeaveNoDescriptorOpenAndEveryPageWhole) {
    const int rows = soakFiles(2000) / 4;
    pvtest::ScratchDir dir;
    SoakTree photos(dir);
    const QString out = dir.path("out");
    QDir().mkpath(out);
    // The window writes every page straight into its folder.
    std::map<QString, QSize> pages;
    for (const auto& [page, size] : photos.make("tree", rows, out))
        pages[out + '/' + QFileInfo(page).fileName()] = size;

    const int beforeWindow = pvtest::openDescriptors(true);
    pv::Form1& f = open();
    control<QLineEdit>(f, "Text1")->setText(out);
    prompts.inputAnswers = {QStringLiteral("*")};
    prompts.folderAnswers = {dir.path("tree")};
    control<QPushButton>(f, "PushButton3")->click();
    ASSERT_EQ(f.fileList().count(), rows);

    int afterRun[2] = {0, 0};
    double seconds = 0;  // reported, never judged
    for (int& after : afterRun) {
        prompts.shown.clear();
        // The event loop sleeps between events, as the program's own does, until "Done.".
        QEventLoop loop;
        prompts.onMessage = [&](const pvtest::FakePrompts::Shown& shown) {
            if (shown.text == QLatin1String("Done.")) loop.quit();
        };
        QTimer::singleShot(240000, &loop, &QEventLoop::quit);
        QElapsedTimer clock;
        clock.start();
        control<QPushButton>(f, "PushButton2")->click();
        loop.exec();
        seconds = double(clock.elapsed()) / 1000;
        ASSERT_TRUE(pvtest::waitUntil([&] { return !f.isConverting(); }, 1000)) << "the run hung";
        EXPECT_EQ(prompts.messages(), QStringList{"Done."});
        after = pvtest::openDescriptors(true);
        expectPages(out, pages);
    }
    EXPECT_EQ(afterRun[1], afterRun[0]);
    form.reset();
    const int afterWindow = pvtest::openDescriptors(true);
    EXPECT_EQ(afterWindow, beforeWindow);
    std::printf(
        "[ soak     ] the window's run, %d rows: %.1f s, %d descriptors open before the window, "
        "%d after each run, %d after it closed\n",
        rows, seconds, beforeWindow, afterRun[1], afterWindow);
}

}  // namespace
