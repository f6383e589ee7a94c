// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/names.h"

#include <QFile>

namespace pv {

// Decodes UTF-8 by hand, one sequence at a time. A valid sequence that is no control character is
// appended as its character; anything else is appended byte by byte as \xNN in upper-case hex.
// Example: the bytes 41 C3 A9 FF give "Aé\xFF", since C3 A9 decodes to U+00E9 and FF can start no
// sequence.
QString shownName(const QByteArray& raw) {
    const auto* p = reinterpret_cast<const unsigned char*>(raw.constData());
    const qsizetype n = raw.size();
    QString out;
    for (qsizetype i = 0; i < n;) {
        const unsigned char lead = p[i];
        int length = 0;
        char32_t c = 0;
        // Leads 0x80 to 0xC1 (stray continuation bytes and the overlong two-byte leads C0 and C1)
        // and 0xF5 to 0xFF keep length 0, so they are never valid.
        if (lead < 0x80) {
            length = 1;
            c = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            c = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            c = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            c = lead & 0x07;
        }
        // A sequence cut off by the end of the data is invalid; only its lead byte is escaped, and
        // decoding resumes at the next byte.
        bool valid = length > 0 && i + length <= n;
        for (int k = 1; valid && k < length; ++k) {
            valid = (p[i + k] & 0xC0) == 0x80;
            c = (c << 6) | (p[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values beyond Unicode are no text either.
        if (valid &&
            ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
             (c >= 0xD800 && c <= 0xDFFF)))
            valid = false;
        // C0 controls below 0x20, and DEL with the C1 controls (0x7F to 0x9F), are escaped even
        // when valid: the two-byte C1 control C2 85 is shown as \xC2\x85.
        if (valid && c >= 0x20 && !(c >= 0x7F && c <= 0x9F)) {
            out += QString::fromUcs4(&c, 1);
        } else {
            // A valid but unprintable sequence is escaped whole; an invalid one only by its first
            // byte, so the bytes after it can still begin a valid sequence of their own.
            for (int k = 0; k < (valid ? length : 1); ++k)
                out += QStringLiteral("\\x") +
                       QString::number(p[i + k], 16).toUpper().rightJustified(2, u'0');
        }
        // The step is at least one byte, so the loop ends on any input, empty included.
        i += valid ? length : 1;
    }
    return out;
}

bool holdsNul(const QString& path) { return path.contains(QChar(u'\0')); }

std::optional<QByteArray> nativePath(const QString& path) {
    if (holdsNul(path)) return std::nullopt;
    return QFile::encodeName(path);
}

QString shownText(const QString& text) { return shownName(text.toUtf8()); }

QString withNulShown(const QString& path) {
    return QString(path).replace(QChar(u'\0'), QLatin1String("\\0"));
}

}  // namespace pv
