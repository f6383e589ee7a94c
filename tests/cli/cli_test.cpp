// SPDX-License-Identifier: GPL-3.0-or-later
// pencilvane-cli as a script uses it: exit codes, messages, and what it leaves on disk.

#include "cli/clirunner.h"
#include "cli/options.h"
#include "jobwatch.h"
#include "testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <tuple>

#include <fcntl.h>

namespace {

using CliRun = pvtest::ProgramRun;

CliRun runCli(const QStringList& args, const QString& workingDir = {},
              std::function<void()> modifier = {}, const QString& program = PV_CLI_PATH) {
    return pvtest::runProgram(program, args, workingDir, modifier);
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

// Every file below dir (hidden ones and temporary files included), relative, sorted.
QStringList filesUnder(const QString& dir) {
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(dir).relativeFilePath(it.next());
    out.sort();
    return out;
}

TEST(CliOptions, ParsesValuesAndRefusesWhatTheSlidersCannotShow) {
    const QString nul = QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b.jpg");
    // error: the usage error expected, empty when the arguments are accepted.
    struct Case {
        QStringList args;
        QString error;
    } cases[] = {
        {{"a.jpg"}, ""},
        {{"-"}, ""},
        {{"--quality", "1", "--black", "0", "--gradient", "70", "--gray", "10", "a.jpg"}, ""},
        {{"--quality=100", "--black=80", "--gradient=200", "--gray=70", "a.jpg"}, ""},
        {{"-j", "3", "-o", "out", "a.jpg"}, ""},
        {{"-j3", "-oout", "a.jpg", "--ext=*"}, ""},
        {{"--auto", "--size", "16", "--despeckle", "a.jpg"}, ""},
        {{"--size=65500", "a.jpg"}, ""},
        {{"--size", "original", "a.jpg"}, ""},
        {{"--auto", "--black", "10", "--gradient=100", "--gray", "20", "a.jpg"}, ""},
        {{"--help"}, ""},
        {{"-h"}, ""},
        {{"--version"}, ""},
        {{"--quality", "0", "a.jpg"},
         "--quality must be a whole number from 1 to 100, not \"0\""},
        {{"--quality", "101", "a.jpg"},
         "--quality must be a whole number from 1 to 100, not \"101\""},
        {{"--black", "81", "a.jpg"}, "--black must be a whole number from 0 to 80, not \"81\""},
        {{"--gradient", "69", "a.jpg"},
         "--gradient must be a whole number from 70 to 200, not \"69\""},
        {{"--gray", "71", "a.jpg"}, "--gray must be a whole number from 10 to 70, not \"71\""},
        {{"--quality", "high", "a.jpg"},
         "--quality must be a whole number from 1 to 100, not \"high\""},
        {{"--jobs", "0", "a.jpg"}, "--jobs must be a whole number from 1 to 1024, not \"0\""},
        {{"-jx", "a.jpg"}, "--jobs must be a whole number from 1 to 1024, not \"x\""},
        {{"-j=3", "a.jpg"}, "--jobs must be a whole number from 1 to 1024, not \"=3\""},
        // The first bad value in argument order is the one named, even when repeated.
        {{"--quality", "0", "--quality", "40", "a.jpg"},
         "--quality must be a whole number from 1 to 100, not \"0\""},
        {{"--gray", "5", "--black", "99", "a.jpg"},
         "--gray must be a whole number from 10 to 70, not \"5\""},
        // --auto ignores the three values but does not make a bad one acceptable.
        {{"--auto", "--black", "81", "a.jpg"},
         "--black must be a whole number from 0 to 80, not \"81\""},
        {{"--size", "15", "a.jpg"},
         "--size must be a whole number from 16 to 65500, or original, not \"15\""},
        {{"--size", "65501", "a.jpg"},
         "--size must be a whole number from 16 to 65500, or original, not \"65501\""},
        {{"--size=big", "a.jpg"},
         "--size must be a whole number from 16 to 65500, or original, not \"big\""},
        {{"--size", "0", "a.jpg"},
         "--size must be a whole number from 16 to 65500, or original, not \"0\""},
        {{"--size=", "a.jpg"},
         "--size must be a whole number from 16 to 65500, or original, not \"\""},
        {{"--outlines", "--detail", "6", "a.jpg"},
         "--detail must be a whole number from 1 to 5, not \"6\""},
        {{"--detail=0", "a.jpg"}, "--detail must be a whole number from 1 to 5, not \"0\""},
        {{"--line-width", "heavy", "a.jpg"},
         "--line-width must be thin, medium or bold, not \"heavy\""},
        // The Outline page's own options make no filter page.
        {{"--detail", "2", "a.jpg"}, "option --detail is for Outline pages: give --outlines too"},
        {{"--line-width=bold", "a.jpg"},
         "option --line-width is for Outline pages: give --outlines too"},
        {{"--detail", "2", "--line-width", "thin", "--pdf", "b.pdf", "a.jpg"},
         "option --line-width is for Outline pages: give --outlines too"},
        {{"--outlines=yes", "a.jpg"}, "option --outlines takes no value"},
        {{"--quality"}, "option --quality needs a value"},
        {{"a.jpg", "-o"}, "option --output-dir needs a value"},
        {{"a.jpg", "--size"}, "option --size needs a value"},
        {{"-o", "", "a.jpg"}, "option --output-dir needs a folder"},
        {{"--ext=", "a.jpg"}, "option --ext needs an extension, or * for all files"},
        {{"--ext", ".", "a.jpg"}, "option --ext needs an extension, or * for all files"},
        {{"--ext", "*.", "a.jpg"}, "option --ext needs an extension, or * for all files"},
        {{"--frobnicate", "a.jpg"}, "unknown option --frobnicate"},
        {{"--frobnicate=3", "a.jpg"}, "unknown option --frobnicate=3"},
        {{"-x", "a.jpg"}, "unknown option -x"},
        {{"-quality", "40", "a.jpg"}, "unknown option -quality"},
        {{"--png=yes", "a.jpg"}, "option --png takes no value"},
        {{"--auto=1", "a.jpg"}, "option --auto takes no value"},
        {{"--despeckle=yes", "a.jpg"}, "option --despeckle takes no value"},
        {{"--help=1"}, "option --help takes no value"},
        {{"--version=1"}, "option --version takes no value"},
        {{"-hj3", "a.jpg"}, "option --help takes no value"},
        {{"-h=1"}, "option --help takes no value"},
        {{"--o", "out", "a.jpg"}, "unknown option --o"},
        {{"--j=3", "a.jpg"}, "unknown option --j=3"},
        {{"--h"}, "unknown option --h"},
        // A long option is spelt in full: no start of a name stands for it.
        {{"--qual", "40", "a.jpg"}, "unknown option --qual"},
        {{"--qual=40", "a.jpg"}, "unknown option --qual=40"},
        {{"--out", "x", "a.jpg"}, "unknown option --out"},
        {{"--vers"}, "unknown option --vers"},
        {{"-xy", "a.jpg"}, "unknown option -xy"},
        {{"-help"}, "option --help takes no value"},
        // "--opt=" gives an empty value, judged as any other.
        {{"--quality=", "a.jpg"}, "--quality must be a whole number from 1 to 100, not \"\""},
        {{"--output-dir=", "a.jpg"}, "option --output-dir needs a folder"},
        {{"--pdf=", "a.jpg"}, "option --pdf needs a file name"},
        {{"--help=", "a.jpg"}, "option --help takes no value"},
        // A misspelt option is named before a bad value given earlier.
        {{"--quality", "0", "--frob", "a.jpg"}, "unknown option --frob"},
        {{"-o", "-hdir", "--jobs", "--h", "a.jpg"},
         "--jobs must be a whole number from 1 to 1024, not \"--h\""},
        {{nul}, "an argument holds a NUL character: \"a\\0b.jpg\""},
        {{"--", nul}, "an argument holds a NUL character: \"a\\0b.jpg\""},
        {{"-o", nul, "a.jpg"}, "an argument holds a NUL character: \"a\\0b.jpg\""},
        {{"--png"}, "no files given"},
        {{"--pdf", "book.pdf", "--paper", "Letter", "a.jpg"}, ""},
        {{"--pdf=book.pdf", "--paper=a4", "a.jpg"}, ""},
        {{"--pdf", "", "a.jpg"}, "option --pdf needs a file name"},
        {{"--pdf", "b.pdf", "--paper", "a3", "a.jpg"}, "--paper must be a4 or letter, not \"a3\""},
        {{"--paper", "a4", "a.jpg"}, "option --paper is for the book: give --pdf FILE too"},
        {{"--", "--help"}, ""},
        {{}, "no files given"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const auto r = pv::cli::parseCliOptions(c.args, QStringLiteral("/work"));
        EXPECT_EQ(r.error.toStdString(), c.error.toStdString());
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

// What each accepted form sets: values glued on or apart, the page options, files and flags.
TEST(CliOptions, EveryFormSetsItsValue) {
    struct Case {
        QStringList args;
        std::function<bool(const pv::cli::CliOptions&)> holds;
        const char* what;
    } cases[] = {
        {{"-j3", "a"}, [](auto& o) { return o.jobs == 3; }, "jobs 3"},
        {{"-j", "7", "a"}, [](auto& o) { return o.jobs == 7; }, "jobs 7"},
        {{"--jobs=5", "a"}, [](auto& o) { return o.jobs == 5; }, "jobs 5"},
        {{"a"}, [](auto& o) { return o.jobs == 0 && o.outputDir.isEmpty(); }, "defaults"},
        {{"-oDIR", "a"}, [](auto& o) { return o.outputDir == "/work/DIR"; }, "-oDIR"},
        {{"-o=x", "a"}, [](auto& o) { return o.outputDir == "/work/=x"; }, "-o=x"},
        {{"--output-dir=/abs/d", "a"}, [](auto& o) { return o.outputDir == "/abs/d"; }, "abs"},
        {{"-o", "-", "a"}, [](auto& o) { return o.outputDir == "/work/-"; }, "-o -"},
        {{"--quality", "40", "--quality=41", "a"},
         [](auto& o) { return o.settings.quality == 41; }, "last value wins"},
        {{"--ext", "png", "a"}, [](auto& o) { return o.extension == "png"; }, "ext"},
        // An ending as people write it, with its dot or as a pattern.
        {{"--ext", ".jpg", "a"}, [](auto& o) { return o.extension == "jpg"; }, "ext .jpg"},
        {{"--ext=*.jpg", "a"}, [](auto& o) { return o.extension == "jpg"; }, "ext *.jpg"},
        {{"--ext", "*.tar.gz", "a"}, [](auto& o) { return o.extension == "tar.gz"; }, "ext *.a.b"},
        {{"--ext", "*", "a"}, [](auto& o) { return o.extension == "*"; }, "ext *"},
        {{"a"}, [](auto& o) { return o.extension == "*"; }, "ext default"},
        {{"a"},
         [](auto& o) {
             return !o.settings.page.autoValues && o.settings.page.maxSide == 0 &&
                    !o.settings.page.despeckle;
         },
         "page options off by default"},
        {{"--auto", "a"}, [](auto& o) { return o.settings.page.autoValues; }, "auto"},
        {{"--despeckle", "a"}, [](auto& o) { return o.settings.page.despeckle; }, "despeckle"},
        {{"--size", "64", "a"}, [](auto& o) { return o.settings.page.maxSide == 64; }, "size"},
        {{"a"},
         [](auto& o) {
             return o.settings.page.style == pv::PageStyle::Filter && o.settings.page.detail == 3 &&
                    o.settings.page.lineWidth == pv::LineWidth::Medium;
         },
         "filter style by default"},
        {{"--outlines", "--detail", "5", "--line-width=Bold", "a"},
         [](auto& o) {
             return o.settings.page.style == pv::PageStyle::Outlines &&
                    o.settings.page.detail == 5 && o.settings.page.lineWidth == pv::LineWidth::Bold;
         },
         "outlines"},
        {{"--line-width", "thin", "--outlines", "a"},
         [](auto& o) { return o.settings.page.lineWidth == pv::LineWidth::Thin; }, "thin"},
        {{"--size=65500", "a"}, [](auto& o) { return o.settings.page.maxSide == 65500; }, "max"},
        {{"--size", "16", "--size", "original", "a"},
         [](auto& o) { return o.settings.page.maxSide == 0; }, "original"},
        {{"--auto", "--black", "10", "a"},
         [](auto& o) { return o.settings.page.autoValues && o.settings.filter.black == 10; },
         "auto with black"},
        {{"--png", "a"}, [](auto& o) { return o.settings.format == pv::OutputFormat::Png; }, "png"},
        {{"-h"}, [](auto& o) { return o.showHelp && !o.showVersion; }, "help"},
        {{"--version"}, [](auto& o) { return o.showVersion && !o.showHelp; }, "version"},
        {{"-", "b/../c", "a", "-o", "out"},
         [](auto& o) {
             return o.inputs == QStringList{"/work/-", "/work/c", "/work/a"} &&
                    o.outputDir == "/work/out";
         },
         "files in order, options after them"},
        {{"-o", "x", "--output-dir=y", "-oz", "a"},
         [](auto& o) { return o.outputDir == "/work/z"; }, "last of every form wins"},
        {{"a", "-o", "x", "b", "--", "c", "-j3"},
         [](auto& o) {
             return o.inputs == QStringList{"/work/a", "/work/b", "/work/c", "/work/-j3"} &&
                    o.outputDir == "/work/x" && o.jobs == 0;
         },
         "files before and after --, in order"},
        {{"--", "-j3", "--help", "--"},
         [](auto& o) {
             return o.inputs == QStringList{"/work/-j3", "/work/--help", "/work/--"} &&
                    o.jobs == 0 && !o.showHelp;
         },
         "files after --"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const auto r = pv::cli::parseCliOptions(c.args, QStringLiteral("/work"));
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
        EXPECT_TRUE(c.holds(r.options)) << c.what;
    }
}

// POSIXLY_CORRECT makes GNU tools stop reading options at the first file; scripts written for
// this command line put options after files, and those stay options wherever it runs.
TEST(CliOptions, OptionsAfterFilesStayOptionsUnderPosixlyCorrect) {
    qputenv("POSIXLY_CORRECT", "1");
    const auto r = pv::cli::parseCliOptions({"a", "-o", "out", "b", "--png"}, QStringLiteral("/work"));
    qunsetenv("POSIXLY_CORRECT");
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(r.options.inputs, (QStringList{"/work/a", "/work/b"}));
    EXPECT_EQ(r.options.outputDir, QStringLiteral("/work/out"));
    EXPECT_EQ(r.options.settings.format, pv::OutputFormat::Png);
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
    for (const char* documented :
         {"--auto", "--size N", "--despeckle", "--outlines", "--detail N", "--line-width"})
        EXPECT_TRUE(help.out.contains(documented)) << documented;
    const CliRun badSize = runCli({"--size", "8", "x.jpg"});
    EXPECT_EQ(badSize.exitCode, 2);
    EXPECT_TRUE(badSize.err.contains("--size must be a whole number from 16 to 65500"))
        << badSize.err.toStdString();
}

// The page options reach the engine: the page is made smaller, whatever --auto and
// --despeckle do to its pixels.
TEST(Cli, PageOptionsReachThePage) {
    pvtest::ScratchDir dir;
    ASSERT_TRUE(pvtest::makeTestPicture(200, 150).save(dir.path("photo.png")));
    const CliRun r =
        runCli({"--auto", "--size", "64", "--despeckle", "photo.png"}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(QImage(dir.path("photo-grayscale.jpg")).size(), QSize(64, 48));
}

// An output folder that is missing, or a name taken by a file or a device, is refused before
// anything is converted, with a message that says which it is.
TEST(Cli, AnOutputFolderThatIsNoFolderIsRefusedBeforeAnythingIsConverted) {
    pvtest::ScratchDir dir;
    ASSERT_TRUE(pvtest::makeTestPicture(20, 20).save(dir.path("a.png")));
    ASSERT_TRUE(pvtest::writeBytes(dir.path("taken"), "a file"));
    ASSERT_TRUE(QFile::link(dir.path("taken"), dir.path("link")));
    const struct {
        QString output;
        const char* message;
    } cases[] = {
        {dir.path("nowhere"), "Folder does not exist. Please select another folder."},
        {dir.path("taken"), "This is a file, not a folder. Please select another folder."},
        {dir.path("link"), "This is a file, not a folder. Please select another folder."},
        {"/dev/null", "This is not a folder. Please select another folder."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output.toStdString());
        const CliRun r = runCli({"-o", c.output, dir.path("a.png")});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, QString(c.message) + '\n' + c.output + '\n');
        EXPECT_EQ(filesIn(dir.path()), (QStringList{"a.png", "link", "taken"}));
    }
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

// Filter pages and Outline pages alike: pages made side by side share nothing that changes them.
TEST(Cli, OneJobAndManyJobsWriteTheSameBytes) {
    const QStringList samples = QDir(QStringLiteral(PV_SAMPLES_DIR)).entryList(QDir::Files);
    QStringList inputs;
    for (const QString& s : samples) inputs << QStringLiteral(PV_SAMPLES_DIR "/") + s;
    ASSERT_GE(inputs.size(), 6);
    const QStringList styles[] = {{}, {"--outlines", "--size", "800"}};
    for (const QStringList& style : styles) {
        SCOPED_TRACE(style.join(' ').toStdString());
        pvtest::ScratchDir dir;
        QDir(dir.path()).mkpath("one");
        QDir(dir.path()).mkpath("many");
        EXPECT_EQ(runCli(style + QStringList{"-j1", "-o", dir.path("one")} + inputs).exitCode, 0);
        EXPECT_EQ(runCli(style + QStringList{"-j4", "-o", dir.path("many")} + inputs).exitCode, 0);
        const QStringList written = filesIn(dir.path("one"));
        EXPECT_EQ(written.size(), inputs.size());
        EXPECT_EQ(written, filesIn(dir.path("many")));
        for (const QString& f : written) {
            SCOPED_TRACE(f.toStdString());
            EXPECT_EQ(pvtest::readBytes(dir.path("one/" + f)),
                      pvtest::readBytes(dir.path("many/" + f)));
        }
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
    EXPECT_EQ(filesUnder(dir.path("out")),
              (QStringList{".hidden/d-grayscale.jpg", "IMG_0001-grayscale.jpg",
                           "sub/deeper/c-grayscale.jpg"}));

    // The ending written with its dot, or as a pattern, takes the same files.
    for (const char* ending : {".jpg", "*.jpg"}) {
        SCOPED_TRACE(ending);
        const QString again = dir.path(QStringLiteral("again%1").arg(ending[0] == '*'));
        QDir().mkpath(again);
        r = runCli({"-o", again, "--ext", ending, dir.path("tree")});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(filesUnder(again), filesUnder(dir.path("out")));
    }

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
        EXPECT_TRUE(QFile::exists(dir.path("unicode-out/Ünïcödé/" + out))) << out.toStdString();
    }
}

}  // namespace

namespace {

// Waits until a page has appeared in the folder.
bool waitForPage(const QString& folder, int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (!QDir(folder).entryList({"*-grayscale.jpg"}, QDir::Files).isEmpty()) return true;
        QThread::msleep(5);
    }
    return false;
}

// A file whose name is bytes that are no text (Qt would turn them into text on the way).
void makeRawName(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
}

void savePicture(const QString& path, unsigned seed = 1) {
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_TRUE(pvtest::makeTestPicture(24, 16, seed).save(path, QFileInfo(path).suffix() == "png" ? "PNG" : "JPEG"));
}

// Camera names repeat across folders, and pic.jpg sits beside pic.png: no page is lost, and a
// second run beside the photos makes no page of a page.
TEST(CliPages, TwoPhotosNeverShareAPageAndEarlierPagesAreNoPhotos) {
    pvtest::ScratchDir dir;
    const QStringList photos = {"photos/2019/IMG_0001.JPG", "photos/2020/IMG_0001.JPG",
                                "photos/pic.jpg", "photos/pic.png"};
    for (int i = 0; i < photos.size(); ++i) savePicture(dir.path(photos[i]), i + 1);
    QDir(dir.path()).mkpath("out");

    CliRun r = runCli({"-o", "out", "photos"}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral(
        "Converted 4 of 4 files.\n1 page was given a numbered name (NAME-grayscale-2.jpg and on), "
        "as another photo of this run or a file that is not a page has the same name.\n"));
    EXPECT_EQ(filesUnder(dir.path("out")),
              (QStringList{"2019/IMG_0001-grayscale.jpg", "2020/IMG_0001-grayscale.jpg",
                           "pic-grayscale-2.jpg", "pic-grayscale.jpg"}));

    // Files named directly keep the flat naming, and the later clash is numbered.
    QDir(dir.path()).mkpath("flat");
    r = runCli({"-o", "flat", "photos/2019/IMG_0001.JPG", "photos/2020/IMG_0001.JPG",
                "photos/2019/IMG_0001.JPG"}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(filesUnder(dir.path("flat")),
              (QStringList{"IMG_0001-grayscale-2.jpg", "IMG_0001-grayscale.jpg"}));

    // Beside the photos, twice: exactly one page per photo.
    for (int run = 0; run < 2; ++run) {
        r = runCli({"photos"}, dir.path());
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.startsWith("Converted 4 of 4 files.")) << r.out.toStdString();
    }
    EXPECT_EQ(filesUnder(dir.path("photos")),
              (QStringList{"2019/IMG_0001-grayscale.jpg", "2019/IMG_0001.JPG",
                           "2020/IMG_0001-grayscale.jpg", "2020/IMG_0001.JPG",
                           "pic-grayscale-2.jpg", "pic-grayscale.jpg", "pic.jpg", "pic.png"}));

    // A clash whose photo fails writes no page and is not counted.
    QDir(dir.path()).mkpath("clash");
    savePicture(dir.path("clash/a.jpg"));
    ASSERT_TRUE(pvtest::writeBytes(dir.path("clash/a.png"), "no picture"));
    r = runCli({"clash"}, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, QStringLiteral("Converted 1 of 2 files (1 failed).\n"));
}

TEST(CliPages, FoldersAndNamesThatAreSkippedAreNamed) {
    pvtest::ScratchDir dir;
    ASSERT_EQ(::chmod(dir.path().toLocal8Bit().constData(), 0755), 0);
    savePicture(dir.path("tree/a.png"));
    savePicture(dir.path("tree/secret/b.png"));
    QDir(dir.path()).mkpath("tree/empty");
    makeRawName(QFile::encodeName(dir.path("tree/")) + "bad\xff.png");
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path("tree")).constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path("tree/secret")).constData(), 0700), 0);
    ASSERT_TRUE(QFile::copy(QStringLiteral(PV_CLI_PATH), dir.path("pencilvane-cli")));

    // As an ordinary user, for whom the secret folder cannot be read.
    const CliRun r = runCli({dir.path("tree"), dir.path("tree/empty")}, {}, [] {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
    }, dir.path("pencilvane-cli"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(dir.path("tree/secret") + ": permission denied")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(dir.path("tree/bad\\xFF.png") + ": ")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(dir.path("tree/empty") + ": no files to convert in this folder"))
        << r.err.toStdString();
    EXPECT_TRUE(QFile::exists(dir.path("tree/a-grayscale.jpg")));
}

// Each bad file is one whole line: a decoder's own complaints never reach the terminal.
TEST(CliPages, OneLinePerBadFileAndNoDecoderChatter) {
    pvtest::ScratchDir dir;
    savePicture(dir.path("in/good.png"));
    QByteArray png = pvtest::readBytes(dir.path("in/good.png"));
    const QStringList bad = {"crc1.png", "crc2.png", "cut1.png", "cut2.png"};
    QByteArray crc = png;
    crc[crc.size() - 20] = char(crc[crc.size() - 20] ^ 0x55);  // inside the image data
    for (const QString& b : bad)
        ASSERT_TRUE(pvtest::writeBytes(dir.path("in/" + b), b.startsWith("crc") ? crc : png.left(png.size() / 2)));
    QDir(dir.path()).mkpath("out");
    const CliRun r = runCli({"-j2", "-o", dir.path("out"), dir.path("in")});
    EXPECT_EQ(r.exitCode, 1);
    const QStringList lines = r.err.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), bad.size()) << r.err.toStdString();
    for (int i = 0; i < bad.size(); ++i)
        EXPECT_TRUE(lines[i].startsWith(dir.path("in/" + bad[i]) + ": Cannot load")) << lines[i].toStdString();
}

// The photos of the signal tests: enough of them for a run to be under way when a signal
// comes, made once.
class CliSignals : public ::testing::TestWithParam<std::tuple<int, int>> {
protected:
    static void SetUpTestSuite() {
        photos_ = new pvtest::ScratchDir;
        QDir().mkpath(photos_->path("in"));
        for (int i = 0; i < 60; ++i) {
            inputs_ << photos_->path(QStringLiteral("in/p%1.jpg").arg(i));
            QFile::copy(QStringLiteral(PV_SAMPLES_DIR "/tiger.jpg"), inputs_.back());
        }
    }
    static void TearDownTestSuite() {
        delete photos_;
        photos_ = nullptr;
        inputs_.clear();
    }

