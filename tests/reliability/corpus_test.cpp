// SPDX-License-Identifier: GPL-3.0-or-later
// The bad-input corpus through both programs: every bad file is named once with its reason,
// every good one becomes a page that decodes, and nothing else is left in the tree.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <map>
#include <optional>
#include <vector>

#include "app/filelistview.h"
#include "app/progressbar.h"
#include "badcorpus.h"
#include "formfixture.h"
#include "reliability.h"
#include "testsupport.h"
#include "platform/sanitizers.h"

namespace {

using pvtest::control;

enum class Outcome {
    Page,      // converted: its page is there and decodes
    Fails,     // named once, with the reason; no page
    Skipped,   // named once by the folder walk, with the reason, and never converted
    Unlisted,  // no file to convert and nothing said: the window's folder command leaves it out
    Kept,      // an earlier page beside a photo that fails: left as it was
};

struct Expected {
    QByteArray path;  // below the corpus
    Outcome cli;
    QString cliReason;
    Outcome window;
    QString windowReason;
};

// The outcome of each corpus entry, for the command line given the corpus folder and the
// entries in kNamedAlone, and for the window given the same through its folder command and its
// file dialog. A reason is a fragment of the message. Flipped bytes that leave a picture
// decodable (pixel data, or a compressed stream without a check of its own) make a page:
// no decoder can tell.
std::vector<Expected> expectations() {
    const QString incomplete = QStringLiteral("the picture data is incomplete");
    const QString damaged = QStringLiteral("the picture data is damaged or incomplete");
    const QString notAPicture = QStringLiteral("not a picture file");
    const QString empty = QStringLiteral("the file is empty");
    const QString tooLarge = QStringLiteral("more than the limit of 268435456 (2^28)");
    const QString tooWide = QStringLiteral("a JPEG page can be at most 65500 pixels on a side");
    const QString nameTooLong = QStringLiteral("GDI+ Error:7 (file name too long)");
    const QString denied = QStringLiteral("permission denied");
    const QString missing = QStringLiteral("the file does not exist");
    const QString notText = QStringLiteral("the name is not valid text in this system's encoding");
    constexpr Outcome page = Outcome::Page, fails = Outcome::Fails;
    struct Row {
        QByteArray path;
        Outcome outcome;
        QString reason;
    };
    const Row same[] = {
        {"jpg/whole.jpg", page, {}},
        {"jpg/cut-8.jpg", fails, incomplete},
        {"jpg/cut-third.jpg", fails, incomplete},
        {"jpg/cut-half.jpg", fails, incomplete},
        {"jpg/cut-last-byte.jpg", fails, incomplete},
        {"jpg/flip-header.jpg", page, {}},
        {"jpg/flip-middle.jpg", page, {}},
        {"jpg/flip-end.jpg", page, {}},
        {"png/whole.png", page, {}},
        {"png/cut-8.png", fails, damaged},
        {"png/cut-third.png", fails, damaged},
        {"png/cut-half.png", fails, damaged},
        {"png/cut-last-byte.png", page, {}},  // only the end chunk's checksum is cut
        {"png/flip-header.png", fails, damaged},
        {"png/flip-middle.png", fails, damaged},
        {"png/flip-end.png", fails, damaged},
        {"gif/whole.gif", page, {}},
        {"gif/cut-8.gif", fails, incomplete},
        {"gif/cut-third.gif", fails, incomplete},
        {"gif/cut-half.gif", fails, incomplete},
        {"gif/cut-last-byte.gif", fails, incomplete},
        {"gif/flip-header.gif", page, {}},
        {"gif/flip-middle.gif", page, {}},
        {"gif/flip-end.gif", page, {}},
        {"gif/4000-frames.gif", page, {}},
        {"bmp/whole.bmp", page, {}},
        {"bmp/cut-8.bmp", fails, incomplete},
        {"bmp/cut-third.bmp", fails, incomplete},
        {"bmp/cut-half.bmp", fails, incomplete},
        {"bmp/cut-last-byte.bmp", fails, incomplete},
        {"bmp/flip-header.bmp", fails, incomplete},  // the header now asks for more rows
        {"bmp/flip-middle.bmp", page, {}},
        {"bmp/flip-end.bmp", page, {}},
        {"ico/whole.ico", page, {}},
        {"ico/cut-8.ico", fails, notAPicture},
        {"ico/cut-third.ico", fails, damaged},
        {"ico/cut-half.ico", fails, damaged},
        {"ico/cut-last-byte.ico", fails, damaged},
        {"ico/flip-header.ico", fails, damaged},
        {"ico/flip-middle.ico", page, {}},
        {"ico/flip-end.ico", page, {}},
        {"webp/whole.webp", page, {}},
        {"webp/cut-8.webp", fails, notAPicture},
        {"webp/cut-third.webp", fails, damaged},
        {"webp/cut-half.webp", fails, damaged},
        {"webp/cut-last-byte.webp", fails, damaged},
        {"webp/flip-header.webp", fails, damaged},
        {"webp/flip-middle.webp", page, {}},
        {"webp/flip-end.webp", fails, damaged},
        {"tif/whole.tif", page, {}},
        {"tif/cut-8.tif", fails, damaged},
        {"tif/cut-third.tif", fails, damaged},
        {"tif/cut-half.tif", fails, damaged},
        {"tif/cut-last-byte.tif", fails, damaged},
        {"tif/flip-header.tif", page, {}},
        {"tif/flip-middle.tif", page, {}},
        {"tif/flip-end.tif", page, {}},
        {"empty/zero.jpg", fails, empty},
        {"empty/zero.png", fails, empty},
        {"empty/zero", fails, empty},
        {"text.jpg", fails, notAPicture},
        {"huge/16384x16384.jpg", page, {}},  // 2^28 pixels: the most allowed
        {"huge/16384x16384-progressive.jpg", page, {}},
        {"huge/claims-16385x16384.jpg", fails, tooLarge},
        {"huge/claims-65535x65535.jpg", fails, tooLarge},
        {"huge/claims-100000x100000.png", fails, tooLarge},
        {"huge/70000x2.png", fails, tooWide},
        {"names/with  two spaces .jpg", page, {}},
        {"names/\"double\" and 'single' quotes.jpg", page, {}},
        {"names/new\nline.jpg", page, {}},
        {"names/tab\there.jpg", page, {}},
        {"names/-leading-dash.jpg", page, {}},
        {"names/--help.jpg", page, {}},
        {"names/Crème brûlée à la façade.jpg", page, {}},
        {"names/Ελληνικά.jpg", page, {}},
        {"names/Кириллица.jpg", page, {}},
        {"names/العربية.jpg", page, {}},
        {"names/עברית.jpg", page, {}},
        {"names/हिन्दी.jpg", page, {}},
        {"names/ภาษาไทย.jpg", page, {}},
        {"names/中文 日本語 한국어.jpg", page, {}},
        {"names/🐯🎨 emoji.jpg", page, {}},
        {"names/caf\xC3\xA9.jpg", page, {}},
        {"names/cafe\xCC\x81.jpg", page, {}},
        {"names/" + QByteArray(251, 'n') + ".jpg", fails, nameTooLong},
        {"names/bad\nline.jpg", fails, notAPicture},
        {"names/esc\x1b[2Jclear.jpg", fails, notAPicture},
        {"odd/pipe.jpg", fails, QStringLiteral("it is not a regular file")},
        {"odd/dangling.jpg", fails, missing},
        {"odd/loop.jpg", fails, QStringLiteral("too many levels of symbolic links")},
        {"odd/unreadable.jpg", fails, denied},
        {"locked/inside.jpg", fails, denied},
        {"vanishing.jpg", fails, missing},
    };
    std::vector<Expected> out;
    for (const Row& r : same) out.push_back({r.path, r.outcome, r.reason, r.outcome, r.reason});
    // The window's folder command leaves out what it cannot read or name without a word; the
    // command line names it. A folder given by name is walked there, and refused as a row.
    out.push_back({"names/latin1-caf\xE9.jpg", Outcome::Skipped, notText, Outcome::Unlisted, {}});
    out.push_back({"locked", Outcome::Skipped, denied, Outcome::Unlisted, {}});
    // An earlier page is no photo to the command line's walk; the window's folder command takes
    // it as one. Either way it is left as it was.
    out.push_back({"png/cut-half-grayscale.jpg", Outcome::Kept, {}, page, {}});
    out.push_back({"x.jpg", Outcome::Skipped, QStringLiteral("no files to convert in this folder"),
                   fails, QStringLiteral("it is a folder, not a picture file")});
    return out;
}

// Given by name besides the corpus folder: what a folder walk never lists as a file, and the
// file that is taken away after the listing.
const QList<QByteArray> kNamedAlone = {"x.jpg",
                                       "odd/pipe.jpg",
                                       "odd/dangling.jpg",
                                       "odd/loop.jpg",
                                       "locked/inside.jpg",
                                       "vanishing.jpg"};
const QByteArray kVanishing = "vanishing.jpg";

QByteArray pageOf(const QByteArray& path) {
    const qsizetype dot = path.lastIndexOf('.');
    const qsizetype slash = path.lastIndexOf('/');
    return (dot > slash ? path.left(dot) : path) + "-grayscale.jpg";
}

// A corpus in a scratch folder that another user may enter and write pages in, with every
// file's bytes as they were made.
class Corpus {
public:
    Corpus() {
        ::chmod(QFile::encodeName(scratch_.path()).constData(), 0755);
        root_ = QFile::encodeName(scratch_.path("corpus"));
        QDir().mkpath(scratch_.path("corpus"));
        entries_ = pvtest::writeBadCorpus(scratch_.path("corpus"),
                                          QStringLiteral(PV_SAMPLES_DIR "/tiger.jpg"));
        // Pages go beside the photos: every folder but the locked one is open to all.
        pvtest::setFolderModes(root_, 0777);
        ::chmod((root_ + "/locked").constData(), 0);
        for (const QByteArray& e : entries_) {
            struct stat st;
            if (::lstat(path(e).constData(), &st) == 0 && S_ISREG(st.st_mode))
                before_[e] = pvtest::readBytes(QFile::decodeName(path(e)));
        }
    }
    ~Corpus() { pvtest::removeTree(root_); }

