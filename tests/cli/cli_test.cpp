// pencilvane-cli as a script uses it: exit codes, messages, and what it leaves on disk.

#include "cli/options.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

namespace {

struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the real binary; modifier runs in the child before exec (limits, another user).
CliRun runCli(const QStringList& args, const QString& workingDir = {},
           std::function<void()> modifier = {}, const QString& program = PV_CLI_PATH) {
    QProcess p;
    if (!workingDir.isEmpty()) p.setWorkingDirectory(workingDir);
    if (modifier) p.setChildProcessModifier(modifier);
    p.start(program, args);
    p.waitForFinished(120000);
    CliRun r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

quint32 crc32(const QByteArray& bytes) {
    quint32 crc = 0xffffffffu;
    for (char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray pngChunk(const char* type, const QByteArray& data) {
    auto be32 = [](quint32 v) {
        QByteArray b;
        for (int shift = 24; shift >= 0; shift -= 8) b.append(char((v >> shift) & 0xff));
        return b;
    };
    const QByteArray body = QByteArray(type) + data;
    return be32(quint32(data.size())) + body + be32(crc32(body));
}

QStringList filesIn(const QString& dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

TEST(CliOptions, ParsesValuesAndRefusesWhatTheSlidersCannotShow) {
    struct Case {
        QStringList args;
        bool ok;
    } cases[] = {
        {{"a.jpg"}, true},
        {{"--quality", "1", "--black", "0", "--gradient", "70", "--gray", "10", "a.jpg"}, true},
        {{"--quality=100", "--black=80", "--gradient=200", "--gray=70", "a.jpg"}, true},
        {{"-j", "3", "-o", "out", "a.jpg"}, true},
        {{"--quality", "0", "a.jpg"}, false},
        {{"--quality", "101", "a.jpg"}, false},
        {{"--black", "81", "a.jpg"}, false},
        {{"--gradient", "69", "a.jpg"}, false},
        {{"--gray", "71", "a.jpg"}, false},
        {{"--quality", "high", "a.jpg"}, false},
        {{"--jobs", "0", "a.jpg"}, false},
        {{"--quality"}, false},
        {{"--frobnicate", "a.jpg"}, false},
        {{"--png=yes", "a.jpg"}, false},
        {{}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const auto r = pv::cli::parseCliOptions(c.args, QStringLiteral("/work"));
        EXPECT_EQ(r.ok(), c.ok) << r.error.toStdString();
    }
    const auto r = pv::cli::parseCliOptions(
        {"--quality", "40", "-o", "out", "--png", "--", "-dash.jpg", "/abs/b.png"},
        QStringLiteral("/work"));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.options.settings.quality, 40);
    EXPECT_EQ(r.options.outputDir, QStringLiteral("/work/out"));
    EXPECT_EQ(r.options.settings.format, pv::OutputFormat::Png);
    EXPECT_EQ(r.options.inputs, (QStringList{"/work/-dash.jpg", "/abs/b.png"}));
}

TEST(Cli, HelpVersionAndUsageErrors) {
    const CliRun help = runCli({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains("Usage: pencilvane-cli"));
    EXPECT_EQ(runCli({"--version"}).exitCode, 0);
    const CliRun bad = runCli({"--quality", "0", "x.jpg"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_TRUE(bad.err.contains("--quality")) << bad.err.toStdString();
    EXPECT_EQ(runCli({}).exitCode, 2);
}

TEST(Cli, AMissingOutputFolderIsRefusedBeforeAnythingIsConverted) {
    pvtest::ScratchDir dir;
    ASSERT_TRUE(pvtest::makeTestPicture(20, 20).save(dir.path("a.png")));
    const CliRun r = runCli({"-o", dir.path("nowhere"), dir.path("a.png")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains("Folder does not exist. Please select another folder."));
    EXPECT_EQ(filesIn(dir.path()), QStringList{"a.png"});
}

TEST(Cli, ConvertsBesideEachInputOrIntoOneFolderWithRelativePaths) {
    pvtest::ScratchDir dir;
    QDir(dir.path()).mkpath("in/sub");
    QDir(dir.path()).mkpath("out");
    ASSERT_TRUE(pvtest::makeTestPicture(30, 20).save(dir.path("in/Cat.PNG")));
    ASSERT_TRUE(pvtest::makeTestPicture(20, 30).save(dir.path("in/sub/a.b.jpeg"), "JPEG"));
    ASSERT_TRUE(pvtest::makeTestPicture(10, 10).save(dir.path("in/-dash.bmp")));

    CliRun r = runCli({"in/Cat.PNG", "in/sub/a.b.jpeg"}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(QFile::exists(dir.path("in/Cat-grayscale.jpg")));
    EXPECT_TRUE(QFile::exists(dir.path("in/sub/a.b-grayscale.jpg")));
    EXPECT_TRUE(r.out.contains("Converted 2 of 2 files.")) << r.out.toStdString();

    r = runCli({"-o", "out", "--png", "--", "in/-dash.bmp", "in/Cat.PNG"}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(filesIn(dir.path("out")),
              (QStringList{"-dash-grayscale.png", "Cat-grayscale.png"}));
    EXPECT_EQ(QImage(dir.path("out/Cat-grayscale.png")).size(), QSize(30, 20));
}

TEST(Cli, OneJobAndManyJobsWriteTheSameBytes) {
    pvtest::ScratchDir dir;
    QDir(dir.path()).mkpath("one");
    QDir(dir.path()).mkpath("many");
    const QStringList samples = QDir(QStringLiteral(PV_SAMPLES_DIR)).entryList(QDir::Files);
    QStringList inputs;
    for (const QString& s : samples) inputs << QStringLiteral(PV_SAMPLES_DIR "/") + s;
    ASSERT_GE(inputs.size(), 6);

    EXPECT_EQ(runCli(QStringList{"-j1", "-o", dir.path("one")} + inputs).exitCode, 0);
    EXPECT_EQ(runCli(QStringList{"-j4", "-o", dir.path("many")} + inputs).exitCode, 0);
    const QStringList written = filesIn(dir.path("one"));
    EXPECT_EQ(written.size(), inputs.size());
    EXPECT_EQ(written, filesIn(dir.path("many")));
    for (const QString& f : written) {
        SCOPED_TRACE(f.toStdString());
        EXPECT_EQ(pvtest::readBytes(dir.path("one/" + f)), pvtest::readBytes(dir.path("many/" + f)));
    }
}

TEST(Cli, BadInputsAreNamedAndTheRestStillConverts) {
    pvtest::ScratchDir dir;
    QDir(dir.path()).mkpath("in");
    QDir(dir.path()).mkpath("out");
    ASSERT_TRUE(pvtest::makeTestPicture(40, 30).save(dir.path("in/good.png")));
    ASSERT_TRUE(pvtest::writeBytes(dir.path("in/empty.jpg"), {}));
    ASSERT_TRUE(pvtest::writeBytes(dir.path("in/text.jpg"), "hello, not a picture\n"));
    QByteArray corrupt = pvtest::readBytes(QStringLiteral(PV_SAMPLES_DIR "/tiger.jpg")).left(600);
    corrupt.append(QByteArray(2000, '\x5a'));
    ASSERT_TRUE(pvtest::writeBytes(dir.path("in/corrupt.jpg"), corrupt));
    // A well-formed PNG claiming 100000 x 100000 pixels, with almost no data.
    const QByteArray huge = QByteArray::fromHex("89504e470d0a1a0a") +
                            pngChunk("IHDR", QByteArray::fromHex("000186a0000186a00802000000")) +
                            pngChunk("IDAT", QByteArray::fromHex("789c030000000001")) +
                            pngChunk("IEND", {});
    ASSERT_TRUE(pvtest::writeBytes(dir.path("in/huge.png"), huge));

    const QStringList bad = {"missing.jpg", "empty.jpg", "text.jpg", "corrupt.jpg", "huge.png"};
    QStringList args = {"-o", dir.path("out")};
    for (const QString& b : bad) args << dir.path("in/" + b);
    args << dir.path("in/good.png");
    const CliRun r = runCli(args);
    EXPECT_EQ(r.exitCode, 1);
    for (const QString& b : bad) {
        SCOPED_TRACE(b.toStdString());
        EXPECT_TRUE(r.err.contains(dir.path("in/" + b) + ": ")) << r.err.toStdString();
    }
    EXPECT_TRUE(r.err.contains("268435456")) << r.err.toStdString();  // the size limit, named
    EXPECT_TRUE(r.out.contains("Converted 1 of 6 files (5 failed).")) << r.out.toStdString();
    EXPECT_EQ(filesIn(dir.path("out")), QStringList{"good-grayscale.jpg"});
}

TEST(Cli, UnwritableOutputAndFullDiskFailCleanly) {
    pvtest::ScratchDir dir;
    ASSERT_EQ(::chmod(dir.path().toLocal8Bit().constData(), 0755), 0);
    QDir(dir.path()).mkpath("ro");
    QDir(dir.path()).mkpath("full");
    ASSERT_EQ(::chmod(dir.path("ro").toLocal8Bit().constData(), 0555), 0);
    ASSERT_TRUE(pvtest::makeTestPicture(300, 200).save(dir.path("in.png")));
    ASSERT_TRUE(pvtest::writeBytes(dir.path("full/in-grayscale.jpg"), "earlier result"));

    // Read-only folder, as an ordinary user (root may write anywhere). The binary is copied
    // where that user can run it: the build folder may lie below a private home.
    ASSERT_TRUE(QFile::copy(QStringLiteral(PV_CLI_PATH), dir.path("pencilvane-cli")));
    CliRun r = runCli({"-o", dir.path("ro"), dir.path("in.png")}, {}, [] {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
    }, dir.path("pencilvane-cli"));
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Cannot save the image. GDI+ Error:7")) << r.err.toStdString();
    EXPECT_TRUE(filesIn(dir.path("ro")).isEmpty());

    // A full disk, as a file-size limit far below the picture.
    r = runCli({"-o", dir.path("full"), dir.path("in.png")}, {}, [] {
        rlimit lim{512, 512};
        ::setrlimit(RLIMIT_FSIZE, &lim);
    });
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Cannot save the image. GDI+ Error:7")) << r.err.toStdString();
    EXPECT_EQ(filesIn(dir.path("full")), QStringList{"in-grayscale.jpg"});  // no temporary left
    EXPECT_EQ(pvtest::readBytes(dir.path("full/in-grayscale.jpg")), QByteArray("earlier result"));
}

}  // namespace

namespace {

TEST(Cli, FoldersStandForTheirFilesWalkedLikeTheFolderCommand) {
    pvtest::ScratchDir dir;
    QDir(dir.path()).mkpath("tree/sub/deeper");
    QDir(dir.path()).mkpath("tree/.hidden");
    QDir(dir.path()).mkpath("out");
    ASSERT_TRUE(pvtest::makeTestPicture(20, 20).save(dir.path("tree/IMG_0001.JPG"), "JPEG"));
    ASSERT_TRUE(pvtest::makeTestPicture(20, 20).save(dir.path("tree/sub/b.png")));
    ASSERT_TRUE(pvtest::makeTestPicture(20, 20).save(dir.path("tree/sub/deeper/c.jpg"), "JPEG"));
    ASSERT_TRUE(pvtest::makeTestPicture(20, 20).save(dir.path("tree/.hidden/d.jpg"), "JPEG"));
    ASSERT_TRUE(pvtest::makeTestPicture(20, 20).save(dir.path("tree/~temp.jpg"), "JPEG"));
    ASSERT_TRUE(pvtest::writeBytes(dir.path("tree/.secret.jpg"), "hidden file"));

    CliRun r = runCli({"-o", dir.path("out"), "--ext", "jpg", dir.path("tree")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    QStringList written = filesIn(dir.path("out"));
    written.sort();
    EXPECT_EQ(written, (QStringList{"IMG_0001-grayscale.jpg", "c-grayscale.jpg", "d-grayscale.jpg"}));

    r = runCli({"-o", dir.path("out"), dir.path("tree/sub"), "--ext=*"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("Converted 2 of 2 files.")) << r.out.toStdString();

    // Names in any script are listed and converted.
    const QStringList names = {"Москва.png", "Ελλάδα.png", "東京.png", "🐯 tiger.png"};
    QDir(dir.path()).mkpath("unicode/Ünïcödé");
    QDir(dir.path()).mkpath("unicode-out");
    for (const QString& n : names)
        ASSERT_TRUE(pvtest::makeTestPicture(16, 16).save(dir.path("unicode/Ünïcödé/" + n)));
    r = runCli({"-o", dir.path("unicode-out"), dir.path("unicode")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    for (const QString& n : names) {
        const QString out = QFileInfo(n).completeBaseName() + "-grayscale.jpg";
        EXPECT_TRUE(QFile::exists(dir.path("unicode-out/" + out))) << out.toStdString();
    }
}

}  // namespace
