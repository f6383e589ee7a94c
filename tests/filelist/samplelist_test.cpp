// SPDX-License-Identifier: GPL-3.0-or-later
// The sample list: its plain form, its split, and the shift cipher it is stored under.

#include "engine/base/types.h"
#include "filelist/samplelist.h"
#include "testsupport.h"

#include <QDir>
#include <QSettings>

#include <gtest/gtest.h>

// Lets gtest print a QString in quotes in failure messages instead of as raw bytes.
static void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

using pv::ShiftDecipher;
using pv::ShiftEncipher;

// Builds a byte array from integer codes, each cast to char, so tests can state exact byte values
// such as 200 or 45.
QByteArray bytes(std::initializer_list<int> codes) {
    QByteArray out;
    for (int c : codes) out.append(static_cast<char>(c));
    return out;
}

TEST(ShiftCipher, EveryByteWithEveryKeyByteComesBack) {
    for (int k = 1; k <= 255; ++k) {
        QByteArray text;
        for (int c = 1; c <= 255; ++c) text.append(static_cast<char>(c));
        const QByteArray key = bytes({k});
        const QByteArray enciphered = ShiftEncipher(text, key);
        ASSERT_EQ(enciphered.size(), text.size());
        // The shift wraps by 255 rather than 256, so a text byte and key byte from 1 to 255 always
        // give 1 to 255 (255 + 255 = 510, minus 255 is 255) and never a zero byte.
        ASSERT_FALSE(enciphered.contains('\0')) << "key " << k;
        ASSERT_EQ(ShiftDecipher(enciphered, key), text) << "key " << k;
    }
}

TEST(ShiftCipher, WrapsBy255AndReusesTheKeyFromItsStart) {
    // 200 + 100 = 300, over 255, so it wraps to 300 - 255 = 45; deciphering subtracts 100 and
    // wraps back up to 200.
    EXPECT_EQ(ShiftEncipher(bytes({200}), bytes({100})), bytes({45}));
    EXPECT_EQ(ShiftDecipher(bytes({45}), bytes({100})), bytes({200}));

    // Byte 9 of the text is shifted by the key's first byte again, byte 10 by its second.
    const QByteArray key("marlquay");
    // Ten bytes against an eight-byte key make the key restart at text byte 9.
    const QByteArray text(10, 'A');
    const QByteArray enciphered = ShiftEncipher(text, key);
    EXPECT_EQ(enciphered[8], enciphered[0]);
    EXPECT_EQ(enciphered[9], enciphered[1]);
    // 'A' plus a letter stays below 255, so no wrap applies here and the enciphered byte is the
    // plain sum.
    EXPECT_EQ(static_cast<unsigned char>(enciphered[0]), 'A' + 'm');
    EXPECT_EQ(static_cast<unsigned char>(enciphered[1]), 'A' + 'a');
}

TEST(ShiftCipher, AnEmptyKeyIsRefused) {
    // Empty text with an empty key gives empty output rather than an error; only non-empty text
    // needs a key.
    EXPECT_EQ(ShiftEncipher({}, {}), QByteArray());
    EXPECT_THROW(ShiftEncipher("text", {}), pv::EngineError);
    EXPECT_THROW(ShiftDecipher("text", {}), pv::EngineError);
}

// The stored form must survive the real settings file, whatever bytes the cipher produced.
TEST(SampleListStore, RoundTripsThroughTheSettingsFile) {
    pvtest::ScratchDir dir;
    // The text mixes non-Latin scripts, an emoji, tab, CR LF, control bytes, NEL and characters
    // that INI files treat specially.
    const QString plain = QStringLiteral("/opt/Фото/Samples/a.jpg|/opt/Εικόνα/Samples/写真 🎨.png|") +
                          QStringLiteral("tab\there\r\nnew line|\x01\x1f\x7f") + QChar(0x85) +
                          QStringLiteral("|;=\"\\[x]#%");
    const QString key = QString::fromLatin1(pv::kDefaultSampleListKey);
    const QString stored = pv::encipherForStore(plain, key);
    // Each UTF-8 byte of the plain text becomes exactly one character of the stored string.
    EXPECT_EQ(stored.size(), plain.toUtf8().size());
    {
        // The settings object lives only in this block, so its destructor writes the file before
        // it is read again below.
        QSettings settings(dir.path("settings.ini"), QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("Pencilvane"));
        settings.setValue(QStringLiteral("Snapshot"), stored);
    }
    QSettings settings(dir.path("settings.ini"), QSettings::IniFormat);
    // The group set with beginGroup is addressed here as the "Pencilvane/" prefix of the key.
    const QString read = settings.value(QStringLiteral("Pencilvane/Snapshot")).toString();
    EXPECT_EQ(read, stored);
    EXPECT_EQ(pv::decipherFromStore(read, key), plain);
    // A different key must not give back the plain text.
    EXPECT_NE(pv::decipherFromStore(read, QStringLiteral("another")), plain);
}

TEST(SampleListPlainText, FullPathsOfTheSampleFilesJoinedByBars) {
    pvtest::ScratchDir dir;
    const QString samples = dir.path("Samples");
    ASSERT_TRUE(QDir().mkpath(samples + QStringLiteral("/sub")));
    for (const char* name : {"b.jpg", "A.png", ".hidden.jpg", "sub/c.jpg"})
        ASSERT_TRUE(pvtest::writeBytes(samples + u'/' + QString::fromUtf8(name), "x"));

    // Only files directly in Samples are listed, hidden ones included; sub/c.jpg is left out.
    EXPECT_EQ(pv::sampleListPlainText(dir.path()),
              samples + QStringLiteral("/.hidden.jpg|") + samples + QStringLiteral("/A.png|") +
                  samples + QStringLiteral("/b.jpg"));
    // No sample folder, or an empty one: nothing to store, and no failure at start-up.
    EXPECT_EQ(pv::sampleListPlainText(dir.path("nowhere")), QString());
    ASSERT_TRUE(QDir().mkpath(dir.path("empty/Samples")));
    EXPECT_EQ(pv::sampleListPlainText(dir.path("empty")), QString());
}

TEST(SampleListPaths, SplitAtEveryBar) {
    // An empty string gives no paths at all, not one empty path.
    EXPECT_EQ(pv::sampleListPaths(QString()), QStringList());
    EXPECT_EQ(pv::sampleListPaths(QStringLiteral("/a.jpg")), QStringList{"/a.jpg"});
    // Empty pieces between two bars and after a trailing bar are kept as empty entries.
    EXPECT_EQ(pv::sampleListPaths(QStringLiteral("/a.jpg||/b.jpg|")),
              (QStringList{"/a.jpg", "", "/b.jpg", ""}));
}

}  // namespace
