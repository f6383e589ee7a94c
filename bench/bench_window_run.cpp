// SPDX-License-Identifier: GPL-3.0-or-later
// The window's run on a batch of large photos: from the click on Start to the end of the run
// ("Done." answered at once), with the window shown on the offscreen platform, the results into
// a folder and as many files in flight as the executor's default (one per core, as
// pencilvane-cli without -j). bench/compare.sh sets it beside `pencilvane-cli -jN` on the same
// files.
//
//   bench_window_run [--photos=DIR] [benchmark flags]
//
// DIR's *.jpg files make the list; without it the benchmark makes eight copies of the two large
// shared photos in a scratch folder. The settings are kept in a scratch folder.

#include "app/filelistview.h"
#include "app/form1.h"
#include "engine/batch/batchexecutor.h"
#include "fakeprompts.h"
#include "platform/heap.h"
#include "windowcontrol.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

using pvbench::control;

namespace {

const char* const kLarge[] = {PV_PHOTOS_DIR "/dragonfly.jpg",
                              PV_PHOTOS_DIR "/interior.jpg"};
constexpr int kCopies = 8;
constexpr qint64 kRunLimitMs = 10 * 60 * 1000;  // a run that never ends fails instead of hanging

QStringList thePhotos;
double theMegapixels = 0;
bool theRunFailed = false;  // the exit status tells a failed run, not only the report

void fail(benchmark::State& state, const std::string& why) {
    state.SkipWithError(why.c_str());
    theRunFailed = true;
}

double cpuSeconds(const timeval& tv) { return double(tv.tv_sec) + double(tv.tv_usec) / 1e6; }

// The window as a user has it: shown, results into a folder.
struct Window {
    Window() : form(prompts, pv::Form1::Options{QStringLiteral(PV_SOURCE_DIR "/resources")}) {
        form.show();
        auto* list = control<pv::FileListView>(form, "ListView1");
        list->appendRows(thePhotos);
        list->setCurrentItem(nullptr);  // no preview competes with the run
        list->clearSelection();
        control<QRadioButton>(form, "Option1")->setChecked(true);
        // The window's first layout and paint are not the run's.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    pvtest::FakePrompts prompts;
    pv::Form1 form;
};

Window* theWindow = nullptr;  // made and ended by main(), inside the application's life

// One run into an empty folder; false with a reason when it did not convert every photo.
bool runOnce(pv::Form1& form, pvtest::FakePrompts& prompts, const QString& out, double& seconds,
             std::string& why) {
    control<QLineEdit>(form, "Text1")->setText(out);
    prompts.shown.clear();
    bool limitHit = false;
    QTimer limit;  // wakes the loop so a run that never ends is noticed
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [&] { limitHit = true; });
    limit.start(int(kRunLimitMs));

    QElapsedTimer t;
    t.start();
    control<QPushButton>(form, "PushButton2")->click();
    // Sleeps between events (no spinning): the GUI thread only does the run's own work.
    while (form.isConverting() && !limitHit)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    seconds = double(t.nsecsElapsed()) / 1e9;

