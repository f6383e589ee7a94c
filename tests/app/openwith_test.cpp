// SPDX-License-Identifier: GPL-3.0-or-later
// "Open with": the window program's command line, and the paths it names joining the list as a
// drop's do. Also the file dialog's list of picture types.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>

#include "app/filelistview.h"
#include "app/listcommands.h"
#include "app/windowarguments.h"
#include "formfixture.h"
#include "testsupport.h"

using pvtest::control;

namespace {

// Paths are made absolute against the working folder, where the files named exist.
class WindowArgumentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"a.jpg", "IMG_0001.HEIC", "file:IMG_0002.heic", "-platform",
                                 "--help", "--", "abs/photos/x.jpg", "abs/My Photos/IMG_0001.HEIC",
                                 "abs/100%/a.jpg"}) {
            QDir().mkpath(QFileInfo(work.path(QLatin1String(name))).absolutePath());
            ASSERT_TRUE(pvtest::writeBytes(work.path(QLatin1String(name)), "x"));
        }
    }
    // The arguments with "@" standing for the working folder, and their paths.
    QStringList here(const QStringList& list) const {
        QStringList out;
        for (const QString& s : list) out << QString(s).replace(u'@', work.path());
        return out;
    }
    pv::WindowArguments parse(const QStringList& args) const {
        return pv::parseWindowArguments(here(args), work.path());
    }
    pvtest::ScratchDir work;
};

