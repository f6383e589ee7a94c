// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The list of sample pictures kept in the settings: captured once from the program's Samples
// folder, stored enciphered with the program's shift cipher, read back by the sample button.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace pv {

// The key used when the settings hold none.
inline constexpr char kDefaultSampleListKey[] = "marlquay";

// The shift cipher over bytes: each byte is shifted up by the key byte at the same place, the
// key used over and over from its first byte, wrapping above 255 by 255 so results stay 1..255.
// Every byte 1..255 comes back unchanged. An empty key cannot shift a non-empty text: that
// throws EngineError 5.
QByteArray ShiftEncipher(const QByteArray& text, const QByteArray& key);
QByteArray ShiftDecipher(const QByteArray& text, const QByteArray& key);

// The cipher over the UTF-8 bytes of a text, so every name survives. The enciphered bytes are
// no UTF-8; the stored string holds one character per byte (Latin-1), which the settings file
// keeps exactly.
QString encipherForStore(const QString& plain, const QString& key);
QString decipherFromStore(const QString& stored, const QString& key);

// The plain sample list: the full paths of the openable files of the Samples folder in the
// program's folder, in listing order, joined by "|". Empty when the folder holds none or is
// missing.
QString sampleListPlainText(const QString& programFolder);

// The paths of a plain sample list, split at every "|"; none for an empty text.
QStringList sampleListPaths(const QString& plainText);

}  // namespace pv
