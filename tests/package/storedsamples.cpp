// SPDX-License-Identifier: GPL-3.0-or-later
// Prints the sample files the window stored in its settings at start-up, one path a line: what
// its sample button adds to the list. It reads the settings the window reads (XDG_CONFIG_HOME).
// Exit status 1 when none are stored.

#include "app/settingsstore.h"
#include "filelist/samplelist.h"

#include <cstdio>

int main() {
    pv::SettingsStore settings;
    const QString stored = settings.GetSetting(QLatin1String(pv::key::Snapshot));
    QString key = settings.GetSetting(QLatin1String(pv::key::SnapshotKey));
    if (key.isEmpty()) key = QLatin1String(pv::kDefaultSampleListKey);
    const QStringList paths = pv::sampleListPaths(pv::decipherFromStore(stored, key));
    for (const QString& path : paths) std::printf("%s\n", path.toLocal8Bit().constData());
    return paths.isEmpty() ? 1 : 0;
}
