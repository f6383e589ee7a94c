// SPDX-License-Identifier: GPL-3.0-or-later
// The installed desktop files against the programs they describe: the desktop entry's picture
// types against the readers Qt has here, the manual page against pencilvane-cli --help.

#include "cli/options.h"
#include "testsupport.h"

#include <QImageReader>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace {

QString sourceFile(const char* name) {
    return QStringLiteral(PV_SOURCE_DIR "/packaging/") + QLatin1String(name);
}

QStringList desktopMimeTypes() {
    const QString entry = QString::fromUtf8(pvtest::readBytes(sourceFile("pencilvane.desktop")));
    for (const QString& line : entry.split(u'\n')) {
        if (line.startsWith(QLatin1String("MimeType=")))
            return line.mid(9).split(u';', Qt::SkipEmptyParts);
    }
    return {};
}

TEST(DesktopEntry, ListsOnlyKnownTypesOnce) {
    const QStringList listed = desktopMimeTypes();
    ASSERT_FALSE(listed.isEmpty());
    QMimeDatabase db;
    QSet<QString> seen;
    for (const QString& type : listed) {
        // An unknown name matches no file, so the entry would silently not be offered for it.
        EXPECT_TRUE(db.mimeTypeForName(type).isValid()) << type.toStdString();
        EXPECT_FALSE(seen.contains(type)) << "listed twice: " << type.toStdString();
        seen.insert(type);
    }
}

// The loader reads whatever Qt's readers read; the entry must offer the program for each. A
// format is matched by its file suffix, which gives the name file managers use (Qt calls MNG
// image/x-mng, the shared MIME database video/x-mng).
TEST(DesktopEntry, OffersEveryFormatQtReadsHere) {
    pvtest::ensureCoreApplication();
    QMimeDatabase db;
    QSet<QString> listed;
    for (const QString& type : desktopMimeTypes()) listed.insert(db.mimeTypeForName(type).name());

    const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    ASSERT_TRUE(formats.contains("png") && formats.contains("jpeg"));
    for (const QByteArray& format : formats) {
        const QList<QMimeType> types =
            db.mimeTypesForFileName(QStringLiteral("picture.") + QString::fromLatin1(format));
        bool offered = false;
        for (const QMimeType& t : types) offered = offered || listed.contains(t.name());
        EXPECT_TRUE(offered) << "no listed type for ." << format.toStdString();
    }
}

// What roff shows: "\-" is a dash, "\fB" and the like only change the font.
QString manText() {
    QString text = QString::fromUtf8(pvtest::readBytes(sourceFile("pencilvane-cli.1")));
    text.replace(QLatin1String("\\-"), QLatin1String("-"));
    text.remove(QRegularExpression(QStringLiteral(R"(\\f[BIRP])")));
    return text.simplified();
}

QSet<QString> matches(const QString& text, const QString& pattern) {
    QSet<QString> found;
    QRegularExpressionMatchIterator it = QRegularExpression(pattern).globalMatch(text);
    while (it.hasNext()) found.insert(it.next().captured(1));
    return found;
}

TEST(ManPage, DocumentsWhatHelpPrintsAndNothingElse) {
    const QString help = pv::cli::usageText().simplified();
    const QString man = manText();
    ASSERT_FALSE(man.isEmpty());
    const QString longOption = QStringLiteral(R"((?<![\w-])(--[a-z][a-z-]*))");
    const QSet<QString> helpOptions = matches(help, longOption);
    const QSet<QString> manOptions = matches(man, longOption);
    ASSERT_TRUE(helpOptions.contains(QStringLiteral("--output-dir")));
    for (const QString& option : helpOptions)
        EXPECT_TRUE(manOptions.contains(option)) << "the man page lacks " << option.toStdString();
    for (const QString& option : manOptions)
        EXPECT_TRUE(helpOptions.contains(option)) << "--help lacks " << option.toStdString();

    const QSet<QString> manShort = matches(man, QStringLiteral(R"((?<![\w-])(-[a-zA-Z])(?!\w))"));
    for (const QString& option : matches(help, QStringLiteral(R"((?<![\w-])(-[a-zA-Z]),)")))
        EXPECT_TRUE(manShort.contains(option)) << "the man page lacks " << option.toStdString();

    // The value ranges and the numeric defaults drift as easily.
    for (const QString& pattern : {QStringLiteral(R"((\d+ to \d+))"), QStringLiteral(R"((default \d+))")}) {
        for (const QString& item : matches(help, pattern))
            EXPECT_TRUE(man.contains(item)) << "the man page lacks " << item.toStdString();
    }
}

}  // namespace
