// SPDX-License-Identifier: GPL-3.0-or-later
// The settings store. With the first byte even, the rest is a whole settings file, as a user or
// another version may have left it: every value the window's start-up reads is read and
// converted as it converts it, and stored again unchanged. With it odd, the rest is one value
// (UTF-8) that the program stores and must read back as it was.

#include "entries.h"
#include "scratch.h"

#include "app/settingsstore.h"
#include "engine/base/types.h"
#include "filelist/samplelist.h"

#include <QFile>
#include <QList>
#include <QString>

#include <utility>

namespace pvfuzz {
namespace {

const char* const kKeys[] = {
    pv::key::Slider1, pv::key::Slider2,    pv::key::Slider3,      pv::key::Slider4,
    pv::key::Option1, pv::key::Option2,    pv::key::OutputFolder, pv::key::LastFolderDot,
    pv::key::LastFolder, pv::key::Extension, pv::key::Snapshot,   pv::key::SnapshotKey,
    pv::key::Auto,    pv::key::PageSize,   pv::key::Despeckle,
};

// A settings file no earlier store of this process has seen: QSettings keeps the files it read,
// and would take a file rewritten within one tick of the clock for the one it knows.
QString freshFile() {
    static unsigned long count = 0;
    return scratchPath(QStringLiteral("settings-%1.ini").arg(++count));
}

// The conversions start-up applies; only their own failures may come out of them.
std::string convert(const QString& value) {
    try {
        (void)pv::SettingsStore::toInteger(value);
    } catch (const pv::EngineError& e) {
        if (e.number() != 13 && e.number() != pv::errnum::Overflow)
            return "toInteger failed with another error number";
    }
    try {
        (void)pv::SettingsStore::toBoolean(value);
    } catch (const pv::EngineError& e) {
        if (e.number() != 13) return "toBoolean failed with another error number";
    }
    try {
        pv::SettingsStore::requirePath(value);
        if (value.contains(QChar(0))) return "requirePath took a path holding a NUL";
    } catch (const pv::EngineError& e) {
        if (e.number() != pv::errnum::BadFileName || !value.contains(QChar(0)))
            return "requirePath refused a path without a NUL";
    }
    return {};
}

// Stores the values, then reads them back from a copy of the file, so that it is parsed again.
std::string roundTrip(const QList<std::pair<const char*, QString>>& values) {
    const QString written = freshFile();
    {
        pv::SettingsStore store(written);
        for (const auto& [key, value] : values) store.SaveSetting(QLatin1String(key), value);
    }
    const QString copy = freshFile();
    if (!QFile::copy(written, copy)) return "the settings file was not written";
    std::string wrong;
    {
        const pv::SettingsStore store(copy);
        for (const auto& [key, value] : values)
            if (store.GetSetting(QLatin1String(key), QStringLiteral("missing")) != value) {
                wrong = std::string("a stored value read back changed: ") + key;
                break;
            }
    }
    QFile::remove(written);
    QFile::remove(copy);
    return wrong;
}

// Whether the text can be written as UTF-8 at all (no surrogate half on its own).
bool isWellFormed(const QString& text) { return QString::fromUtf8(text.toUtf8()) == text; }

}  // namespace

std::string settings(const std::uint8_t* data, std::size_t size) {
    ensureApplication();
    if (size == 0) return {};

    if ((data[0] & 1) != 0) {
        const QString value = QString::fromUtf8(reinterpret_cast<const char*>(data + 1),
                                                static_cast<qsizetype>(size - 1));
        // Also as the sample list is stored: Latin-1 text of the bytes 1..255.
        return roundTrip({{pv::key::OutputFolder, value},
                          {pv::key::LastFolder, value},
                          {pv::key::Snapshot,
                           pv::encipherForStore(value, QLatin1String(pv::kDefaultSampleListKey))}});
    }

    const QString file = freshFile();
    if (!writeFile(file, data + 1, size - 1)) return "the settings file could not be written";
    std::string wrong;
    {
        const pv::SettingsStore store(file);
        QList<std::pair<const char*, QString>> readBack;
        for (const char* key : kKeys) {
            const QString k = QLatin1String(key);
            const QString value = store.GetSetting(k, QStringLiteral("design"));
            if (store.GetPathSetting(k, QStringLiteral("design")).contains(QChar(0)))
                wrong = "GetPathSetting gave a path holding a NUL";
            if (wrong.empty()) wrong = convert(value);
            if (!wrong.empty()) break;
            if (isWellFormed(value)) readBack.append({key, value});
        }
        if (wrong.empty()) wrong = roundTrip(readBack);
        if (wrong.empty()) {
            QString key = store.GetSetting(QLatin1String(pv::key::SnapshotKey),
                                           QLatin1String(pv::kDefaultSampleListKey));
            if (key.isEmpty()) key = QLatin1String(pv::kDefaultSampleListKey);
            (void)pv::sampleListPaths(
                pv::decipherFromStore(store.GetSetting(QLatin1String(pv::key::Snapshot)), key));
        }
    }
    QFile::remove(file);
    return wrong;
}

}  // namespace pvfuzz
