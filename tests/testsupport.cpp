#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <iterator>
#include <random>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pvtest {

ScratchDir::ScratchDir() : dir_(QDir::tempPath() + QStringLiteral("/pvtest-XXXXXX")) {}

QString ScratchDir::path(const QString& name) const {
    return name.isEmpty() ? dir_.path() : dir_.filePath(name);
}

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
    return f.write(bytes) == bytes.size();
}

QByteArray readBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

QImage makeTestPicture(int width, int height, unsigned seed) {
    QImage img(width, height, QImage::Format_RGB32);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-20, 20);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Smooth gradients with a few hard edges and some noise.
            int r = (x * 255 / std::max(1, width - 1) + noise(rng)) & 0xff;
            int g = (y * 255 / std::max(1, height - 1) + noise(rng)) & 0xff;
            int b = ((x / 8 + y / 8) % 2) ? 220 : 30;
            img.setPixel(x, y, qRgb(r, g, b));
        }
    }
    return img;
}

int runInChild(const std::function<int()>& fn) {
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) _exit(fn());
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int runWithFileSizeLimit(long bytes, const std::function<int()>& fn) {
    return runInChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
        return fn();
    });
}

int runWithFailingFsync(const std::function<int()>& fn) {
    return runInChild([&] {
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fsync, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EIO & SECCOMP_RET_DATA)),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
            return 3;
        return fn();
    });
}

int runAsNobody(const std::function<int()>& fn) {
    return runInChild([&] {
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
    process.waitForFinished(120000);
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << qPrintable(tool);
    EXPECT_EQ(process.exitCode(), 0) << qPrintable(tool) << ": "
                                     << process.readAllStandardError().toStdString();
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

QString pdfInfo(const QString& pdf) { return runTool(QStringLiteral("pdfinfo"), {pdf}); }

QString pdfImages(const QString& pdf) {
    return runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
}

}  // namespace pvtest
