// SPDX-License-Identifier: GPL-3.0-or-later
#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// environ is walked below to find every PENCILVANE_ variable by name, since getenv can only look
// up names that are already known.
extern char** environ;

// A sanitized test program reads its leak suppressions before main, too early for the
// environment set below; this hook hands it the same list.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libx265.so\n";
}

namespace pvtest {
namespace {

// Every test program runs in an environment of its own, set before main() and so before Qt reads
// anything, whatever the caller's: a home, configuration and runtime folders of its own (removed
// at exit), Qt on its offscreen platform with no display and no scaling, style or plugin
// overrides, a UTF-8 locale with English messages, a usable temporary folder, umask 022, none of
// the program's own PENCILVANE_* switches, and LeakSanitizer told which third-party leaks to
// ignore in the programs the tests start. A test that needs something else sets it itself.
class OwnEnvironment {
public:
    // This runs during static initialisation, before main, and its order matters: TMPDIR is
    // checked first because the home folder is made inside it, and variables are set only once
    // that folder exists.
    OwnEnvironment() {
        ::umask(022);
        struct stat st {};
        // A TMPDIR that is missing, is not a folder, or is not writable and searchable is dropped,
        // so mkdtemp below and QDir::tempPath later fall back to /tmp.
        const char* tmp = std::getenv("TMPDIR");
        if (tmp && (::stat(tmp, &st) != 0 || !S_ISDIR(st.st_mode) || ::access(tmp, W_OK | X_OK) != 0))
            ::unsetenv("TMPDIR");
        std::string folder = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                             "/pvtest-home-XXXXXX";
        // When mkdtemp fails, nothing is set or unset and home_ stays empty, so the destructor
        // removes nothing.
        if (::mkdtemp(folder.data()) == nullptr) return;
        home_ = folder;
        ::chmod(home_.c_str(), 0755);  // tests that run as another user may look up their home
        const std::string runtime = home_ + "/runtime";
        ::mkdir(runtime.c_str(), 0700);
        set("HOME", home_);
        set("XDG_CONFIG_HOME", home_ + "/.config");
        set("XDG_DATA_HOME", home_ + "/.local/share");
        set("XDG_CACHE_HOME", home_ + "/.cache");
        set("XDG_RUNTIME_DIR", runtime);
        set("QT_QPA_PLATFORM", "offscreen");
        set("LC_ALL", "C.UTF-8");
        set("LANG", "C.UTF-8");
        set("LSAN_OPTIONS", "suppressions=" PV_SOURCE_DIR "/tests/sanitizers/lsan.supp:print_suppressions=0");
        for (const char* name :
             {"DISPLAY", "WAYLAND_DISPLAY", "LANGUAGE", "QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE",
              "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR",
              "QT_ENABLE_HIGHDPI_SCALING", "QT_FONT_DPI", "QT_PLUGIN_PATH", "QT_QPA_PLATFORM_PLUGIN_PATH",
              "QT_IMAGEIO_MAXALLOC", "QT_FATAL_WARNINGS", "QT_DEBUG_PLUGINS", "QT_LOGGING_RULES",
              "QT_MESSAGE_PATTERN", "GLIBC_TUNABLES"})
            ::unsetenv(name);
        // Names are copied out first because unsetenv changes environ while it is being walked;
        // each "NAME=value" entry is cut at its '=' to keep the name alone.
        std::vector<std::string> own;
        for (char** e = environ; *e; ++e)
            if (std::string_view(*e).starts_with("PENCILVANE_"))
                own.emplace_back(*e, std::string_view(*e).find('='));
        for (const std::string& name : own) ::unsetenv(name.c_str());
    }
    // Removal errors go into the error_code, so ending the test program never throws.
    ~OwnEnvironment() {
        std::error_code ignored;
        if (!home_.empty()) std::filesystem::remove_all(home_, ignored);
    }
    OwnEnvironment(const OwnEnvironment&) = delete;
    OwnEnvironment& operator=(const OwnEnvironment&) = delete;

private:
    static void set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }
    std::string home_;
};

// There is one object per test program, so its constructor and destructor bracket main.
const OwnEnvironment ownEnvironment;

}  // namespace

// QTemporaryDir makes the folder at once from the template, with XXXXXX replaced by random
// characters, under the temporary path that OwnEnvironment settled; isValid reports whether that
// worked.
ScratchDir::ScratchDir() : dir_(QDir::tempPath() + QStringLiteral("/pvtest-XXXXXX")) {}

// An empty name gives the folder itself; any other name is joined below it, e.g. path("out") gives
// "<scratch>/out".
QString ScratchDir::path(const QString& name) const {
    return name.isEmpty() ? dir_.path() : dir_.filePath(name);
}