    // Starts a run into out; modifier runs in the child before exec, after every signal is
    // set to its default action and unblocked, as from a terminal, whatever the test runner
    // was started with.
    static void start(QProcess& p, const QString& out, const QStringList& before = {},
                      void (*modifier)() = nullptr) {
        p.setChildProcessModifier([modifier] {
            for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            if (modifier) modifier();
        });
        p.start(QStringLiteral(PV_CLI_PATH), QStringList{"-o", out} + before + inputs_);
    }

    // No temporary file is left (a page is named only once whole), and not every photo has a
    // page: the run ended early.
    static void expectOnlyWholePagesOfAnEndedRun(const QString& out) {
        const QStringList files = filesUnder(out);
        for (const QString& f : files)
            EXPECT_TRUE(f.endsWith("-grayscale.jpg") && !f.startsWith('.')) << f.toStdString();
        EXPECT_LT(files.size(), inputs_.size());
        for (const QString& f : files) EXPECT_FALSE(QImage(out + '/' + f).isNull()) << f.toStdString();
    }

    static inline pvtest::ScratchDir* photos_ = nullptr;
    static inline QStringList inputs_;
};

// Every signal whose default action ends the process ends the run by its own path instead, sent
// once or many times: files in flight end without a page, no temporary file is left, and the
// exit code is 128 + the signal, as a shell shows for a process the signal ended.
TEST_P(CliSignals, EndTheRunByItsOwnPath) {
    const auto [sig, count] = GetParam();
    pvtest::ScratchDir dir;
    QProcess p;
    start(p, dir.path());
    ASSERT_TRUE(p.waitForStarted());
    ASSERT_TRUE(waitForPage(dir.path(), 20000));
    for (int i = 0; i < count; ++i) ::kill(static_cast<pid_t>(p.processId()), sig);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "ended by the signal itself";
    EXPECT_EQ(p.exitCode(), 128 + sig);
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains("Interrupted."));
    expectOnlyWholePagesOfAnEndedRun(dir.path());
}

