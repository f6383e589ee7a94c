#pragma once
// Helpers shared by the tests: scratch folders, small picture fixtures, running as another user.

#include <QImage>
#include <QString>
#include <QTemporaryDir>

#include <functional>

namespace pvtest {

// A fresh scratch folder, removed at the end of the test.
class ScratchDir {
public:
    ScratchDir();
    QString path(const QString& name = {}) const;
    bool isValid() const { return dir_.isValid(); }

private:
    QTemporaryDir dir_;
};

// Writes bytes to a file; returns false on failure.
bool writeBytes(const QString& path, const QByteArray& bytes);
QByteArray readBytes(const QString& path);

// A small colourful test picture of the given size (deterministic).
QImage makeTestPicture(int width, int height, unsigned seed = 1);

// Runs fn in a forked child process under uid/gid 65534 (nobody) and returns the child's exit
// code, so permission checks are real even when the tests run as root. -1 when fork fails.
int runAsNobody(const std::function<int()>& fn);

}  // namespace pvtest