// The arguments are static because QCoreApplication keeps references to argc and argv for its
// whole life; the instance is made once and destroyed at exit.
void ensureCoreApplication() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "pvtest";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
}

bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    // A short write counts as a failure, just as a failed open does.
    return f.write(bytes) == bytes.size();
}

QByteArray readBytes(const QString& path) {
    QFile f(path);
    // A file that cannot be opened reads as empty, the same as an empty file.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

QImage makeTestPicture(int width, int height, unsigned seed) {
    QImage img(width, height, QImage::Format_RGB32);
    // The seeded generator makes the same seed give the same picture on every run.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-20, 20);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Smooth gradients with a few hard edges and some noise.
            int r = (x * 255 / std::max(1, width - 1) + noise(rng)) & 0xff;
            // Red rises with x and green with y over 0..255; the ±20 noise wraps through the mask
            // instead of clamping, and max(1, ...) keeps a one-pixel-wide or one-pixel-high
            // picture from dividing by zero.
            int g = (y * 255 / std::max(1, height - 1) + noise(rng)) & 0xff;
            // Blue alternates in 8 by 8 squares: x 0..7 with y 0..7 gives 30, and x 8..15 with y
            // 0..7 gives 220, which makes the hard edges.
            int b = ((x / 8 + y / 8) % 2) ? 220 : 30;
            img.setPixel(x, y, qRgb(r, g, b));
        }
    }
    return img;
}

std::optional<std::uint64_t> addressSpaceInUse() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return std::nullopt;
    bool ok = false;
    // The first field of statm is the total program size in pages; 25000 pages of 4096 bytes give
    // 102400000 bytes.
    const qulonglong pages = statm.readAll().split(' ').value(0).toULongLong(&ok);
    if (!ok) return std::nullopt;
    return std::uint64_t(pages) * std::uint64_t(::sysconf(_SC_PAGESIZE));
}

int runInChild(const std::function<int()>& fn) {
    const pid_t pid = fork();
    if (pid < 0) return -1;
    // The child leaves through _exit, so it runs no static destructors, among them
    // OwnEnvironment's, which would otherwise remove the parent's home folder.
    if (pid == 0) _exit(fn());
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1;
    // A normal end gives its exit code; a death by signal gives 128 plus the signal, e.g. SIGKILL
    // (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int runWithFileSizeLimit(long bytes, const std::function<int()>& fn) {
    return runInChild([&] {
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the
        // child; the soft and hard limits are equal, so fn cannot raise the limit.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
        return fn();
    });
}

int runWithFailingFsync(const std::function<int()>& fn) {
    return runInChild([&] {
        // The filter loads the syscall number, answers fsync with EIO and allows every other call.
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fsync, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EIO & SECCOMP_RET_DATA)),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
        // no_new_privs must be set first so that an unprivileged process may install a seccomp
        // filter; the filter binds only this child.
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
            return 3;
        return fn();
    });
}

int runAsNobody(const std::function<int()>& fn) {
    return runInChild([&] {
        // The group is dropped before the user, since after setuid the process may no longer
        // change its group; 120 marks a failed switch.
        if (setgid(65534) != 0 || setuid(65534) != 0) return 120;
        return fn();
    });
}

QString runTool(const QString& tool, const QStringList& args) {
    QProcess process;
    process.start(tool, args);
    if (!process.waitForStarted()) {
        ADD_FAILURE() << qPrintable(tool) << " is missing (poppler-utils and the like are installed "
                                             "by scripts/install-deps.sh)";
        return {};
    }
    // The wait lasts at most two minutes; the status and exit code are then checked as they stand.
    process.waitForFinished(120000);
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << qPrintable(tool);
    EXPECT_EQ(process.exitCode(), 0) << qPrintable(tool) << ": "
                                     << process.readAllStandardError().toStdString();
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

ProgramRun runProgram(const QString& program, const QStringList& args,
                      const QString& workingDir, const std::function<void()>& modifier,
                      int timeoutMs) {
    QProcess p;
    if (!workingDir.isEmpty()) p.setWorkingDirectory(workingDir);
    // The modifier runs in the forked child before exec.
    if (modifier) p.setChildProcessModifier(modifier);
    p.start(program, args);
    p.waitForFinished(timeoutMs);
    ProgramRun r;
    // A run that crashed or was killed reports -2 instead of an exit code.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QString pdfInfo(const QString& pdf) { return runTool(QStringLiteral("pdfinfo"), {pdf}); }

QString pdfImages(const QString& pdf) {
    return runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
}

}  // namespace pvtest
