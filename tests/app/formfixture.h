// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A window under test: its own empty settings store, the prompts answered by a recording
// double, the program folder at the project's resources.

#include "app/filelistview.h"
#include "app/form1.h"
#include "app/picturebox.h"
#include "app/progressbar.h"
#include "fakeprompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QElapsedTimer>
#include <QSettings>
#include <QStandardPaths>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace pvtest {

inline void clearSettings() {
    QSettings s(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Marrowfen"),
                QStringLiteral("Marrowfen"));
    s.clear();
    s.sync();
}

inline void storeSetting(const QString& key, const QString& value) {
    QSettings s(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Marrowfen"),
                QStringLiteral("Marrowfen"));
    s.setValue(QStringLiteral("Pencilvane/") + key, value);
    s.sync();
}

// The value as the settings file on disk holds it. QSettings objects of one process share what
// they have not written yet, and making one on the file writes that out, so the file is found
// without one and read through a copy of it.
inline QVariant storedSetting(const QString& key) {
    const QString file = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                         QStringLiteral("/Marrowfen/Marrowfen.ini");
    QTemporaryDir scratch;
    const QString copy = scratch.filePath(QStringLiteral("on-disk.ini"));
    if (!QFile::copy(file, copy)) return {};
    return QSettings(copy, QSettings::IniFormat).value(QStringLiteral("Pencilvane/") + key);
}

// Runs the event loop until done() holds or the time is up; returns done().
inline bool waitUntil(const std::function<bool()>& done, int ms = 30000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// A control of the window, reached by its designer name (its object name) as a user's tool
// would; a missing or retyped control fails the test.
template <typename W>
W* control(const QWidget& form, const char* objectName) {
    W* widget = form.findChild<W*>(QLatin1String(objectName));
    if (!widget) ADD_FAILURE() << "the window has no control " << objectName << " of that type";
    return widget;
}

class FormTest : public ::testing::Test {
protected:
    void SetUp() override { clearSettings(); }
    void TearDown() override { form.reset(); }

    pv::Form1& open(const QString& programFolder = QStringLiteral(PV_SOURCE_DIR "/resources")) {
        form = std::make_unique<pv::Form1>(prompts, pv::Form1::Options{programFolder});
        return *form;
    }

    FakePrompts prompts;
    std::unique_ptr<pv::Form1> form;
};

}  // namespace pvtest
