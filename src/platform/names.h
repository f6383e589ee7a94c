// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Paths as the system takes them and names as messages show them.

#include <QByteArray>
#include <QString>

#include <optional>

namespace pv {

// A NUL inside a path's text would make the C calls act on a shorter, different name: no file
// can have such a name, and every call on one is refused.
bool holdsNul(const QString& path);

// The bytes the C calls see; nullopt for a path that holds a NUL.
std::optional<QByteArray> nativePath(const QString& path);

// A name as bytes made readable: valid UTF-8 as its text, every other byte (and the bytes of
// control characters, which a terminal would act on) as \xNN.
QString shownName(const QByteArray& raw);
// The same for text, as its UTF-8 bytes.
QString shownText(const QString& text);

// A path with each NUL written as \0, for the message that refuses it.
QString withNulShown(const QString& path);

}  // namespace pv
