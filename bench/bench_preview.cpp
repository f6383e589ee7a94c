// SPDX-License-Identifier: GPL-3.0-or-later
// The live preview in the window, on a 13-megapixel photo: from selecting its row to the first
// picture shown, from a slider move to the updated picture, and the longest the GUI thread was
// kept from its events meanwhile (a 1 ms timer that notes the gaps between its ticks).
// Runs on the offscreen platform with the settings in a scratch folder.

#include "app/filelistview.h"
#include "app/form1.h"
#include "app/picturebox.h"
#include "app/previewcontroller.h"
#include "platform/qtuserprompts.h"
#include "windowcontrol.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>

using pvbench::control;

namespace {

const QString kPhoto = QStringLiteral(PV_PHOTOS_DIR "/dragonfly.jpg");

// Why the preview could not show the photo; a benchmark that meets it fails, and so does the
// program's exit status, instead of timing an error message.
QString thePreviewError;
bool theRunFailed = false;

bool failed(benchmark::State& state) {
    if (thePreviewError.isEmpty()) return false;
    state.SkipWithError(("the preview failed: " + thePreviewError).toStdString().c_str());
    theRunFailed = true;
    return true;
}

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The gaps between the ticks of a 1 ms timer while armed: the longest in wall time (the GUI
// thread was away from its events: busy, or waiting for a core), and the most CPU time the GUI
// thread spent within one gap (its own work).
class GapMeter {
public:
    GapMeter() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        timer_.start();
    }
    void arm() {
        armed_ = true;
        clock_.start();
        cpu_ = threadCpuMs();
    }
    void disarm() {
        tick();
        armed_ = false;
    }
    double longestMs() const { return longest_; }
    double busiestMs() const { return busiest_; }

private:
    void tick() {
        if (!armed_) return;
        const double cpu = threadCpuMs();
        longest_ = std::max(longest_, double(clock_.nsecsElapsed()) / 1e6);
        busiest_ = std::max(busiest_, cpu - cpu_);
        clock_.restart();
        cpu_ = cpu;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    double cpu_ = 0;
    bool armed_ = false;
    double longest_ = 0;
    double busiest_ = 0;
};

struct Window {
    Window() : form(prompts, pv::Form1::Options{QStringLiteral(PV_SOURCE_DIR "/resources")}) {
        prompts.setOwner(&form);
        form.resize(1280, 900);
        form.show();
        control<pv::FileListView>(form, "ListView1")->AppendToFileList(kPhoto);
        // The window's first layout and paint are not the preview's.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    pv::QtUserPrompts prompts;
    pv::Form1 form;
};

Window* theWindow = nullptr;  // made and ended by main(), inside the application's life

Window& window() { return *theWindow; }

void runUntil(const std::function<bool()>& done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The boxes hold the preview's latest picture, in the style asked for, and it is painted.
bool shown(pv::Form1& f, int black, pv::PageStyle style = pv::PageStyle::Filter) {
    const pv::PreviewFrame& frame = f.preview().current();
    if (frame.path != kPhoto) return false;
    if (!frame.error.isEmpty()) {
        thePreviewError = frame.error;
        return true;
    }
    if (frame.filter.black != black || frame.page.style != style) return false;
    auto* page = control<pv::PictureBox>(f, "Picture2");
    if (page->fullPicture().cacheKey() != frame.result.cacheKey()) return false;
    control<pv::PictureBox>(f, "Creator")->repaint();
    page->repaint();
    return true;
}

void BM_PreviewFirstPicture(benchmark::State& state) {
    pv::Form1& f = window().form;
    auto* list = control<pv::FileListView>(f, "ListView1");
    auto* black = control<QSlider>(f, "Slider2");
    GapMeter meter;
    for (auto _ : state) {
        list->clearSelection();  // the preview lets go of the decoded photo
        runUntil([&] { return f.preview().isIdle(); });
        meter.arm();
        QElapsedTimer t;
        t.start();
        list->setCurrentItem(list->topLevelItem(0));
        runUntil([&] { return shown(f, black->value()); });
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        meter.disarm();
        if (failed(state)) break;
    }
    state.counters["gui_gap_max_ms"] = meter.longestMs();
    state.counters["gui_cpu_max_ms"] = meter.busiestMs();
}
BENCHMARK(BM_PreviewFirstPicture)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// The same with Outlines as the page's style: the photo's Outline page, which takes longer to
// make than the filter's, is made off the GUI thread all the same.
void BM_PreviewFirstOutlinePage(benchmark::State& state) {
    pv::Form1& f = window().form;
    auto* list = control<pv::FileListView>(f, "ListView1");
    auto* black = control<QSlider>(f, "Slider2");
    auto* style = control<QComboBox>(f, "StyleCombo");
    const int outlines = style->findText(QStringLiteral("Outlines"));
    if (outlines < 0) {
        state.SkipWithError("the Page row offers no Outlines");
        theRunFailed = true;
        return;
    }
    list->clearSelection();
    style->setCurrentIndex(outlines);
    GapMeter meter;
    for (auto _ : state) {
        list->clearSelection();
        runUntil([&] { return f.preview().isIdle(); });
        meter.arm();
        QElapsedTimer t;
        t.start();
        list->setCurrentItem(list->topLevelItem(0));
        runUntil([&] { return shown(f, black->value(), pv::PageStyle::Outlines); });
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        meter.disarm();
        if (failed(state)) break;
    }
    style->setCurrentIndex(style->findText(QStringLiteral("Filter")));
    state.counters["gui_gap_max_ms"] = meter.longestMs();
    state.counters["gui_cpu_max_ms"] = meter.busiestMs();
}
BENCHMARK(BM_PreviewFirstOutlinePage)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

void BM_PreviewSliderMove(benchmark::State& state) {
    pv::Form1& f = window().form;
    auto* list = control<pv::FileListView>(f, "ListView1");
    auto* black = control<QSlider>(f, "Slider2");
    list->setCurrentItem(list->topLevelItem(0));
    runUntil([&] { return f.preview().isIdle() && shown(f, black->value()); });
    if (failed(state)) return;
    GapMeter meter;
    int value = black->value();
    for (auto _ : state) {
        value = value == 60 ? 55 : 60;
        meter.arm();
        QElapsedTimer t;
        t.start();
        black->setValue(value);
        runUntil([&] { return shown(f, value); });
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        meter.disarm();
        if (failed(state)) break;
    }
    state.counters["gui_gap_max_ms"] = meter.longestMs();
    state.counters["gui_cpu_max_ms"] = meter.busiestMs();
}
BENCHMARK(BM_PreviewSliderMove)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

// A drag: a move every 16 ms (one per frame of a 60 Hz screen) over half a second; timed from
// the last move to its picture, counting the pictures shown on the way.
void BM_PreviewSliderDrag(benchmark::State& state) {
    pv::Form1& f = window().form;
    auto* list = control<pv::FileListView>(f, "ListView1");
    auto* black = control<QSlider>(f, "Slider2");
    list->setCurrentItem(list->topLevelItem(0));
    runUntil([&] { return f.preview().isIdle() && shown(f, black->value()); });
    if (failed(state)) return;
    GapMeter meter;
    int frames = 0;
    auto counting = QObject::connect(&f.preview(), &pv::PreviewController::frameReady,
                                     [&] { ++frames; });
    for (auto _ : state) {
        meter.arm();
        int value = 0;
        for (int i = 0; i < 31; ++i) {
            value = 20 + (i * 2) % 60;
            black->setValue(value);
            QElapsedTimer frame;
            frame.start();
            while (frame.elapsed() < 16) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        QElapsedTimer t;
        t.start();
        black->setValue(value + 1);
        runUntil([&] { return shown(f, value + 1); });
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        meter.disarm();
        if (failed(state)) break;
    }
    QObject::disconnect(counting);
    state.counters["gui_gap_max_ms"] = meter.longestMs();
    state.counters["gui_cpu_max_ms"] = meter.busiestMs();
    state.counters["pictures_per_drag"] = double(frames) / double(state.iterations());
}
BENCHMARK(BM_PreviewSliderDrag)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir config;  // the window stores its settings: keep the user's own untouched
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Without its photo the preview only shows an error: say so instead of timing that.
    if (!QFileInfo(kPhoto).isReadable()) {
        std::fprintf(stderr, "bench_preview: missing photo: %s\n", qPrintable(kPhoto));
        return 1;
    }
    auto w = std::make_unique<Window>();
    theWindow = w.get();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    theWindow = nullptr;
    return theRunFailed ? 1 : 0;
}