INSTANTIATE_TEST_SUITE_P(
    Ending, CliSignals,
    ::testing::Values(std::tuple{SIGHUP, 1}, std::tuple{SIGINT, 1}, std::tuple{SIGINT, 6},
                      std::tuple{SIGQUIT, 1}, std::tuple{SIGTERM, 1}, std::tuple{SIGUSR1, 1},
                      std::tuple{SIGUSR2, 1}, std::tuple{SIGALRM, 1}, std::tuple{SIGVTALRM, 1},
                      std::tuple{SIGPROF, 1}, std::tuple{SIGXCPU, 1}, std::tuple{SIGXFSZ, 1},
                      std::tuple{SIGPOLL, 1}, std::tuple{SIGPIPE, 1}, std::tuple{SIGPWR, 1},
                      std::tuple{SIGRTMIN, 1}, std::tuple{SIGRTMAX, 3}),
    [](const ::testing::TestParamInfo<std::tuple<int, int>>& param) {
        const int sig = std::get<0>(param.param);
        const char* abbrev = ::sigabbrev_np(sig);
        const std::string name =
            abbrev ? std::string(abbrev) : "RT" + std::to_string(sig - SIGRTMIN);
        return name + "x" + std::to_string(std::get<1>(param.param));
    });

// A page stuck in a long step does not hold the run up: the signal ends it all the same, with
// nothing left on the disk, the book's file included. Fails by hanging.
TEST_F(CliSignals, EndTheRunWhileAPageIsStuck) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(::sigabbrev_np(sig));
        pvtest::ScratchDir dir;
        QProcess p;
        p.setChildProcessModifier([] {
            for (int s = 1; s < NSIG; ++s) ::signal(s, SIG_DFL);
        });
        p.start(QStringLiteral(PV_STUCK_CLI_PATH),
                QStringList{"-o", dir.path(), "-j", "2", "--pdf", dir.path("book.pdf")} + inputs_);
        ASSERT_TRUE(p.waitForStarted());
        p.setReadChannel(QProcess::StandardError);
        QByteArray err;
        while (!err.contains("page started") && p.waitForReadyRead(30000)) err += p.readAllStandardError();
        ASSERT_TRUE(err.contains("page started")) << err.toStdString();
        ::kill(static_cast<pid_t>(p.processId()), sig);
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            FAIL() << "the run did not end";
        }
        err += p.readAllStandardError();
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 128 + sig);
        EXPECT_EQ(err.count("Interrupted."), 1) << err.toStdString();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList());
    }
}

