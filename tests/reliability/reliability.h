// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the corpus and soak tests share: running the real program with raw arguments and reading
// its peak memory, acting as an ordinary user when the tests run as root, and reading a whole
// tree by its raw names (some are no text, and Qt would turn those into other names).

#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>

namespace pvtest {

struct ChildRun {
    int exitCode = -1;  // -2: killed by a signal, -3: stopped by the guard (a hang)
    QByteArray out;
    QByteArray err;
    long peakKb = 0;  // the child's peak resident memory (its maximum RSS)
    double seconds = 0;
};

// Runs program with these arguments (bytes as given), in the C.UTF-8 locale, reading both
// streams; as nobody (65534) when asNobody and the tests run as root. Past guardSeconds the
// child is killed, so that a hang fails the test with what it printed.
ChildRun runChild(const QByteArray& program, const QList<QByteArray>& args, bool asNobody,
                  int guardSeconds = 240);

// True when the tests run as root, who may read every file.
bool runningAsRoot();

// While it lives, the whole process acts as nobody for file access when it runs as root (an
// ordinary user already is one). Every thread follows.
class ActAsNobody {
public:
    ActAsNobody();
    ~ActAsNobody();
    ActAsNobody(const ActAsNobody&) = delete;
    ActAsNobody& operator=(const ActAsNobody&) = delete;

private:
    bool switched_ = false;
};

// Every entry below root (files, links, pipes, folders; links not followed), relative, sorted.
QList<QByteArray> treeEntries(const QByteArray& root);
// Sets every folder below root (root too) to this mode, so that another user may write pages
// beside the photos, or the tree may be removed.
void setFolderModes(const QByteArray& root, unsigned mode);
// Removes the tree, whatever its names and modes.
void removeTree(const QByteArray& root);

// The descriptors this process holds open now. With idleThreadsGone, Qt's shared thread pool
// (which converts and scales large images) first lets its waiting threads end: each holds an
// event descriptor while it waits for more work.
int openDescriptors(bool idleThreadsGone = false);

// The page decodes, and is size large: a large page is decoded at an eighth of its size.
::testing::AssertionResult pageDecodes(const QString& page, QSize size);

}  // namespace pvtest
