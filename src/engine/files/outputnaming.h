// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a converted file goes: the input's name up to its last dot, "-grayscale.", and "jpg".

#include "platform/pathhelpers.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <utility>

namespace pv {

enum class OutputOption {
    ToFolder,      // results into the folder of the output-folder text
    BesideInput,   // results in the folder of each original file
};

// The output file name for an input path ("a.b.png" -> "a.b-grayscale.jpg").
QString outputFileName(const QString& inputPath, PathStyle style = PathStyle::Native,
                       const QString& extension = QStringLiteral("jpg"));

// The full output path for a row's text, the selected option and the folder text.
QString outputPath(const QString& rowText, OutputOption option, const QString& folderText,
                   PathStyle style = PathStyle::Native,
                   const QString& extension = QStringLiteral("jpg"));

// A file written beside a page under its name with another extension: ("/o/pic-grayscale-2.jpg",
// "svg") gives "/o/pic-grayscale-2.svg".
QString companionPath(const QString& page, const QString& extension);

// True for the names this program gives its pages: "<base>-grayscale.jpg" and
// "<base>-grayscale-<n>.jpg", or the same with ".png" or ".svg", and its books
// ("...-grayscale.pdf").
bool isPageFileName(const QString& name);

// True for what a walk that takes every file of a folder leaves out, so that a second run
// beside the photos makes no page of a page: a page of ours under a page's name, and a book of
// ours under any name. A photo that merely has such a name is converted like any other.
bool isEarlierOutput(const QString& path);

// True for the earlier output of ours that no run can take as a photo: an SVG page of ours
// under a page's name, and a book of ours named *.pdf. The window's walks leave these out while
// they keep earlier JPEG and PNG pages, which convert like any picture; only such names are
// opened to look.
bool isEarlierSvgPageOrBook(const QString& path);

// The page path with a number before its extension: ("/o/pic-grayscale.jpg", 2) gives
// "/o/pic-grayscale-2.jpg". Number 1 is the path itself.
QString numberedPagePath(const QString& page, int number);

// Hands out the pages of one run, so that two different photos never write the same page. A
// photo whose page another photo of the run already has, or whose page would be another photo
// of the run, gets the next free numbered page ("-2", "-3", ...). The same photo listed twice
// gets the same page. A page left from an earlier run is no obstacle: it is replaced as always;
// any other file at a page's name (a photo called "x-grayscale.jpg", a page edited since it was
// written, a link) keeps its bytes and the page takes the next numbered name, as it does when a
// photo of the run has it.
// Paths are compared by their folder's identity on disk (device and inode, so a linked folder
// is the same folder) and the name; folders that do not exist yet by their tidy text.
// True when a file stands at the path that is no page of ours: a link, or a regular file that
// is not a page as this program wrote it (ownFileKind). Such a file is never replaced by a page.
bool isTakenByOthers(const QString& path);

class PageAssigner {
public:
    // companions: the extensions of files written beside every page under its name (companionPath),
    // which are kept free the same way: a page's number is one at which they are free too.
    explicit PageAssigner(QStringList companions = {}) : companions_(std::move(companions)) {}
    // A photo of the run that no page may replace.
    void reservePhoto(const QString& photo);
    // The page the photo gets, from the page its name gives; a page other than the one given
    // is a numbered one.
    QString assign(const QString& photo, const QString& page);
    // True when the path is a photo of the run or a page handed out.
    bool holds(const QString& path);

private:
    QString fileKey(const QString& path);

    QHash<QString, QString> folderKeys_;  // folder text -> its identity
    QHash<QString, QString> pageOwners_;  // page key -> the photo key that has it
    QStringList companions_;
};

}  // namespace pv
