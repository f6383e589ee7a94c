// SPDX-License-Identifier: GPL-3.0-or-later
// The sample-list cipher. The first byte is a separator: up to its next occurrence is the key,
// after it the text. A text of the bytes 1..255 (all a stored list holds) enciphers to bytes
// 1..255 and deciphers back to itself with any key; 0, which the cipher's 255 values cannot
// hold, is left out. Deciphering any text, stored or not, never fails.

#include "entries.h"

#include "engine/base/types.h"
#include "filelist/samplelist.h"

#include <QByteArray>
#include <QString>

namespace pvfuzz {
namespace {

bool inCipherRange(const QByteArray& bytes) { return !bytes.contains('\0'); }

}  // namespace

std::string sampleList(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return {};
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    qsizetype split = rest.indexOf(static_cast<char>(data[0]));
    if (split < 0) split = rest.size();
    const QByteArray key = rest.left(split);
    const QByteArray text = rest.mid(split + 1);

    // The bytes themselves.
    if (key.isEmpty() && !text.isEmpty()) {
        for (auto* fn : {pv::ShiftEncipher, pv::ShiftDecipher}) {
            try {
                fn(text, key);
                return "an empty key shifted a text";
            } catch (const pv::EngineError& e) {
                if (e.number() != 5) return "an empty key failed with another error number";
            }
        }
    } else {
        const QByteArray enciphered = pv::ShiftEncipher(text, key);
        if (enciphered.size() != text.size()) return "enciphering changed the length";
        if (inCipherRange(text)) {
            if (!inCipherRange(enciphered)) return "an enciphered byte is 0";
            if (pv::ShiftDecipher(enciphered, key) != text) return "a round trip changed the bytes";
        }
        if (pv::ShiftDecipher(text, key).size() != text.size()) return "deciphering changed the length";
    }

    // The texts as the settings hold them: the plain list as UTF-8, the stored one as Latin-1.
    const QString plain = QString::fromUtf8(text);
    const QString keyText = QString::fromUtf8(key);
    if (keyText.isEmpty()) return {};
    const QString stored = pv::encipherForStore(plain, keyText);
    if (!plain.contains(QChar(0))) {
        for (const QChar c : stored)
            if (c.unicode() == 0 || c.unicode() > 255)
                return "the stored text holds a character outside 1..255";
        if (pv::decipherFromStore(stored, keyText) != plain)
            return "a round trip through the stored form changed the text";
    }
    // Anything the settings may hold, as Latin-1 and as UTF-8 text.
    (void)pv::sampleListPaths(pv::decipherFromStore(QString::fromLatin1(text), keyText));
    (void)pv::sampleListPaths(pv::decipherFromStore(plain, keyText));
    const QStringList listed = pv::sampleListPaths(plain);
    if (!plain.isEmpty() && listed.join(u'|') != plain) return "the list's paths do not join back to it";
    return {};
}

}  // namespace pvfuzz
