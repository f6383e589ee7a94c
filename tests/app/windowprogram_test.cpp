// SPDX-License-Identifier: GPL-3.0-or-later
// The real window program, started as a user starts it: without a display, and ended by a
// signal in the middle of a run.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QThread>

#include "formfixture.h"
#include "testsupport.h"

#include <csignal>
#include <cstring>
#include <functional>

#include <sys/resource.h>

namespace {

struct Ended {
    int code = -1;  // -2: did not end normally (a crash, a core dump)
    QString out;
    QString err;
};

Ended finish(QProcess& p, int ms = 60000) {
    if (!p.waitForFinished(ms)) {
        p.kill();
        p.waitForFinished();
        return {-3, {}, QStringLiteral("did not end in time")};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// Without a display (none named, and no platform that works without one) --help and --version
// still answer, and a start says so in one line and ends with status 1, not an abort.
TEST(WindowProgram, WithoutADisplayAnswersAndSaysWhyItCannotOpen) {
    pvtest::ScratchDir dir;
    const struct {
        QStringList args;
        const char* platform;  // QT_QPA_PLATFORM, or none
        int code;
        const char* out;  // the start of standard output
        const char* err;  // a part of the only line on standard error
    } cases[] = {
        {{"--help"}, nullptr, 0, "Usage: pencilvane [options] [FILE|FOLDER...]", nullptr},
        {{"-style", "fusion", "-h"}, nullptr, 0, "Usage: pencilvane", nullptr},
        {{"--version"}, nullptr, 0, "pencilvane ", nullptr},
        {{"--version"}, "xcb", 0, "pencilvane ", nullptr},
        {{}, nullptr, 1, "", "no display"},
        {{}, "xcb", 1, "", "no display"},
        {{}, "wayland;xcb", 1, "", "no display"},
        {{"-platform", "xcb"}, "offscreen", 1, "", "no display"},
        {{dir.path()}, nullptr, 1, "", "no display"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString() + " QT_QPA_PLATFORM=" +
                     (c.platform ? c.platform : "(none)"));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QLatin1String(name));
        if (c.platform) env.insert(QStringLiteral("QT_QPA_PLATFORM"), QLatin1String(c.platform));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(PV_WINDOW_PATH), c.args);
        const Ended e = finish(p);
        EXPECT_EQ(e.code, c.code) << e.err.toStdString();
        EXPECT_EQ(e.out.left(qsizetype(std::strlen(c.out))), QLatin1String(c.out))
            << e.out.toStdString();
        if (!c.err) {
            EXPECT_TRUE(e.err.isEmpty()) << e.err.toStdString();
            continue;
        }
        const QStringList lines = e.err.split(u'\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 1) << e.err.toStdString();
        EXPECT_TRUE(lines[0].startsWith(QLatin1String("pencilvane: ")) &&
                    lines[0].contains(QLatin1String(c.err)))
            << lines[0].toStdString();
    }
}

// The real window on a batch of photos, its pages beside them, with Start clicked by the driver
// loaded into it once every photo is in the list.
class WindowRun {
public:
    static constexpr int kPhotos = 30;

    WindowRun() {
        QDir().mkpath(dir.path("photos"));
        for (int i = 0; i < kPhotos; ++i) {
            const QString photo = dir.path(QStringLiteral("photos/p%1.jpg").arg(i, 2, 10, QChar(u'0')));
            EXPECT_TRUE(QFile::copy(QStringLiteral(PV_PHOTOS_DIR "/dragonfly.jpg"), photo));
            photos << photo;
        }
        QSettings settings(dir.path("config/Marrowfen/Marrowfen.ini"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Pencilvane/Option1"), QStringLiteral("False"));
        settings.setValue(QStringLiteral("Pencilvane/Option2"), QStringLiteral("True"));
    }

    // childSetup runs in the child between fork and exec: async-signal-safe calls only.
    void start(const std::function<void()>& childSetup = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path("config"));
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(PV_WINDOW_DRIVER));
        env.insert(QStringLiteral("PV_DRIVER_LOG"), dir.path("driver.log"));
        env.insert(QStringLiteral("PV_DRIVER_ROWS"), QString::number(kPhotos));
        process.setProcessEnvironment(env);
        process.setChildProcessModifier([childSetup] {
            // As a user's shell starts it, whatever the test program was started with.
            for (const int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGPIPE, SIGXFSZ})
                ::signal(sig, SIG_DFL);
            if (childSetup) childSetup();
        });
        process.start(program, photos);
        ASSERT_TRUE(process.waitForStarted());
    }

    QString log() const { return QString::fromUtf8(pvtest::readBytes(dir.path("driver.log"))); }
    // Waits until the driver saw a message box holding text; false when the program ended or
    // the time is up first.
    bool waitForMessage(const QString& text) {
        for (int i = 0; i < 1200; ++i) {
            if (log().contains(QStringLiteral("message: ") + text)) return true;
            if (process.waitForFinished(50)) return false;
        }
        return false;
    }
    // Waits until the run wrote its first page.
    bool waitForAPage() {
        for (int i = 0; i < 1200; ++i) {
            if (!pages().isEmpty()) return true;
            if (process.waitForFinished(50)) return false;
        }
        return false;
    }
    QStringList pages() const {
        return QDir(dir.path("photos")).entryList({QStringLiteral("*-grayscale*")}, QDir::Files);
    }
    // Anything in the photos' folder that is neither a photo nor a finished page: a temporary.
    QStringList leftovers() const {
        QStringList left;
        for (const QString& name :
             QDir(dir.path("photos")).entryList(QDir::Files | QDir::Hidden | QDir::System))
            if (!photos.contains(dir.path(QStringLiteral("photos/") + name)) &&
                !name.endsWith(QLatin1String("-grayscale.jpg")))
                left << name;
        return left;
    }
    void signal(int sig) { ::kill(static_cast<pid_t>(process.processId()), sig); }

    pvtest::ScratchDir dir;
    QStringList photos;
    QProcess process;
    QString program = QStringLiteral(PV_WINDOW_PATH);
};

// Every signal that would end the program ends the run the way Ctrl+C does: the files in flight
// end without a temporary file left, and the exit status is 128 + the signal. SIGPIPE is
// ignored: a closed pipe is a write error, not the end.
TEST(WindowProgram, ASignalEndsTheRunWithoutATemporaryFileLeft) {
    const struct {
        std::vector<int> ignored;  // sent first; the window must go on
        int sig;
    } cases[] = {
        {{}, SIGTERM}, {{}, SIGINT},  {{}, SIGQUIT},         {{}, SIGUSR1},
        {{}, SIGHUP},  {{}, SIGXFSZ}, {{SIGPIPE}, SIGTERM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sig);
        WindowRun run;
        run.start();
        ASSERT_TRUE(run.waitForAPage()) << run.log().toStdString();
        for (const int sig : c.ignored) {
            run.signal(sig);
            EXPECT_FALSE(run.process.waitForFinished(500)) << "ended by the signal " << sig;
        }
        run.signal(c.sig);
        const Ended e = finish(run.process);
        EXPECT_EQ(e.code, 128 + c.sig) << e.err.toStdString();
        EXPECT_EQ(run.leftovers(), QStringList());
        EXPECT_LT(run.pages().size(), WindowRun::kPhotos) << "the run was over before the signal";
        EXPECT_FALSE(run.log().contains(QLatin1String("message: "))) << run.log().toStdString();
    }
}

// A page stuck in a long step does not keep the window from ending: a signal closes it, and it
// ends at once, with nothing left on the disk. Fails by hanging.
TEST(WindowProgram, ASignalEndsTheWindowWhileAPageIsStuck) {
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        WindowRun run;
        run.program = QStringLiteral(PV_STUCK_WINDOW_PATH);
        run.start();
        run.process.setReadChannel(QProcess::StandardError);
        QByteArray err;
        while (!err.contains("page started") && run.process.waitForReadyRead(30000))
            err += run.process.readAllStandardError();
        ASSERT_TRUE(err.contains("page started")) << err.toStdString() << run.log().toStdString();
        run.signal(sig);
        const Ended e = finish(run.process);
        EXPECT_EQ(e.code, 128 + sig) << e.err.toStdString();
        EXPECT_EQ(run.leftovers(), QStringList());
        EXPECT_EQ(run.pages(), QStringList());
    }
}

// A page that outgrows the file-size limit fails as a write error, reported for its file; the
// window goes on and still ends by its own path.
TEST(WindowProgram, AFileSizeLimitFailsThePageNotTheWindow) {
    WindowRun run;
    run.start([] {
        const struct rlimit limit {4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    ASSERT_TRUE(run.waitForMessage(QStringLiteral("Cannot save the image."))) << run.log().toStdString();
    EXPECT_TRUE(run.log().contains(QLatin1String("(file too large)"))) << run.log().toStdString();
    run.signal(SIGTERM);
    const Ended e = finish(run.process);
    EXPECT_EQ(e.code, 128 + SIGTERM) << e.err.toStdString();
    EXPECT_EQ(run.leftovers(), QStringList());
}

}  // namespace
