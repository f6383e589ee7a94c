// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers shared by the tests: scratch folders, small picture fixtures, running as another user.

#include <QImage>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <functional>
#include <optional>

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

// The process's application object for tests without widgets, made on first use.
void ensureCoreApplication();

// Writes bytes to a file; returns false on failure.
bool writeBytes(const QString& path, const QByteArray& bytes);
QByteArray readBytes(const QString& path);

// Runs a tool and returns its standard output. A tool that is missing or fails is a test
// failure (the caller's checks cannot hold without it).
QString runTool(const QString& tool, const QStringList& args);

// One run of a program of ours: how it ended and what it printed. modifier runs in the child
// before exec (limits, another user).
struct ProgramRun {
    int exitCode = -1;  // -2 when a signal ended it
    QString out;
    QString err;
};
ProgramRun runProgram(const QString& program, const QStringList& args,
                      const QString& workingDir = {},
                      const std::function<void()>& modifier = {}, int timeoutMs = 120000);
// poppler-utils on a PDF: `pdfinfo FILE` and `pdfimages -list FILE`.
QString pdfInfo(const QString& pdf);
QString pdfImages(const QString& pdf);

// A small colourful test picture of the given size (deterministic).
QImage makeTestPicture(int width, int height, unsigned seed = 1);

// Runs fn in a forked child process under uid/gid 65534 (nobody) and returns the child's exit
// code, so permission checks are real even when the tests run as root. -1 when fork fails.
int runAsNobody(const std::function<int()>& fn);

// Runs fn in a forked child process of the same user and returns its exit code (128 + the
// signal when it was killed), for limits and filters that must not touch the test process.
int runInChild(const std::function<int()>& fn);

// The address space this process holds now, in bytes; nothing when /proc cannot tell.
std::optional<std::uint64_t> addressSpaceInUse();

// runInChild with the file-size limit set to bytes: past it write() fails with EFBIG, as on a
// full disk, instead of the signal killing the process. 3 when the limit cannot be set.
int runWithFileSizeLimit(long bytes, const std::function<int()>& fn);

// runInChild where every fsync() fails with EIO, as on a failing disk. 3 when the filter
// cannot be installed.
int runWithFailingFsync(const std::function<int()>& fn);

}  // namespace pvtest