TEST_F(WindowArgumentsTest, PathsAndOptions) {
    const struct {
        QStringList args;
        QStringList paths;
        bool help;
        bool version;
        const char* error;
    } cases[] = {
        {{}, {}, false, false, ""},
        {{"a.jpg", "sub/../IMG_0001.HEIC", "@/abs/photos"},
         {"@/a.jpg", "@/IMG_0001.HEIC", "@/abs/photos"},
         false,
         false,
         ""},
        // File managers may pass addresses.
        {{"file://@/abs/My%20Photos/IMG_0001.HEIC", "file:IMG_0002.heic"},
         {"@/abs/My Photos/IMG_0001.HEIC", "@/file:IMG_0002.heic"},
         false,
         false,
         ""},
        // After "--" every word is a path, the options' own and Qt's too.
        {{"a.jpg", "--", "-platform", "--help", "--"},
         {"@/a.jpg", "@/-platform", "@/--help", "@/--"},
         false,
         false,
         ""},
        {{"--help"}, {}, true, false, ""},
        {{"-h", "a.jpg"}, {"@/a.jpg"}, true, false, ""},
        {{"--version"}, {}, false, true, ""},
        {{"-v"}, {}, false, true, ""},
        {{"--bogus", "a.jpg"}, {}, false, false, "Unknown option 'bogus'."},
        {{"-x"}, {}, false, false, "Unknown option 'x'."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const pv::WindowArguments r = parse(c.args);
        EXPECT_EQ(r.error.toStdString(), c.error);
        if (!r.error.isEmpty()) continue;
        EXPECT_EQ(r.paths, here(c.paths));
        EXPECT_EQ(r.showHelp, c.help);
        EXPECT_EQ(r.showVersion, c.version);
    }
}

// What would become a wrong local path, or a path the run would only later find missing, is
// refused when given, naming the argument; local addresses and plain paths stay as they were.
TEST_F(WindowArgumentsTest, AddressesOfOtherPlacesAndMissingPathsAreRefused) {
    const struct {
        QStringList args;
        const char* refused;  // the argument the error names; nullptr: taken
        const char* says;
        QStringList paths;
    } cases[] = {
        {{"http://example.com/a.jpg"}, "http://example.com/a.jpg", "not a file or folder on this computer", {}},
        {{"a.jpg", "https://example.com/photos/"}, "https://example.com/photos/", "not a file or folder", {}},
        {{"smb://nas/photos/a.jpg"}, "smb://nas/photos/a.jpg", "not a file or folder", {}},
        {{"file://otherhost@/a.jpg"}, "file://otherhost@/a.jpg", "another computer (otherhost)", {}},
        {{"gone.jpg"}, "gone.jpg", "no such file or folder", {}},
        {{"a.jpg", "@/abs/gone/"}, "@/abs/gone/", "no such file or folder", {}},
        {{"a.jpg/x.jpg"}, "a.jpg/x.jpg", "no such file or folder", {}},
        {{"file://@/abs/gone.jpg"}, "file://@/abs/gone.jpg", "no such file or folder", {}},
        {{"--", "missing"}, "missing", "no such file or folder", {}},
        {{"file://@/a.jpg", "file://localhost@/abs/photos", "file://LOCALHOST@/a.jpg"},
         nullptr, nullptr, {"@/a.jpg", "@/abs/photos", "@/a.jpg"}},
        {{"FILE://@/abs/100%25/a.jpg", "abs/100%/a.jpg", "file://@/abs/100%/a.jpg"},
         nullptr, nullptr, {"@/abs/100%/a.jpg", "@/abs/100%/a.jpg", "@/abs/100%/a.jpg"}},
        {{"file://@/abs/My Photos/IMG_0001.HEIC"}, nullptr, nullptr, {"@/abs/My Photos/IMG_0001.HEIC"}},
        // Help and version are answered whatever the paths.
        {{"--help", "gone.jpg", "http://example.com/"}, nullptr, nullptr, {"@/gone.jpg"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const pv::WindowArguments r = parse(c.args);
        if (!c.refused) {
            EXPECT_EQ(r.error, QString());
            EXPECT_EQ(r.paths, here(c.paths));
            continue;
        }
        EXPECT_TRUE(r.error.startsWith(u'"' + here({QLatin1String(c.refused)})[0] + u'"') &&
                    r.error.contains(QLatin1String(c.says)))
            << r.error.toStdString();
        EXPECT_EQ(r.paths, QStringList());
    }
}

// Qt's own options are left to it: what remains is what the window's parser sees.
TEST(WindowArguments, QtOwnOptionsAreTakenOut) {
    EXPECT_EQ(pv::withoutQtOptions({"-platform", "offscreen", "-style=fusion", "-reverse", "--help",
                                    "-stylesheet", "a.qss", "--platformtheme", "gtk3", "b.jpg",
                                    "-qwindowtitle", "-h", "-v"}),
              (QStringList{"--help", "b.jpg", "-v"}));
}

// QApplication sees only what comes before "--": it would take "-platform" or "-reverse" out of
// the paths after it.
TEST(WindowArguments, QtSeesNothingAfterTheDoubleDash) {
    const char* withDashes[] = {"pencilvane", "-platform", "offscreen", "a.jpg", "--", "-reverse"};
    EXPECT_EQ(pv::argumentsForQt(6, withDashes), 4);
    const char* first[] = {"pencilvane", "--", "--"};
    EXPECT_EQ(pv::argumentsForQt(3, first), 1);
    const char* none[] = {"pencilvane", "-style", "fusion", "b.heic"};
    EXPECT_EQ(pv::argumentsForQt(4, none), 4);
}

// The real program: Qt's own options are Qt's, --help and --version answer without a window,
// and a word it does not know is a usage error.
TEST(WindowArguments, TheProgramAnswersHelpVersionAndUnknownOptions) {
    auto run = [](const QStringList& args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(PV_WINDOW_PATH), args);
        p.waitForFinished(60000);
        return std::tuple{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2,
                          QString::fromUtf8(p.readAllStandardOutput()),
                          QString::fromUtf8(p.readAllStandardError())};
    };
    const auto [helpCode, help, helpErr] = run({"-platform", "offscreen", "--help"});
    EXPECT_EQ(helpCode, 0) << helpErr.toStdString();
    EXPECT_TRUE(help.startsWith("Usage: pencilvane [options] [FILE|FOLDER...]"))
        << help.toStdString();
    const auto [versionCode, version, versionErr] = run({"--version"});
    EXPECT_EQ(versionCode, 0) << versionErr.toStdString();
    EXPECT_TRUE(version.startsWith("pencilvane ")) << version.toStdString();
    const auto [badCode, badOut, bad] = run({"--bogus"});
    EXPECT_EQ(badCode, 2);
    EXPECT_TRUE(bad.contains("Unknown option 'bogus'")) << bad.toStdString();
    const auto [goneCode, goneOut, gone] = run({"-platform", "offscreen", "/nowhere/gone.jpg"});
    EXPECT_EQ(goneCode, 2);
    EXPECT_TRUE(gone.contains("\"/nowhere/gone.jpg\": no such file or folder")) << gone.toStdString();
    const auto [webCode, webOut, web] = run({"http://example.com/a.jpg"});
    EXPECT_EQ(webCode, 2);
    EXPECT_TRUE(web.contains("\"http://example.com/a.jpg\" is not a file")) << web.toStdString();
}

class OpenWithTest : public pvtest::FormTest {
protected:
    QString touch(const QString& relative) {
        const QString path = scratch.path(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(pvtest::writeBytes(path, "x"));
        return path;
    }
    pvtest::ScratchDir scratch;
};

// Files are added as they are, folders walked, a missing path added for the run to report:
// all as when the same paths are dropped on the list.
TEST_F(OpenWithTest, PathsJoinTheListAsADropsDo) {
    const QString photo = touch("IMG_0001.HEIC");
    touch("phone/IMG_0002.heic");
    touch("phone/2024/IMG_0003.avif");
    touch("phone/scan.jpg");
    const QStringList paths = {photo, scratch.path("phone"), scratch.path("gone.jpg")};

    pv::Form1& f = open();
    auto* list = control<pv::FileListView>(f, "ListView1");
    list->AppendToFileList(QStringLiteral("/already/there.jpg"));
    f.openPaths(paths);
    const QStringList opened = list->rows();
    const auto openedShown = prompts.messages();
    EXPECT_EQ(opened,
              (QStringList{"/already/there.jpg", photo, scratch.path("phone/IMG_0002.heic"),
                           scratch.path("phone/scan.jpg"), scratch.path("phone/2024/IMG_0003.avif"),
                           scratch.path("gone.jpg")}));

    list->ClearFileList();
    list->AppendToFileList(QStringLiteral("/already/there.jpg"));
    emit list->pathsDropped(paths);
    QCoreApplication::processEvents();
    EXPECT_EQ(list->rows(), opened);
    EXPECT_EQ(prompts.messages(), openedShown);
}

// Nothing named: the list is what the start-up left.
TEST_F(OpenWithTest, NoPathsLeaveTheListAsItWas) {
    pv::Form1& f = open();
    auto* list = control<pv::FileListView>(f, "ListView1");
    const QStringList before = list->rows();
    f.openPaths({});
    EXPECT_EQ(list->rows(), before);
    EXPECT_TRUE(prompts.shown.empty());
}

// The six types the dialog always offered stay first and unchanged; the formats the loader
// reads besides follow, in both letter cases.
TEST(PictureFilter, OffersEveryFormatTheLoaderReads) {
    const QString filter = pv::ListCommands::pictureFilter();
    EXPECT_TRUE(filter.startsWith(QStringLiteral(
        "All Pictures (*.bmp *.jpg *.gif *.png *.ico *.wmf *.BMP *.JPG *.GIF *.PNG *.ICO *.WMF ")))
        << filter.toStdString();
    EXPECT_TRUE(filter.endsWith(QStringLiteral(");;All Files (*)")));
    for (const char* type : {"heic", "heif", "avif", "webp", "tif", "jpeg"}) {
        EXPECT_TRUE(filter.contains(QStringLiteral(" *.%1").arg(QLatin1String(type)))) << type;
        EXPECT_TRUE(
            filter.contains(QStringLiteral(" *.%1").arg(QString::fromLatin1(type).toUpper())))
            << type;
    }
    EXPECT_EQ(filter.count(QStringLiteral("*.jpg ")), 1);
}

}  // namespace
