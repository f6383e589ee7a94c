// SPDX-License-Identifier: GPL-3.0-or-later
// Where the programs look for their resources: beside the binary in the build tree, in the
// install's share folder otherwise, found relative to the binary so a moved install still works.

#include "filelist/samplelist.h"
#include "platform/resourcefolder.h"
#include "testsupport.h"

#include <QDir>

#include <gtest/gtest.h>

static void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// The install's share folder for a binary folder, as the build configured the layout.
QString installedResources(const QString& binaryFolder) {
    return QDir::cleanPath(binaryFolder + QStringLiteral("/" PENCILVANE_RESOURCES_FROM_BINARY));
}

struct LayoutCase {
    const char* name;
    std::vector<const char*> folders;  // made under the prefix
    std::vector<const char*> files;    // made under the prefix
    bool besideBinary;                 // the binary's folder is expected, else the share folder
};

TEST(ResourceFolder, BuildTreeOrInstallLayout) {
    const LayoutCase cases[] = {
        {"build tree: resources beside the binary", {"bin/Samples", "bin/x"},
         {"bin/HAND-M.CUR", "bin/x/o.cjs"}, true},
        {"build tree whose samples were removed", {"bin/x"}, {"bin/HAND-M.CUR", "bin/x/o.cjs"}, true},
        {"a skin alone is no resource folder", {"bin/x"}, {"bin/x/o.cjs"}, false},
        {"build tree with the samples alone", {"bin/Samples"}, {}, true},
        {"install", {"bin"}, {}, false},
        {"a file named Samples is no resource folder", {"bin"}, {"bin/Samples"}, false},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        pvtest::ScratchDir prefix;
        for (const char* folder : c.folders) ASSERT_TRUE(QDir().mkpath(prefix.path(folder)));
        for (const char* file : c.files) ASSERT_TRUE(pvtest::writeBytes(prefix.path(file), "x"));
        const QString bin = prefix.path("bin");
        const QString expected = c.besideBinary ? bin : installedResources(bin);
        EXPECT_EQ(pv::resourceFolderFor(bin), expected);
        EXPECT_EQ(pv::resourceFolderFor(bin + u'/'), expected) << "with a trailing separator";
    }
}

TEST(ResourceFolder, InstallIsFoundRelativeToTheBinary) {
    const QString found = pv::resourceFolderFor(QStringLiteral("/opt/somewhere/bin"));
    EXPECT_EQ(found, installedResources(QStringLiteral("/opt/somewhere/bin")));
    EXPECT_FALSE(found.contains(QStringLiteral(".."))) << found.toStdString();
    EXPECT_TRUE(found.startsWith(QStringLiteral("/opt/somewhere/"))) << found.toStdString();
}

// An installed tree moved as a whole still lists its own samples, not the old place's.
TEST(ResourceFolder, MovedInstallFindsItsSamples) {
    pvtest::ScratchDir scratch;
    const QString first = scratch.path("first");
    const QString share = installedResources(first + QStringLiteral("/bin"));
    ASSERT_TRUE(QDir().mkpath(first + QStringLiteral("/bin")));
    ASSERT_TRUE(QDir().mkpath(share + QStringLiteral("/Samples")));
    ASSERT_TRUE(pvtest::writeBytes(share + QStringLiteral("/Samples/tiger.jpg"), "x"));

    const QString moved = scratch.path("moved");
    ASSERT_TRUE(QDir().rename(first, moved));
    const QString resources = pv::resourceFolderFor(moved + QStringLiteral("/bin"));
    EXPECT_EQ(pv::sampleListPlainText(resources),
              installedResources(moved + QStringLiteral("/bin")) + QStringLiteral("/Samples/tiger.jpg"));
}

}  // namespace
