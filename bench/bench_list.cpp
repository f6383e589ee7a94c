// Filling the list from a folder tree of 10,000 files in 500 folders: the time from the click to
// the last row, the longest stretch the event loop went without running, and `find` on the same
// tree for comparison. Also loading the samples into a list of 10,000 rows.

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

using pvbench::control;

namespace {

constexpr int kFolders = 500;
constexpr int kFilesPerFolder = 20;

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
        if (list->count() != kFolders * kFilesPerFolder) state.SkipWithError("rows missing");
    }
    state.counters["rows"] = list->count();
    state.counters["worst_stall_ms"] = double(worstStall) / 1e6;
}
BENCHMARK(BM_AddFolderTree)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FindSameTree(benchmark::State& state) {
    const QString root = tree();
    for (auto _ : state) {
        QProcess p;
        p.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("find '%1' -type f | wc -l").arg(root)});
        p.waitForFinished();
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
    for (auto _ : state) {
        prompts.questionAnswers = {false};
        samples->click();
        state.PauseTiming();
        while (list->count() > 10000) delete list->takeTopLevelItem(10000);
        state.ResumeTiming();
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
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
