// SPDX-License-Identifier: GPL-3.0-or-later
// make_bad_corpus DIR [PHOTO]: writes the bad-input corpus into DIR (made if missing, must be
// empty), from PHOTO (default: the bundled tiger.jpg), for trying the program on it by hand.

#include <QCoreApplication>
#include <QDir>
#include <cstdio>
#include <exception>

#include "badcorpus.h"

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2 || args.size() > 3) {
        std::fprintf(stderr, "usage: make_bad_corpus DIR [PHOTO]\n");
        return 2;
    }
    const QString dir = args[1];
    const QString photo = args.size() > 2 ? args[2] : QStringLiteral(PV_SAMPLES_DIR "/tiger.jpg");
    if (!QDir().mkpath(dir) ||
        !QDir(dir).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        std::fprintf(stderr, "make_bad_corpus: %s is no empty folder\n", qPrintable(dir));
        return 2;
    }
    try {
        const auto entries = pvtest::writeBadCorpus(dir, photo);
        std::printf("%lld entries in %s\n", static_cast<long long>(entries.size()),
                    qPrintable(dir));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_bad_corpus: %s\n", e.what());
        return 1;
    }
    return 0;
}
