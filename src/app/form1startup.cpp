// SPDX-License-Identifier: GPL-3.0-or-later
// The window's start-up: skin, caption and title, hand cursor, the stored sample list, the
// list's column, and the user's settings restored in a fixed order. A failing step is
// reported and the next one runs; one bad stored value never stops the window from opening.

#include "app/filelistview.h"
#include "app/form1.h"
#include "app/listcommands.h"
#include "engine/base/types.h"
#include "platform/errorreport.h"
#include "platform/pathhelpers.h"

#include <QFile>
#include <QGroupBox>
#include <QIcon>
#include <QCheckBox>
#include <QComboBox>
#include <QImageReader>
#include <QLineEdit>
#include <QPixmap>
#include <QRadioButton>
#include <QSlider>

namespace pv {
namespace {

constexpr int kInvalidPropertyValue = 380;

// The title message boxes show: the product name cut at its last space while it is longer
// than 40 characters.
QString titleFrom(QString name) {
    while (name.size() > 40) {
        const qsizetype space = name.lastIndexOf(QLatin1Char(' '));
        if (space < 0) break;
        name = name.left(space);
    }
    return name;
}

// A slider refuses a value outside its range instead of clamping it silently.
void restoreSlider(QSlider* slider, const QString& stored) {
    const int value = SettingsStore::toInteger(stored);
    if (value < slider->minimum() || value > slider->maximum())
        throw EngineError(kInvalidPropertyValue, QStringLiteral("Invalid property value"));
    slider->setValue(value);
}

}  // namespace

void Form1::applySkin() {
    const QString skin = programFolder_ + QStringLiteral("/x/o.cjs");
    if (!QFile::exists(skin)) return;
    QFile file(skin);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw EngineError(75, QStringLiteral("Path/File access error: ") + skin);
    setStyleSheet(QString::fromUtf8(file.readAll()));
}

void Form1::Form_Load() {
    ReportingProcedure proc(prompts_, QStringLiteral("in Hatchmere2021/08/31.Form1.Form_Load "));
    // A settings file that cannot be opened safely: said once, and the defaults below are kept.
    if (!settings_.problem().isEmpty())
        prompts_.message(settings_.problem(), appTitle_, UserPrompts::Icon::Warning);

    proc.step(100, [&] { applySkin(); });
    proc.step(102, [&] {
        setWindowTitle(QStringLiteral("Pencilvane"));
        setWindowIcon(QIcon(QStringLiteral(":/pencilvane.png")));
        appTitle_ = titleFrom(QStringLiteral("Pencilvane"));
    });
    const QString cursorFile = programFolder_ + QStringLiteral("/HAND-M.CUR");
    if (FileExists(cursorFile)) {
        proc.step(106, [&] {
            QImageReader reader(cursorFile);
            const QImage image = reader.read();
            if (image.isNull())
                throw EngineError(481, QStringLiteral("Invalid picture: ") + cursorFile);
            // The hot spot is the tip of the hand's index finger.
            handCursor_ = QCursor(QPixmap::fromImage(image), image.width() * 3 / 8, 0);
        });
    }
    proc.step(110, [&] { listCommands_->storeSampleListIfEmpty(); });
    proc.step(132, [&] { fileList_->setHeaderLabels({QStringLiteral("Image File(s)")}); });
    proc.step(134, [&] { fileList_->setColumnWidth(0, FileListView::kColumnWidth); });

    // A stored value that cannot be used is reported once: the design value is written back,
    // so the next start is quiet, and the control shows that value, as the store now holds it.
    auto restore = [&](int line, const char* name, const QString& design, auto&& apply) {
        const QString k = QLatin1String(name);
        proc.step(line, [&] {
            try {
                apply(settings_.GetSetting(k, design));
            } catch (...) {
                settings_.SaveSetting(k, design);
                apply(design);
                throw;
            }
        });
    };
    const std::pair<QSlider*, std::pair<const char*, int>> sliders[] = {
        {qualitySlider_, {key::Slider1, 85}},
        {blackSlider_, {key::Slider2, 60}},
        {gradientSlider_, {key::Slider3, 180}},
        {graySlider_, {key::Slider4, 50}}};
    int line = 136;
    for (const auto& [slider, k] : sliders) {
        QSlider* s = slider;
        restore(line, k.first, QString::number(k.second),
                [s](const QString& stored) { restoreSlider(s, stored); });
        line += 2;
    }

    restore(144, key::OutputFolder, GetDesktopFolder(), [this](const QString& stored) {
        SettingsStore::requirePath(stored);
        outputFolderText_->setText(stored);
    });
    // Setting Option2 (beside the original) selects it and clears Option1 (to the folder);
    // clearing it leaves Option1 as it is.
    restore(146, key::Option1, SettingsStore::fromBoolean(true), [this](const QString& stored) {
        if (SettingsStore::toBoolean(stored)) toFolderOption_->setChecked(true);
    });
    restore(148, key::Option2, SettingsStore::fromBoolean(false), [this](const QString& stored) {
        if (SettingsStore::toBoolean(stored)) besideOriginalOption_->setChecked(true);
    });
    restore(156, key::Auto, SettingsStore::fromBoolean(false), [this](const QString& stored) {
        autoCheck_->setChecked(SettingsStore::toBoolean(stored));
    });
    restore(158, key::PageSize, QStringLiteral("0"), [this](const QString& stored) {
        const int index = pageSizeCombo_->findData(SettingsStore::toInteger(stored));
        if (index < 0)
            throw EngineError(kInvalidPropertyValue, QStringLiteral("Invalid property value"));
        pageSizeCombo_->setCurrentIndex(index);
    });
    restore(160, key::Despeckle, SettingsStore::fromBoolean(false), [this](const QString& stored) {
        despeckleCheck_->setChecked(SettingsStore::toBoolean(stored));
    });
    restore(162, key::Book, SettingsStore::fromBoolean(false), [this](const QString& stored) {
        bookCheck_->setChecked(SettingsStore::toBoolean(stored));
        paperCombo_->setEnabled(bookCheck_->isChecked());
    });
    restore(164, key::Paper, paperCombo_->currentText(), [this](const QString& stored) {
        const int index = paperCombo_->findText(stored.trimmed(), Qt::MatchFixedString);
        if (index < 0)
            throw EngineError(kInvalidPropertyValue, QStringLiteral("Invalid property value"));
        paperCombo_->setCurrentIndex(index);
    });
    pageOptionsChanged();

    if (toFolderOption_->isChecked()) {
        proc.step(152, [&] { folderFrame_->setEnabled(true); });
    } else {
        proc.step(154, [&] { folderFrame_->setEnabled(false); });
    }
}

}  // namespace pv
