// SPDX-License-Identifier: GPL-3.0-or-later
// Every seed of every fuzzer and every input a fuzzer once failed on, fed through the fuzzer's
// own entry function: what was fixed stays fixed in the normal suite.

#include "entries.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace pvfuzz {
void PrintTo(const Target& target, std::ostream* os) { *os << target.name; }
}  // namespace pvfuzz

namespace {

QStringList filesIn(const QString& folder) {
    QStringList files;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name))
        files << folder + u'/' + name;
    return files;
}

class FuzzInputs : public ::testing::TestWithParam<pvfuzz::Target> {};

TEST_P(FuzzInputs, EverySeedAndRegressionPasses) {
    const pvfuzz::Target target = GetParam();
    const QString name = QLatin1String(target.name);
    const QString seeds = name == u"picture" ? QStringLiteral(PV_PICTURE_SEEDS)
                                             : QStringLiteral(PV_SOURCE_DIR "/fuzz/seeds/") + name;
    const QStringList seedFiles = filesIn(seeds);
    // A missing seed folder must not pass as "nothing to check".
    ASSERT_FALSE(seedFiles.isEmpty()) << "no seeds in " << seeds.toStdString();
    const QStringList inputs =
        seedFiles + filesIn(QStringLiteral(PV_SOURCE_DIR "/fuzz/regressions/") + name);
    for (const QString& path : inputs) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QByteArray bytes = file.readAll();
        const std::string wrong =
            target.run(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                       static_cast<std::size_t>(bytes.size()));
        EXPECT_EQ(wrong, "") << path.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzInputs, ::testing::ValuesIn(pvfuzz::kTargets),
                         [](const auto& target) { return std::string(target.param.name); });

}  // namespace
