// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a file is, told from its first bytes, for the message when no reader here decodes it:
// "not a picture file (it is a PDF document)" says more than "not a picture file".

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

namespace pv {

// How many leading bytes contentName looks at (a ZIP's first entry name, an SVG's root element).
inline constexpr qsizetype kContentHeadBytes = 4096;

struct ContentName {
    QString name;          // "a PDF document"; empty when the bytes say nothing known
    bool picture = false;  // a picture format, just not one read here
    explicit operator bool() const { return !name.isEmpty(); }
};

// The name of what the file's first bytes show it to be.
ContentName contentName(const QByteArray& head);

// The brands of an ISO media file's leading 'ftyp' box (its major brand first); empty when the
// data does not start with one. HEIF pictures, MP4 and QuickTime videos and CR3 photos all
// start this way and tell themselves apart only by these.
QByteArrayList isoBrands(const QByteArray& head);

}  // namespace pv