    if (limitHit) {
        why = "the run did not end within ten minutes";
        return false;
    }
    if (prompts.messages() != QStringList{QStringLiteral("Done.")}) {
        why = "the run reported: " + prompts.messages().join(QStringLiteral(" | ")).toStdString();
        return false;
    }
    const int pages = int(QDir(out).entryList(QDir::Files).size());
    if (pages != thePhotos.size()) {
        why = "the run wrote " + std::to_string(pages) + " pages for " +
              std::to_string(thePhotos.size()) + " photos";
        return false;
    }
    return true;
}

void BM_WindowRun(benchmark::State& state) {
    pv::Form1& form = theWindow->form;
    pvtest::FakePrompts& prompts = theWindow->prompts;
    QTemporaryDir outputs;
    int n = 0;
    double seconds = 0;
    std::string why;
    // One untimed run first, as hyperfine's warm-up for the command line: the files are read
    // once and the workers exist.
    static bool warm = false;
    if (!warm) {
        const QString out = outputs.filePath(QStringLiteral("warm-up"));
        QDir().mkpath(out);
        if (!runOnce(form, prompts, out, seconds, why)) {
            fail(state, "warm-up: " + why);
            return;
        }
        warm = true;
    }
    rusage before{}, after{};
    double cpuUser = 0, cpuSystem = 0;
    for (auto _ : state) {
        const QString out = outputs.filePath(QStringLiteral("run-%1").arg(++n));
        QDir().mkpath(out);
        getrusage(RUSAGE_SELF, &before);
        const bool ok = runOnce(form, prompts, out, seconds, why);
        getrusage(RUSAGE_SELF, &after);
        if (!ok) {
            fail(state, why);
            break;
        }
        state.SetIterationTime(seconds);
        cpuUser += cpuSeconds(after.ru_utime) - cpuSeconds(before.ru_utime);
        cpuSystem += cpuSeconds(after.ru_stime) - cpuSeconds(before.ru_stime);
        QDir(out).removeRecursively();  // the next run writes new files, as the command line's
    }
    const double runs = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["files"] = double(thePhotos.size());
    state.counters["jobs"] = pv::BatchExecutor::defaultMaxJobs();  // what the window's executor uses
    state.counters["cpu_user_s"] = cpuUser / runs;
    state.counters["cpu_system_s"] = cpuSystem / runs;
    state.counters["MP/s"] = benchmark::Counter(theMegapixels * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
}
// One run a repetition (several seconds each); --benchmark_repetitions=N for the median.
BENCHMARK(BM_WindowRun)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// Fails loudly, naming what is missing, instead of measuring nothing.
[[noreturn]] void missing(const QString& what) {
    std::fprintf(stderr, "bench_window_run: %s\n", qPrintable(what));
    std::exit(1);
}

QStringList photosIn(const QString& dir) {
    if (!QFileInfo(dir).isDir()) missing(QStringLiteral("no such photo folder: ") + dir);
    QStringList out;
    for (const QString& name : QDir(dir).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name))
        out << QDir(dir).absoluteFilePath(name);
    if (out.isEmpty()) missing(QStringLiteral("no *.jpg photos in ") + dir);
    return out;
}

// Eight copies of the two large photos (same bytes, other names), alternating.
QStringList copiesIn(const QString& dir) {
    QStringList out;
    for (const char* source : kLarge)
        if (!QFileInfo(QString::fromUtf8(source)).isReadable())
            missing(QStringLiteral("missing photo: ") + QString::fromUtf8(source));
    for (int i = 0; i < kCopies; ++i) {
        const QString source = QString::fromUtf8(kLarge[i % 2]);
        const QString copy = QDir(dir).filePath(
            QStringLiteral("%1-%2").arg(i + 1, 2, 10, QLatin1Char('0')).arg(QFileInfo(source).fileName()));
        if (!QFile::copy(source, copy)) missing(QStringLiteral("cannot copy ") + source + " to " + copy);
        out << copy;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    // The heap as the program itself has it (see heap.h).
    pv::restartWithHugePageHeap(argv);
    pv::keepLargeBlocksForReuse();
    QTemporaryDir config;  // the window stores its settings: keep the user's own untouched
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

    // Our own flag, taken out before the benchmark library reads the rest.
    QString photoDir;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--photos=", 9) == 0)
            photoDir = QString::fromLocal8Bit(argv[i] + 9);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;

    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    QTemporaryDir copies;
    thePhotos = photoDir.isEmpty() ? copiesIn(copies.path()) : photosIn(photoDir);
    for (const QString& photo : thePhotos) {
        const QSize size = QImageReader(photo).size();
        if (!size.isValid()) missing(QStringLiteral("not a readable photo: ") + photo);
        theMegapixels += double(size.width()) * double(size.height()) / 1e6;
    }
    benchmark::AddCustomContext("photos", std::to_string(thePhotos.size()));
    benchmark::AddCustomContext("megapixels", std::to_string(theMegapixels));

    auto w = std::make_unique<Window>();
    theWindow = w.get();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    w.reset();
    theWindow = nullptr;
    return theRunFailed ? 1 : 0;
}