// Once the reader of the reports has gone, the next report raises SIGPIPE in the run itself:
// the run ends by its own path, as for any other signal, rather than dying in a page.
TEST_F(CliSignals, AClosedReportPipeEndsTheRun) {
    pvtest::ScratchDir dir;
    ASSERT_TRUE(pvtest::writeBytes(dir.path("bad.jpg"), "not a picture"));
    QDir().mkpath(dir.path("out"));
    QProcess p;
    start(p, dir.path("out"), {dir.path("bad.jpg")}, [] {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) ::_exit(99);
        ::close(pipeFds[0]);
        ::dup2(pipeFds[1], STDERR_FILENO);
    });
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "ended by the signal itself";
    EXPECT_EQ(p.exitCode(), 128 + SIGPIPE);
    expectOnlyWholePagesOfAnEndedRun(dir.path("out"));
}

// A signal the caller set to be ignored (nohup, a background job of a script) stays ignored:
// the run goes on to its end.
TEST_F(CliSignals, ASignalIgnoredFromTheStartStaysIgnored) {
    pvtest::ScratchDir dir;
    QProcess p;
    start(p, dir.path(), {}, [] {
        ::signal(SIGHUP, SIG_IGN);
        ::signal(SIGINT, SIG_IGN);
    });
    ASSERT_TRUE(p.waitForStarted());
    ASSERT_TRUE(waitForPage(dir.path(), 20000));
    ::kill(static_cast<pid_t>(p.processId()), SIGHUP);
    ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(filesUnder(dir.path()).size(), inputs_.size());
}

