// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/settingsstore.h"

#include "engine/types.h"

#include <QSettings>

#include <cmath>
#include <limits>

namespace pv {
namespace {

constexpr int kTypeMismatch = 13;
constexpr int kBadFileName = 52;

[[noreturn]] void typeMismatch() { throw EngineError(kTypeMismatch, QStringLiteral("Type mismatch")); }

}  // namespace

SettingsStore::SettingsStore()
    : settings_(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                            QStringLiteral("Marrowfen"),
                                            QStringLiteral("Marrowfen"))) {
    settings_->beginGroup(QStringLiteral("Pencilvane"));
}

SettingsStore::SettingsStore(const QString& fileName)
    : settings_(std::make_unique<QSettings>(fileName, QSettings::IniFormat)) {
    settings_->beginGroup(QStringLiteral("Pencilvane"));
}

SettingsStore::~SettingsStore() = default;

QString SettingsStore::GetSetting(const QString& key, const QString& def) const {
    const QVariant v = settings_->value(key);
    return v.isValid() ? v.toString() : def;
}

void SettingsStore::SaveSetting(const QString& key, const QString& value) {
    settings_->setValue(key, value);
    settings_->sync();
}

QString SettingsStore::GetPathSetting(const QString& key, const QString& def) const {
    const QString value = GetSetting(key, def);
    return value.contains(QChar(u'\0')) ? def : value;
}

void SettingsStore::requirePath(const QString& text) {
    if (text.contains(QChar(u'\0')))
        throw EngineError(kBadFileName, QStringLiteral("Bad file name: the stored folder holds a NUL character"));
}

QString SettingsStore::fileName() const { return settings_->fileName(); }

int SettingsStore::toInteger(const QString& text) {
    // Numbers as people type them: surrounding blanks, a sign, and a fraction rounded half to
    // even, as the classic integer conversion does.
    const QString t = text.trimmed();
    bool ok = false;
    const double d = t.toDouble(&ok);
    if (!ok || t.isEmpty() || std::isnan(d)) typeMismatch();
    const double r = std::nearbyint(d);
    if (r < std::numeric_limits<int>::min() || r > std::numeric_limits<int>::max())
        throw EngineError(errnum::Overflow, QStringLiteral("Overflow"));
    return static_cast<int>(r);
}

bool SettingsStore::toBoolean(const QString& text) {
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return true;
    if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) return false;
    bool ok = false;
    const double d = t.toDouble(&ok);
    if (!ok || t.isEmpty() || std::isnan(d)) typeMismatch();
    return d != 0.0;
}

}  // namespace pv
