// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/settingsstore.h"

#include "engine/base/types.h"
#include "platform/names.h"

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

#include <cmath>
#include <limits>

#include <sys/stat.h>

namespace pv {
namespace {

// The error numbers that the conversions and requirePath throw with.
constexpr int kTypeMismatch = 13;
constexpr int kBadFileName = 52;

[[noreturn]] void typeMismatch() { throw EngineError(kTypeMismatch, QStringLiteral("Type mismatch")); }

const QString kOrganization = QStringLiteral("Marrowfen");
const QString kGroup = QStringLiteral("Pencilvane");

// What is at the path when it is there and is no regular file; empty otherwise (a link is
// judged by what it leads to).
QString otherThanAFile(const QString& path) {
    struct stat st {};
    const std::optional<QByteArray> native = nativePath(path);
    // stat follows links; a path that is missing, cannot be stat'ed or for which nativePath gives
    // nothing counts as no problem, so QSettings may still create the file.
    if (!native || ::stat(native->constData(), &st) != 0 || S_ISREG(st.st_mode)) return {};
    if (S_ISFIFO(st.st_mode)) return QStringLiteral("a FIFO (named pipe)");
    if (S_ISDIR(st.st_mode)) return QStringLiteral("a folder");
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return QStringLiteral("a device");
    if (S_ISSOCK(st.st_mode)) return QStringLiteral("a socket");
    // Anything stat reports that matches none of the tests above.
    return QStringLiteral("a special file");
}

}  // namespace

// problem_ is settled before any QSettings exists, since making one reads those files; without it
// every value lives in session_ for this run only.
SettingsStore::SettingsStore() {
    // The files QSettings reads for the user's store (its own, then the organization's, then
    // the system's) and the lock file it takes to write.
    const QString user =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/';
    const QString system = QLibraryInfo::path(QLibraryInfo::SettingsPath) + u'/';
    const QString own = kOrganization + u'/' + kOrganization + QStringLiteral(".ini");
    const QString organization = kOrganization + QStringLiteral(".ini");
    // The user's own file and its lock are checked first, then the shared ones in the order
    // QSettings reads them; the first problem found is the one reported.
    checkFiles(user + own, {user + organization, system + own, system + organization});
    if (problem_.isEmpty())
        settings_ = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                                kOrganization, kOrganization);
    // The group is never ended, so every key is read and written within it.
    if (settings_) settings_->beginGroup(kGroup);
}

SettingsStore::SettingsStore(const QString& fileName) {
    // A named file is read alone, with no shared files behind it.
    checkFiles(fileName, {});
    if (problem_.isEmpty()) settings_ = std::make_unique<QSettings>(fileName, QSettings::IniFormat);
    if (settings_) settings_->beginGroup(kGroup);
}

SettingsStore::~SettingsStore() = default;

void SettingsStore::checkFiles(const QString& fileName, const QStringList& alsoRead) {
    // Kept so fileName() can still name the file when no QSettings was made.
    fileName_ = fileName;
    const QString shown = QDir::toNativeSeparators(fileName);
    const QString endsWith = QStringLiteral(
        ", not a file: the settings are neither read nor saved, and the window starts with its "
        "defaults.");
    if (const QString what = otherThanAFile(fileName); !what.isEmpty()) {
        problem_ = QStringLiteral("The settings file %1 is %2").arg(shown, what) + endsWith;
        return;
    }
    const QString lock = fileName + QStringLiteral(".lock");
    if (const QString what = otherThanAFile(lock); !what.isEmpty()) {
        problem_ = QStringLiteral("The settings' lock file %1 is %2")
                       .arg(QDir::toNativeSeparators(lock), what) +
                   endsWith;
        return;
    }
    for (const QString& other : alsoRead) {
        if (const QString what = otherThanAFile(other); !what.isEmpty()) {
            problem_ = QStringLiteral("The shared settings file %1 is %2")
                           .arg(QDir::toNativeSeparators(other), what) +
                       endsWith;
            return;
        }
    }
}

QString SettingsStore::GetSetting(const QString& key, const QString& def) const {
    if (!settings_) {
        // Without a file the session map answers, so a value saved this run is read back until
        // exit.
        const auto it = session_.find(key);
        return it != session_.end() ? it->second : def;
    }
    const QVariant v = settings_->value(key);
    return v.isValid() ? v.toString() : def;
}

void SettingsStore::SaveSetting(const QString& key, const QString& value) {
    if (!settings_) {
        session_[key] = value;
        return;
    }
    settings_->setValue(key, value);
    // Each value is synced on its own, so nothing saved waits for another write or for exit.
    settings_->sync();
}

QString SettingsStore::GetPathSetting(const QString& key, const QString& def) const {
    const QString value = GetSetting(key, def);
    return holdsNul(value) ? def : value;
}

void SettingsStore::requirePath(const QString& text) {
    if (holdsNul(text))
        throw EngineError(kBadFileName, QStringLiteral("Bad file name: the stored folder holds a NUL character"));
}

// The QSettings object's own name once open, the checked name otherwise.
QString SettingsStore::fileName() const { return settings_ ? settings_->fileName() : fileName_; }

int SettingsStore::toInteger(const QString& text) {
    // Numbers as people type them: surrounding blanks, a sign, and a fraction rounded half to
    // even, as the classic integer conversion does.
    const QString t = text.trimmed();
    bool ok = false;
    // " 2.5 " gives 2 and "3.5" gives 4 under the default round-to-nearest mode; "abc" and blank
    // text are a type mismatch.
    const double d = t.toDouble(&ok);
    if (!ok || t.isEmpty() || std::isnan(d)) typeMismatch();
    const double r = std::nearbyint(d);
    // The range is checked after rounding: 2147483647.4 becomes the largest int, while
    // 2147483647.6 rounds past it and is an overflow.
    if (r < std::numeric_limits<int>::min() || r > std::numeric_limits<int>::max())
        throw EngineError(errnum::Overflow, QStringLiteral("Overflow"));
    return static_cast<int>(r);
}

bool SettingsStore::toBoolean(const QString& text) {
    const QString t = text.trimmed();
    // Only the words True and False, in any case, or a number: "0" and "0.0" are false, "-2" true,
    // "yes" a type mismatch.
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return true;
    if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) return false;
    bool ok = false;
    const double d = t.toDouble(&ok);
    if (!ok || t.isEmpty() || std::isnan(d)) typeMismatch();
    return d != 0.0;
}

}  // namespace pv
