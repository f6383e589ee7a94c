// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The bad-input corpus: files a user may hand the program that it must refuse one by one, with a
// reason, or convert although they look odd. Made afresh from one small real photo wherever it is
// needed (the tests, or make_bad_corpus for a run by hand), so no binary is kept in the tree.

#include <QByteArray>
#include <QList>
#include <QString>

namespace pvtest {

// Writes the corpus into folder (existing and empty) from the photo, shrunk to 128 pixels wide.
// Returns the path below folder, as raw bytes (some names are no text), of every entry made:
// files, folders, links and the pipe. Throws std::runtime_error naming what could not be made.
//
// What it makes: every format the loader reads (jpg png gif bmp ico webp tif), each whole, cut
// at several lengths and with flipped bytes; empty files; text named .jpg; a folder named x.jpg;
// headers claiming more pixels than allowed; two 16384 x 16384 JPEGs of a few hundred bytes; a GIF
// of thousands of frames; names with spaces, quotes, control characters, a leading dash, many
// scripts, combining marks and bytes that are no UTF-8; a pipe, a dangling link and a link loop;
// a file and a folder nobody may read (mode 000); an earlier page beside a file that fails.
QList<QByteArray> writeBadCorpus(const QString& folder, const QString& photo);

// A gray JPEG of side x side pixels, one flat shade, arithmetic-coded: all but its headers
// vanish, so a file of a few hundred bytes makes the decoder fill side² pixels (and, when
// progressive, keep side² coefficients besides). Empty on failure.
QByteArray flatArithmeticJpeg(int side, bool progressive);

}  // namespace pvtest