    QByteArray path(const QByteArray& entry) const { return root_ + '/' + entry; }
    QString text(const QByteArray& entry) const { return QFile::decodeName(path(entry)); }
    const QByteArray& root() const { return root_; }
    const QList<QByteArray>& entries() const { return entries_; }
    // The bytes each regular file held when made (read as root, or as its owner).
    QByteArray bytesBefore(const QByteArray& entry) const {
        auto it = before_.find(entry);
        return it == before_.end() ? QByteArray() : it->second;
    }
    QString scratch(const QString& name) const { return scratch_.path(name); }

private:
    pvtest::ScratchDir scratch_;
    QByteArray root_;
    QList<QByteArray> entries_;
    std::map<QByteArray, QByteArray> before_;
};

// The tree after a run holds the corpus (less the file taken away), the pages of the files
// that convert, each decoding at its photo's size, and nothing else: no page of a file that
// failed, no temporary file; an earlier page beside a failing photo is as it was.
void expectTreeAfterRun(const Corpus& corpus, const std::vector<Expected>& table, bool window,
                        const std::map<QByteArray, QSize>& sizes) {
    QList<QByteArray> expected;
    for (const Expected& e : table) {
        if (e.path != kVanishing) expected << e.path;
        const Outcome outcome = window ? e.window : e.cli;
        if (outcome == Outcome::Page) {
            expected << pageOf(e.path);
            EXPECT_TRUE(pvtest::pageDecodes(corpus.text(pageOf(e.path)), sizes.at(e.path)))
                << e.path.toStdString();
        }
        if (outcome == Outcome::Kept) {
            EXPECT_EQ(pvtest::readBytes(corpus.text(e.path)), corpus.bytesBefore(e.path))
                << e.path.toStdString() << " changed";
        }
    }
    for (const QByteArray& e : corpus.entries()) {  // the folders above the entries
        for (qsizetype slash = e.indexOf('/'); slash > 0; slash = e.indexOf('/', slash + 1))
            if (!expected.contains(e.left(slash))) expected << e.left(slash);
    }
    std::sort(expected.begin(), expected.end());
    pvtest::setFolderModes(corpus.root(), 0777);  // to read the locked folder too
    const QList<QByteArray> found = pvtest::treeEntries(corpus.root());
    for (const QByteArray& f : found)
        EXPECT_TRUE(expected.contains(f)) << "left in the tree: " << f.toStdString();
    for (const QByteArray& e : expected)
        EXPECT_TRUE(found.contains(e)) << "missing from the tree: " << e.toStdString();
    // Photos are never touched.
    for (const Expected& e : table) {
        const Outcome outcome = window ? e.window : e.cli;
        const bool photo = outcome == Outcome::Page || outcome == Outcome::Fails;
        if (photo && e.path != kVanishing && !corpus.bytesBefore(e.path).isEmpty()) {
            EXPECT_EQ(pvtest::readBytes(corpus.text(e.path)), corpus.bytesBefore(e.path))
                << e.path.toStdString();
        }
    }
}

// Every entry the corpus makes has its expected outcome, and the other way round.
void expectTableCoversCorpus(const Corpus& corpus, const std::vector<Expected>& table) {
    QList<QByteArray> listed;
    for (const Expected& e : table) listed << e.path;
    for (const QByteArray& e : corpus.entries())
        EXPECT_TRUE(listed.contains(e)) << "no expected outcome for " << e.toStdString();
    for (const QByteArray& e : listed)
        EXPECT_TRUE(corpus.entries().contains(e)) << "not in the corpus: " << e.toStdString();
}

// The size each photo that converts has: its page must have it too.
std::map<QByteArray, QSize> photoSizes(const Corpus& corpus, const std::vector<Expected>& table) {
    std::map<QByteArray, QSize> sizes;
    for (const Expected& e : table)
        if (e.cli == Outcome::Page || e.window == Outcome::Page) {
            QImageReader reader(corpus.text(e.path));
            reader.setAutoTransform(true);
            sizes[e.path] = reader.size();
        }
    return sizes;
}

// How the command line shows a path: control characters and bytes that are no UTF-8 as \xNN.
QByteArray shown(const QByteArray& path) {
    QByteArray out;
    for (qsizetype i = 0; i < path.size();) {
        const auto lead = static_cast<unsigned char>(path[i]);
        const int length = lead < 0x80    ? 1
                           : lead >= 0xF0 ? 4
                           : lead >= 0xE0 ? 3
                           : lead >= 0xC2 ? 2
                                          : 0;
        bool text = length > 0 && i + length <= path.size();
        for (int k = 1; text && k < length; ++k)
            text = (static_cast<unsigned char>(path[i + k]) & 0xC0) == 0x80;
        if (text && lead >= 0x20 && lead != 0x7f) {
            out += path.mid(i, length);
            i += length;
        } else {
            out += "\\x" + QByteArray::number(lead, 16).toUpper().rightJustified(2, '0');
            ++i;
        }
    }
    return out;
}

TEST(BadCorpus, TheCommandLineNamesEachBadFileOnceAndConvertsTheRest) {
    Corpus corpus;
    const std::vector<Expected> table = expectations();
    expectTableCoversCorpus(corpus, table);
    const auto sizes = photoSizes(corpus, table);

    // The list is made, then one of its files goes away before the run.
    QList<QByteArray> args = {corpus.root()};
    for (const QByteArray& alone : kNamedAlone) args << corpus.path(alone);
    ASSERT_EQ(::unlink(corpus.path(kVanishing).constData()), 0);

    // The binary is copied where nobody may run it: the build folder may be private.
    const QString cli = corpus.scratch("pencilvane-cli");
    ASSERT_TRUE(QFile::copy(QStringLiteral(PV_CLI_PATH), cli));
    const pvtest::ChildRun run = pvtest::runChild(QFile::encodeName(cli), args, true);
    ASSERT_GE(run.exitCode, 0) << "killed or hung; it printed:\n" << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    std::printf("[ corpus   ] the command line took %.1f s, peak memory %ld MB\n", run.seconds,
                run.peakKb / 1024);

    // One line for each file that failed or was skipped, naming it, with its reason.
    const QList<QByteArray> lines = run.err.split('\n');
    ASSERT_TRUE(lines.last().isEmpty()) << "the last line is not whole";
    std::vector<int> lineUsed(static_cast<std::size_t>(lines.size() - 1), 0);
    int failed = 0, converted = 0;
    for (const Expected& e : table) {
        SCOPED_TRACE(e.path.toStdString());
        const QByteArray prefix = shown(corpus.path(e.path)) + ": ";
        int mentions = 0;
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            if (!lines[i].startsWith(prefix)) continue;
            ++mentions;
            ++lineUsed[static_cast<std::size_t>(i)];
            EXPECT_TRUE(QString::fromUtf8(lines[i]).contains(e.cliReason))
                << lines[i].toStdString();
        }
        const bool named = e.cli == Outcome::Fails || e.cli == Outcome::Skipped;
        EXPECT_EQ(mentions, named ? 1 : 0);
        failed += e.cli == Outcome::Fails;
        converted += e.cli == Outcome::Page;
    }
    for (std::size_t i = 0; i < lineUsed.size(); ++i)
        EXPECT_EQ(lineUsed[i], 1) << "a line for no entry, or for two: "
                                  << lines[static_cast<qsizetype>(i)].toStdString();
    EXPECT_EQ(run.out, QStringLiteral("Converted %1 of %2 files (%3 failed).\n")
                           .arg(converted)
                           .arg(converted + failed)
                           .arg(failed)
                           .toUtf8());
    expectTreeAfterRun(corpus, table, false, sizes);
}

