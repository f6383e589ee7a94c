// SPDX-License-Identifier: GPL-3.0-or-later
// Path helpers and page names on any text. The first byte picks the path style, the option and
// the extension; the second is a separator byte: up to its next occurrence is the photo's row,
// after it the output-folder text (both UTF-8). Checked: a page is named NAME-grayscale.EXT, lies in the chosen
// folder (never in one above or beside it), never is its photo, and is known as a page.

#include "entries.h"

#include "engine/files/outputnaming.h"
#include "platform/pathhelpers.h"

#include <QDir>
#include <QString>

namespace pvfuzz {
namespace {

using pv::PathStyle;

// isPageFileName spelled out without a pattern: "-grayscale", an optional "-" and digits, and
// ".jpg", ".png", ".svg" or ".pdf" at the very end.
bool isPageNamePlain(const QString& name) {
    for (const QLatin1String ext : {QLatin1String(".jpg"), QLatin1String(".png"), QLatin1String(".svg"),
                                    QLatin1String(".pdf")}) {
        if (!name.endsWith(ext)) continue;
        const QStringView stem = QStringView(name).chopped(ext.size());
        if (stem.endsWith(u"-grayscale")) return true;
        qsizetype digits = stem.size();
        while (digits > 0 && stem[digits - 1] >= u'0' && stem[digits - 1] <= u'9') --digits;
        if (digits < stem.size() && stem.left(digits).endsWith(u"-grayscale-")) return true;
    }
    return false;
}

// Where a page made from `row` goes with that folder text: the folder as the page's path
// spells it, and a bare name that no system can read as a folder.
std::string checkPlace(const QString& page, const QString& folder, const QString& row,
                       PathStyle style, const QString& extension) {
    const QChar sep = pv::pathSeparator(style);
    const QString name = pv::outputFileName(row, style, extension);
    if (!name.endsWith(QStringLiteral("-grayscale.") + extension))
        return "the page name does not end in -grayscale." + extension.toStdString();
    if (name.contains(sep)) return "the page name holds a separator";
    if (!pv::isPageFileName(name) && (extension == u"jpg" || extension == u"png"))
        return "the page name is not known as a page";

    const QString expected =
        folder.isEmpty() ? name : pv::CollapseBackslashes(folder + sep, style) + name;
    if (page != expected) return "the page is not the name in the chosen folder";
    if (pv::GetFileNamePart(page, style) != name) return "the page's name part is not its name";
    if (page == row) return "the page is its photo";
    if (style == PathStyle::Posix && QDir::cleanPath(page) == QDir::cleanPath(row))
        return "the page is its photo, spelled another way";
    return {};
}

}  // namespace

std::string paths(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return {};
    const PathStyle style = (data[0] & 1) != 0 ? PathStyle::Windows : PathStyle::Posix;
    const auto option = (data[0] & 2) != 0 ? pv::OutputOption::BesideInput : pv::OutputOption::ToFolder;
    const QString extension = (data[0] & 4) != 0 ? QStringLiteral("png") : QStringLiteral("jpg");
    const QByteArray rest(reinterpret_cast<const char*>(data + 2), static_cast<qsizetype>(size - 2));
    qsizetype split = rest.indexOf(static_cast<char>(data[1]));
    if (split < 0) split = rest.size();
    const QString row = QString::fromUtf8(rest.left(split));
    const QString folderText = QString::fromUtf8(rest.mid(split + 1));

    // The helpers themselves.
    for (const QString& text : {row, folderText}) {
        const QString folder = pv::GetFolderPart(text, style), name = pv::GetFileNamePart(text, style);
        if (folder + name != text) return "the folder and name parts do not make the path";
        if (name.contains(pv::pathSeparator(style))) return "the name part holds a separator";
        if (!folder.isEmpty() && !folder.endsWith(pv::pathSeparator(style)))
            return "the folder part does not end in a separator";
        if (pv::isPageFileName(text) != isPageNamePlain(text))
            return "isPageFileName disagrees with the names the program gives its pages";
        (void)pv::CollapseBackslashes(text, style);
    }

    const QString page = pv::outputPath(row, option, folderText, style, extension);
    const QString chosen =
        option == pv::OutputOption::ToFolder ? folderText : pv::GetFolderPart(row, style);
    if (std::string wrong = checkPlace(page, chosen, row, style, extension); !wrong.empty())
        return wrong;

    // Numbered pages, for two photos that would share one (the program's own style only).
    if (style == PathStyle::Native && extension == u"jpg") {
        const int number = 2 + data[0] / 8;
        const QString numbered = pv::numberedPagePath(page, number);
        if (pv::GetFolderPart(numbered, style) != pv::GetFolderPart(page, style))
            return "a numbered page moved to another folder";
        const QString name = pv::GetFileNamePart(numbered, style);
        if (!name.endsWith(QStringLiteral("-grayscale-%1.jpg").arg(number)))
            return "a numbered page is not named NAME-grayscale-N.jpg";
        if (!pv::isPageFileName(name)) return "a numbered page is not known as a page";
    }
    return {};
}

}  // namespace pvfuzz
