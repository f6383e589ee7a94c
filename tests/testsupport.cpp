#include "testsupport.h"

#include <QDir>
#include <QFile>

#include <random>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pvtest {

ScratchDir::ScratchDir() : dir_(QDir::tempPath() + QStringLiteral("/pvtest-XXXXXX")) {}

QString ScratchDir::path(const QString& name) const {
    return name.isEmpty() ? dir_.path() : dir_.filePath(name);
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

int runAsNobody(const std::function<int()>& fn) {
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(120);
        _exit(fn());
    }
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace pvtest