// Ctrl+C while files are in flight, each held before its picture is read until the run is
// cancelled: they end without a page, and the run tells nothing as converted.
TEST(CliPages, ASignalEndsTheFilesInFlightWithoutAPage) {
    pvtest::ensureCoreApplication();
    pvtest::ScratchDir dir;
    savePicture(dir.path("in/a.png"), 1);
    savePicture(dir.path("in/b.png"), 2);
    QDir(dir.path()).mkpath("out");
    std::atomic<int> signal{0};
    pvtest::JobWatch watch;
    watch.holdAt(0, pv::JobStage::Started);
    watch.holdAt(1, pv::JobStage::Started);
    watch.onStage = [&](const pv::BatchJob&, pv::JobStage stage) {
        if (stage == pv::JobStage::Started) signal.store(SIGINT);
    };
    QString outText, errText;
    QTextStream out(&outText), err(&errText);
    pv::cli::CliOptions options;
    options.inputs = {dir.path("in/a.png"), dir.path("in/b.png")};
    options.outputDir = dir.path("out");
    options.jobs = 2;
    EXPECT_EQ(pv::cli::runCli(options, out, err, false, &signal), 130);
    err.flush();
    EXPECT_EQ(watch.expiredHolds(), 0) << "a file in flight was never cancelled";
    EXPECT_TRUE(watch.reached(0, pv::JobStage::Ended));
    EXPECT_EQ(filesUnder(dir.path("out")), QStringList());
    EXPECT_TRUE(outText.isEmpty()) << outText.toStdString();
    EXPECT_TRUE(errText.contains("Interrupted.")) << errText.toStdString();
}

