// SPDX-License-Identifier: GPL-3.0-or-later
// Filling the list from a folder tree of 10,000 files in 500 folders: the time from the click to
// the last row, the longest stretch the event loop went without running, and `find` on the same
// tree for comparison (started directly, no shell, its lines counted here). Also loading the
// samples into a list of 10,000 rows. A run that adds the wrong number of rows (or where find
// finds the wrong number of files) is reported as an error and fails the program's exit status.

#include "app/filelistview.h"
#include "app/form1.h"
#include "fakeprompts.h"
#include "windowcontrol.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

using pvbench::control;

namespace {

constexpr int kFolders = 500;
constexpr int kFilesPerFolder = 20;

bool theRunFailed = false;

// Ends the benchmark with an error instead of a time for work that was not done.
bool failed(benchmark::State& state, bool wrong, const std::string& what) {
    if (!wrong) return false;
    state.SkipWithError(what.c_str());
    theRunFailed = true;
    return true;
}

// Five levels of folders, 20 files each, made once.
QString tree() {
    static QTemporaryDir dir;
    static bool made = false;
    if (!made) {
        for (int i = 0; i < kFolders; ++i) {
            const QString folder = dir.filePath(
                QStringLiteral("L%1/M%2/F%3").arg(i % 5).arg(i % 25).arg(i));
            QDir().mkpath(folder);
            for (int k = 0; k < kFilesPerFolder; ++k) {
                QFile f(folder + QStringLiteral("/IMG_%1.jpg").arg(k, 4, 10, QLatin1Char('0')));
                f.open(QIODevice::WriteOnly);
            }
        }
        made = true;
    }
    return dir.path();
}

void BM_AddFolderTree(benchmark::State& state) {
    pvtest::FakePrompts prompts;
    pv::Form1 form(prompts, pv::Form1::Options{QStringLiteral(PV_SOURCE_DIR "/resources")});
    auto* list = control<pv::FileListView>(form, "ListView1");
    auto* addFolder = control<QPushButton>(form, "PushButton3");
    const QString root = tree();
    qint64 worstStall = 0;
    for (auto _ : state) {
        list->clear();
        prompts.inputAnswers = {QStringLiteral("jpg")};
        prompts.folderAnswers = {root};
        // A 1 ms timer: the longest gap between its ticks is the longest the loop was blocked.
        QElapsedTimer sinceTick;
        sinceTick.start();
        qint64 stall = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            stall = std::max(stall, sinceTick.nsecsElapsed());
            sinceTick.restart();
        });
        ticker.start(1);
        QCoreApplication::processEvents();
        sinceTick.restart();
        addFolder->click();
        stall = std::max(stall, sinceTick.nsecsElapsed());
        ticker.stop();
        worstStall = std::max(worstStall, stall);
        const QStringList messages = prompts.messages();
        if (failed(state, list->count() != kFolders * kFilesPerFolder || !messages.isEmpty(),
                   "the list has " + std::to_string(list->count()) + " rows; " +
                       messages.join(QLatin1Char(' ')).toStdString()))
            break;
    }
    state.counters["rows"] = list->count();
    state.counters["worst_stall_ms"] = double(worstStall) / 1e6;
}
BENCHMARK(BM_AddFolderTree)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FindSameTree(benchmark::State& state) {
    const QString root = tree();
    for (auto _ : state) {
        QProcess p;
        p.start(QStringLiteral("find"), {root, QStringLiteral("-type"), QStringLiteral("f")});
        const bool ran = p.waitForFinished() && p.exitStatus() == QProcess::NormalExit &&
                         p.exitCode() == 0;
        const qsizetype files = p.readAllStandardOutput().count('\n');
        if (failed(state, !ran || files != kFolders * kFilesPerFolder,
                   "find found " + std::to_string(files) + " files"))
            break;
    }
}
BENCHMARK(BM_FindSameTree)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadSamplesInto10kRows(benchmark::State& state) {
    pvtest::FakePrompts prompts;
    pv::Form1 form(prompts, pv::Form1::Options{QStringLiteral(PV_SOURCE_DIR "/resources")});
    auto* list = control<pv::FileListView>(form, "ListView1");
    auto* samples = control<QPushButton>(form, "PushButton5");
    for (int i = 0; i < 10000; ++i)
        list->AppendToFileList(QStringLiteral("/photos/IMG_%1.JPG").arg(i));
    const int samplePhotos = int(QDir(QStringLiteral(PV_SOURCE_DIR "/resources/Samples"))
                                     .entryList(QDir::Files)
                                     .size());
    for (auto _ : state) {
        prompts.questionAnswers = {false};
        samples->click();
        state.PauseTiming();
        const int added = list->count() - 10000;
        while (list->count() > 10000) delete list->takeTopLevelItem(10000);
        state.ResumeTiming();
        if (failed(state, added != samplePhotos || samplePhotos == 0,
                   std::to_string(added) + " rows added for " + std::to_string(samplePhotos) +
                       " sample photos"))
            break;
    }
}
BENCHMARK(BM_LoadSamplesInto10kRows)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return theRunFailed ? 1 : 0;
}
