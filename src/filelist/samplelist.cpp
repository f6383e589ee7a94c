// SPDX-License-Identifier: GPL-3.0-or-later
#include "filelist/samplelist.h"

#include "engine/base/types.h"
#include "filelist/folderwalk.h"
#include "platform/pathhelpers.h"

namespace pv {

namespace {

enum class Direction { Encipher, Decipher };

// Key index k runs alongside the text and returns to 0 after the key's last byte, so the key
// repeats from its start. Example: text byte 200 with key byte 100 enciphers to 300 - 255 = 45,
// and deciphering gives 45 - 100 = -55, plus 255, which is 200 again.
QByteArray shift(const QByteArray& text, const QByteArray& key, Direction direction) {
    // An empty text returns empty before the key is checked, so an empty key throws only when
    // there is something to shift.
    if (text.isEmpty()) return {};
    if (key.isEmpty())
        throw EngineError(5, QStringLiteral("Invalid procedure call or argument: empty cipher key"));

    // Each of the text's bytes is written in the loop, so no initial fill is needed.
    QByteArray out(text.size(), Qt::Uninitialized);
    qsizetype k = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int c = static_cast<unsigned char>(text[i]);
        const int s = static_cast<unsigned char>(key[k]);
        if (++k == key.size()) k = 0;
        int v = 0;
        if (direction == Direction::Encipher) {
            v = c + s;
            if (v > 255) v -= 255;  // 255, not 256: results stay within 1..255
        } else {
            v = c - s;
            if (v < 1) v += 255;
        }
        out[i] = static_cast<char>(v);
    }
    return out;
}

}  // namespace

QByteArray ShiftEncipher(const QByteArray& text, const QByteArray& key) {
    return shift(text, key, Direction::Encipher);
}

QByteArray ShiftDecipher(const QByteArray& text, const QByteArray& key) {
    return shift(text, key, Direction::Decipher);
}

QString encipherForStore(const QString& plain, const QString& key) {
    // Latin-1 turns each enciphered byte into one character 0..255, and toLatin1 in
    // decipherFromStore turns those characters back into the same bytes.
    return QString::fromLatin1(ShiftEncipher(plain.toUtf8(), key.toUtf8()));
}

QString decipherFromStore(const QString& stored, const QString& key) {
    return QString::fromUtf8(ShiftDecipher(stored.toLatin1(), key.toUtf8()));
}

QString sampleListPlainText(const QString& programFolder) {
    const QChar sep = pathSeparator();
    const QString folder = programFolder + sep + QStringLiteral("Samples");
    QStringList names;
    try {
        // Under the wildcard rules "*.*" takes every name, also names without a dot. Any other
        // EngineError, such as 70 permission denied, is passed on to the caller.
        names = ListFolderFiles(folder, QStringLiteral("*.*"));
    } catch (const EngineError& e) {
        // No sample folder is a normal install without samples, not a failure of start-up.
        if (e.number() == errnum::PathNotFound) return {};
        throw;
    }
    QStringList paths;
    paths.reserve(names.size());
    // The listed names have no folder part, so the folder and a separator make each one a full
    // path, kept in the listing's order.
    for (const QString& name : names) paths.append(folder + sep + name);
    return paths.join(u'|');
}

QStringList sampleListPaths(const QString& plainText) {
    // Splitting an empty text would give one empty string, which would be read as a single empty
    // path.
    if (plainText.isEmpty()) return {};
    // Empty parts keep their places: "a||b" gives three entries, the middle one empty.
    return plainText.split(u'|', Qt::KeepEmptyParts);
}

}  // namespace pv