// A signal during the folder walk ends the walk at once: nothing after it is walked or written.
TEST(CliPages, ASignalDuringTheWalkEndsItAtOnce) {
    pvtest::ensureCoreApplication();
    pvtest::ScratchDir dir;
    savePicture(dir.path("tree/a/a.png"));
    savePicture(dir.path("tree/z/z.png"));
    for (const char* folder : {"tree/a/", "tree/z/"})
        makeRawName(QFile::encodeName(dir.path(folder)) + "bad\xff.png");
    std::atomic<int> signal{0};
    // The first skipped name is reported; the signal arrives while that report is written.
    class RaiseOnWrite : public QIODevice {
    public:
        explicit RaiseOnWrite(std::atomic<int>& s) : s_(s) { open(WriteOnly); }
        QByteArray text;
    protected:
        qint64 readData(char*, qint64) override { return -1; }
        qint64 writeData(const char* data, qint64 len) override {
            text.append(data, len);
            s_.store(SIGINT);
            return len;
        }
    private:
        std::atomic<int>& s_;
    } errDevice(signal);
    QString outText;
    QTextStream out(&outText), err(&errDevice);
    pv::cli::CliOptions options;
    options.inputs = {dir.path("tree")};
    EXPECT_EQ(pv::cli::runCli(options, out, err, false, &signal), 130);
    err.flush();
    EXPECT_EQ(QString::fromUtf8(errDevice.text).count("not valid text"), 1) << errDevice.text.toStdString();
    EXPECT_TRUE(outText.isEmpty());
    EXPECT_FALSE(QFile::exists(dir.path("tree/a/a-grayscale.jpg")));
    EXPECT_FALSE(QFile::exists(dir.path("tree/z/z-grayscale.jpg")));
}