// Arguments reach the terminal with their control characters shown, and a name that is no
// text is refused: read as text it would name another file (its bad bytes turned into U+FFFD),
// and that one would be converted in its place.
TEST(BadCorpus, ArgumentsThatAreNoTextAreRefusedAndNeverReachTheTerminalRaw) {
    pvtest::ScratchDir scratch;
    const QByteArray dir = QFile::encodeName(scratch.path());
    // Each raw name beside the name it would become when read as text.
    const QByteArray photo = dir + "/caf\xE9.jpg", folder = dir + "/out\xE9";
    ASSERT_TRUE(pvtest::makeTestPicture(32, 24).save(scratch.path("caf\uFFFD.jpg"), "JPEG"));
    ASSERT_TRUE(QFile::copy(scratch.path("caf\uFFFD.jpg"), scratch.path("tmp.jpg")));
    ASSERT_EQ(::rename((dir + "/tmp.jpg").constData(), photo.constData()), 0);
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    ASSERT_TRUE(QDir().mkdir(scratch.path("out\uFFFD")));
    const QByteArray refused =
        "pencilvane-cli: an argument is not valid text in this system's encoding: ";
    struct Case {
        QList<QByteArray> args;
        QByteArray message;
    } cases[] = {
        {{photo}, refused + '"' + dir + "/caf\\xE9.jpg\"\n"},
        {{"-o", folder, photo}, refused + '"' + dir + "/out\\xE9\"\n"},
        {{"-o", folder, QFile::encodeName(scratch.path("caf\uFFFD.jpg"))},
         refused + '"' + dir + "/out\\xE9\"\n"},
        {{"--quality", "\x1b[2J", "a.jpg"},
         "pencilvane-cli: --quality must be a whole number from 1 to 100, not \"\\x1B[2J\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        const pvtest::ChildRun run = pvtest::runChild(PV_CLI_PATH, c.args, false);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.startsWith(c.message)) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    }
    for (const QByteArray& entry : pvtest::treeEntries(dir))
        EXPECT_FALSE(entry.contains("-grayscale")) << "a page was made: " << entry.toStdString();
    pvtest::removeTree(dir);
}

// A few hundred bytes make the decoder fill 2^28 pixels, the most allowed: converted, with no
// more memory than those pixels need (4 bytes each as decoded, 1 as the page, 2 more for a
// progressive file's coefficients, which the decoder holds until the pixels are done) and
// 128 MB for the program itself.
TEST(BadCorpus, AFewHundredBytesClaimingTheLargestPictureAllowedConvertWithinBoundedMemory) {
    constexpr int kSide = 16384;
    [[maybe_unused]] constexpr long kPixelsKb = long{kSide} * kSide / 1024;  // unused when sanitized
    pvtest::ScratchDir dir;
    for (const bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "sequential");
        const QByteArray jpeg = pvtest::flatArithmeticJpeg(kSide, progressive);
        ASSERT_FALSE(jpeg.isEmpty());
        ASSERT_LT(jpeg.size(), 256);
        const QString photo = dir.path(progressive ? "progressive.jpg" : "sequential.jpg");
        ASSERT_TRUE(pvtest::writeBytes(photo, jpeg));
        const pvtest::ChildRun run =
            pvtest::runChild(PV_CLI_PATH, {QFile::encodeName(photo)}, false);
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        const QString page = QString(photo).replace(".jpg", "-grayscale.jpg");
        EXPECT_TRUE(pvtest::pageDecodes(page, QSize(kSide, kSide)));
        std::printf("[ corpus   ] %lld bytes claiming %d x %d (%s): peak memory %ld MB, %.1f s\n",
                    static_cast<long long>(jpeg.size()), kSide, kSide,
                    progressive ? "progressive" : "sequential", run.peakKb / 1024, run.seconds);
#if !defined(PV_ADDRESS_SANITIZER)  // a sanitized program keeps shadow memory besides
        EXPECT_LE(run.peakKb, kPixelsKb * (progressive ? 7 : 5) + 128 * 1024);
#endif
        QFile::remove(page);
    }
}

class BadCorpusWindow : public pvtest::FormTest {};

TEST_F(BadCorpusWindow, TheWindowReportsEachBadFileOnceAndConvertsTheRest) {
    Corpus corpus;
    const std::vector<Expected> table = expectations();
    expectTableCoversCorpus(corpus, table);
    const auto sizes = photoSizes(corpus, table);
    pv::Form1& f = open();
    std::optional<pvtest::ActAsNobody> nobody(std::in_place);
    control<QRadioButton>(f, "Option2")->click();  // the pages beside the photos

    // The folder command lists the corpus; the file dialog adds what no walk lists as a file.
    prompts.inputAnswers = {QStringLiteral("*")};
    prompts.folderAnswers = {QFile::decodeName(corpus.root())};
    control<QPushButton>(f, "PushButton3")->click();
    QStringList picked;
    for (const QByteArray& alone : kNamedAlone)
        if (alone != kVanishing) picked << corpus.text(alone);
    prompts.fileAnswers = {picked};
    control<QPushButton>(f, "PushButton1")->click();
    ASSERT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join('\n').toStdString();
    QStringList rows = f.fileList().rows(), expectedRows;
    for (const Expected& e : table)
        if (e.window == Outcome::Page || e.window == Outcome::Fails)
            expectedRows << corpus.text(e.path);
    for (const QString& r : rows)
        EXPECT_TRUE(expectedRows.contains(r)) << "listed: " << r.toStdString();
    for (const QString& r : expectedRows)
        EXPECT_TRUE(rows.contains(r)) << "not listed: " << r.toStdString();
    ASSERT_EQ(rows.size(), expectedRows.size());

    // A listed file goes away when its turn comes, before it is opened.
    auto* progress = control<pv::ProgressBar>(f, "ProgressBar1");
    const QString victimCaption = QStringLiteral("Processing: ") + QString::fromUtf8(kVanishing);
    bool removed = false;
    QObject::connect(progress, &pv::ProgressBar::captionChanged, [&](const QString& caption) {
        if (caption == victimCaption && !removed)
            removed = ::unlink(corpus.path(kVanishing).constData()) == 0;
    });
    // Each report, with the file the caption names while it is open.
    // The event loop sleeps between events, as the program's own does, until "Done.".
    std::vector<std::pair<QString, QString>> reports;
    QEventLoop loop;
    prompts.onMessage = [&](const pvtest::FakePrompts::Shown& s) {
        reports.emplace_back(progress->text(), s.text);
        if (s.text == QLatin1String("Done.")) loop.quit();
    };
    QTimer::singleShot(240000, &loop, &QEventLoop::quit);
    control<QPushButton>(f, "PushButton2")->click();
    loop.exec();
    ASSERT_TRUE(pvtest::waitUntil([&] { return !f.isConverting(); }, 1000)) << "the run hung";
    nobody.reset();
    EXPECT_TRUE(removed);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().second, QStringLiteral("Done."));
    reports.pop_back();

    std::vector<int> reportUsed(reports.size(), 0);
    for (const Expected& e : table) {
        SCOPED_TRACE(e.path.toStdString());
        const QString caption =
            QStringLiteral("Processing: ") + QFileInfo(corpus.text(e.path)).fileName();
        int mentions = 0;
        for (std::size_t i = 0; i < reports.size(); ++i) {
            if (reports[i].first != caption) continue;
            ++mentions;
            ++reportUsed[i];
            EXPECT_TRUE(reports[i].second.contains(e.windowReason))
                << reports[i].second.toStdString();
            if (reports[i].second.startsWith(QStringLiteral("Cannot load"))) {
                EXPECT_TRUE(reports[i].second.contains(corpus.text(e.path)))
                    << reports[i].second.toStdString();
            }
        }
        EXPECT_EQ(mentions, e.window == Outcome::Fails ? 1 : 0);
    }
    for (std::size_t i = 0; i < reports.size(); ++i)
        EXPECT_EQ(reportUsed[i], 1) << "a report for no entry: " << reports[i].second.toStdString();
    expectTreeAfterRun(corpus, table, true, sizes);
}

}  // namespace