// The book holds exactly the pages the run made, in order, on the paper asked for; a file that
// failed is left out, and a book that cannot be written is refused before anything is converted.
TEST(CliBook, HoldsThePagesTheRunMadeAndNothingElse) {
    pvtest::ScratchDir dir;
    QDir(dir.path()).mkpath("in");
    QDir(dir.path()).mkpath("out");
    ASSERT_TRUE(pvtest::makeTestPicture(60, 40, 1).save(dir.path("in/a.png")));
    ASSERT_TRUE(pvtest::writeBytes(dir.path("in/b.jpg"), "not a picture\n"));
    ASSERT_TRUE(pvtest::makeTestPicture(40, 60, 2).save(dir.path("in/c.png")));

    CliRun r = runCli({"-o", "out", "--pdf", "book.pdf", "--paper", "letter", "in"}, dir.path());
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("The book " + dir.path("book.pdf") + " holds 2 pages."))
        << r.out.toStdString();
    const QString text = pvtest::pdfInfo(dir.path("book.pdf"));
    EXPECT_TRUE(text.contains(QRegularExpression("Pages:\\s+2\\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains("612 x 792 pts")) << text.toStdString();

    // Not over a photo, not where there is no folder: refused, nothing converted, nothing changed.
    const QByteArray photo = pvtest::readBytes(dir.path("in/a.png"));
    for (const QString& target : {QStringLiteral("in/a.png"), QStringLiteral("nowhere/book.pdf")}) {
        SCOPED_TRACE(target.toStdString());
        QDir(dir.path("out")).removeRecursively();
        QDir(dir.path()).mkpath("out");
        r = runCli({"-o", "out", "--pdf", target, "in/c.png"}, dir.path());
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.contains(dir.path(target))) << r.err.toStdString();
        EXPECT_TRUE(filesIn(dir.path("out")).isEmpty());
    }
    EXPECT_EQ(pvtest::readBytes(dir.path("in/a.png")), photo);

    // A second run beside the photos takes neither the pages nor the book for photos.
    r = runCli({"--pdf", "in/pages-grayscale.pdf", "in/a.png", "in/c.png"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    r = runCli({"--pdf", "in/pages-grayscale.pdf", "in"}, dir.path());
    EXPECT_TRUE(r.out.contains("Converted 2 of 3 files (1 failed).")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("holds 2 pages.")) << r.out.toStdString();
    EXPECT_FALSE(r.err.contains("grayscale")) << r.err.toStdString();
}

}  // namespace

namespace {

// Only a page or a book of ours is ever replaced or left out of a walk: a photo that merely
// has a page's name, a foreign PDF, or a page of the run given as the book keeps its bytes.
TEST(CliPages, OnlyOurOwnFilesAreReplacedOrPassedOver) {
    pvtest::ScratchDir dir;
    // A colour photo named like the page of another photo beside it.
    savePicture(dir.path("d/sunset.jpg"), 1);
    savePicture(dir.path("d/sunset-grayscale.jpg"), 2);
    const QByteArray colour = pvtest::readBytes(dir.path("d/sunset-grayscale.jpg"));
    CliRun r = runCli({"d"}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral(
        "Converted 2 of 2 files.\n1 page was given a numbered name (NAME-grayscale-2.jpg and on), "
        "as another photo of this run or a file that is not a page has the same name.\n"));
    EXPECT_EQ(pvtest::readBytes(dir.path("d/sunset-grayscale.jpg")), colour);
    EXPECT_EQ(filesIn(dir.path("d")),
              (QStringList{"sunset-grayscale-2.jpg", "sunset-grayscale-grayscale.jpg",
                           "sunset-grayscale.jpg", "sunset.jpg"}));
    // Named directly, the same: the photo at the page's name is no earlier page.
    r = runCli({"-o", "d", dir.path("d/sunset.jpg")}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(pvtest::readBytes(dir.path("d/sunset-grayscale.jpg")), colour);

    // A link planted at the page's name, to someone's gray picture: neither is written.
    QDir(dir.path()).mkpath("l");
    savePicture(dir.path("l/a.jpg"), 4);
    ASSERT_TRUE(pvtest::makeTestPicture(8, 8).convertToFormat(QImage::Format_Grayscale8)
                    .save(dir.path("theirs.jpg"), "JPEG"));
    const QByteArray theirs = pvtest::readBytes(dir.path("theirs.jpg"));
    ASSERT_EQ(::symlink("../theirs.jpg", QFile::encodeName(dir.path("l/a-grayscale.jpg")).constData()), 0);
    r = runCli({dir.path("l/a.jpg")}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(pvtest::readBytes(dir.path("theirs.jpg")), theirs);
    EXPECT_EQ(QFileInfo(dir.path("l/a-grayscale.jpg")).symLinkTarget(), dir.path("theirs.jpg"));
    EXPECT_EQ(filesIn(dir.path("l")), (QStringList{"a-grayscale-2.jpg", "a-grayscale.jpg", "a.jpg"}));

    // A book whose name is a page of the same run, or a foreign PDF: refused before any page.
    QDir(dir.path()).mkpath("o");
    const QByteArray foreign = "%PDF-1.4\n% someone's letter\n";
    ASSERT_TRUE(pvtest::writeBytes(dir.path("o/letter.pdf"), foreign));
    for (const QString& book : {QStringLiteral("o/sunset-grayscale.jpg"), QStringLiteral("o/letter.pdf")}) {
        SCOPED_TRACE(book.toStdString());
        r = runCli({"-o", "o", "--pdf", book, "d/sunset.jpg"}, dir.path());
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.contains(dir.path(book))) << r.err.toStdString();
        EXPECT_EQ(filesIn(dir.path("o")), QStringList{"letter.pdf"});
    }
    EXPECT_EQ(pvtest::readBytes(dir.path("o/letter.pdf")), foreign);

    // Our book, whatever its name, is no photo of a later run; and it may be replaced.
    QDir(dir.path()).mkpath("b");
    savePicture(dir.path("b/a.jpg"), 3);
    r = runCli({"--pdf", "b/book.pdf", "b"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    for (int run = 0; run < 2; ++run) {
        r = runCli({"--pdf", "b/book.pdf", "b"}, dir.path());
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.startsWith("Converted 1 of 1 file.")) << r.out.toStdString();
    }
}

}  // namespace
