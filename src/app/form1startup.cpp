// SPDX-License-Identifier: GPL-3.0-or-later
// The window's start-up: skin, caption and title, hand cursor, the stored sample list, the
// list's column, and the user's settings restored in a fixed order. A failing step is
// reported and the next one runs; one bad stored value never stops the window from opening.
// Beside it, what every later change of a choice is stored as.

#include "app/bookrow.h"
#include "app/filelistview.h"
#include "app/form1.h"
#include "app/listcommands.h"
#include "app/pageoptionsrow.h"
#include "engine/base/settingbounds.h"
#include "engine/base/types.h"
#include "platform/errorreport.h"
#include "platform/pathhelpers.h"

#include <QFile>
#include <QGroupBox>
#include <QIcon>
#include <QImageReader>
#include <QLineEdit>
#include <QPixmap>
#include <QRadioButton>
#include <QSlider>

#include <cstddef>
#include <utility>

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

[[noreturn]] void refuse() {
    throw EngineError(kInvalidPropertyValue, QStringLiteral("Invalid property value"));
}

// A slider refuses a value outside its range instead of clamping it silently.
void restoreSlider(QSlider* slider, const QString& stored) {
    const int value = SettingsStore::toInteger(stored);
    if (value < slider->minimum() || value > slider->maximum()) refuse();
    slider->setValue(value);
}

// The stored text of each page option and of the book's choice, by key.
template <typename Value>
using StoredAs = std::pair<const char*, QString (*)(const Value&)>;

const StoredAs<PageOptions> kPageKeys[] = {
    {key::Auto, [](const PageOptions& p) { return SettingsStore::fromBoolean(p.autoValues); }},
    {key::PageSize, [](const PageOptions& p) { return QString::number(p.maxSide); }},
    {key::Despeckle, [](const PageOptions& p) { return SettingsStore::fromBoolean(p.despeckle); }},
    // By the names the row shows, which is how a restore finds them.
    {key::Style, [](const PageOptions& p) { return styleName(p.style); }},
    {key::Detail, [](const PageOptions& p) { return QString::number(p.detail); }},
    {key::LineWidth, [](const PageOptions& p) { return lineWidthName(p.lineWidth); }},
};

const StoredAs<BookChoice> kBookKeys[] = {
    {key::Book, [](const BookChoice& b) { return SettingsStore::fromBoolean(b.wanted); }},
    // By the name the row shows, which is how a restore finds it.
    {key::Paper, [](const BookChoice& b) { return paperName(b.paper); }},
    {key::OneSided, [](const BookChoice& b) { return SettingsStore::fromBoolean(b.oneSided); }},
    {key::Cover, [](const BookChoice& b) { return SettingsStore::fromBoolean(b.cover); }},
    {key::Title, [](const BookChoice& b) { return b.title; }},
    {key::Svg, [](const BookChoice& b) { return SettingsStore::fromBoolean(b.svg); }},
};

// Stores what differs from the value stored last: a value the user left alone keeps its
// stored spelling.
template <typename Value, std::size_t N>
void storeChanged(SettingsStore& store, const StoredAs<Value> (&keys)[N], const Value& was,
                  const Value& now) {
    for (const StoredAs<Value>& k : keys) {
        const QString text = k.second(now);
        if (text != k.second(was)) store.SaveSetting(QLatin1String(k.first), text);
    }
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
        {qualitySlider_, {key::Slider1, setting::Quality.fallback}},
        {blackSlider_, {key::Slider2, setting::Black.fallback}},
        {gradientSlider_, {key::Slider3, setting::Gradient.fallback}},
        {graySlider_, {key::Slider4, setting::Gray.fallback}}};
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
        pageRow_->setAutoValues(SettingsStore::toBoolean(stored));
    });
    restore(158, key::PageSize, QString::number(setting::PageSide.fallback),
            [this](const QString& stored) {
                if (!pageRow_->setMaxSide(SettingsStore::toInteger(stored))) refuse();
            });
    restore(160, key::Despeckle, SettingsStore::fromBoolean(false), [this](const QString& stored) {
        pageRow_->setDespeckle(SettingsStore::toBoolean(stored));
    });
    restore(166, key::Style, pageRow_->styleName(), [this](const QString& stored) {
        if (!pageRow_->setStyleNamed(stored)) refuse();
    });
    restore(168, key::Detail, QString::number(setting::Detail.fallback),
            [this](const QString& stored) {
                if (!pageRow_->setDetail(SettingsStore::toInteger(stored))) refuse();
            });
    restore(170, key::LineWidth, pageRow_->lineWidthName(), [this](const QString& stored) {
        if (!pageRow_->setLineWidthNamed(stored)) refuse();
    });
    restore(162, key::Book, SettingsStore::fromBoolean(false), [this](const QString& stored) {
        bookRow_->setWanted(SettingsStore::toBoolean(stored));
    });
    restore(164, key::Paper, bookRow_->paperName(), [this](const QString& stored) {
        if (!bookRow_->setPaperNamed(stored)) refuse();
    });
    restore(172, key::OneSided, SettingsStore::fromBoolean(false), [this](const QString& stored) {
        bookRow_->setOneSided(SettingsStore::toBoolean(stored));
    });
    restore(174, key::Cover, SettingsStore::fromBoolean(false), [this](const QString& stored) {
        bookRow_->setCover(SettingsStore::toBoolean(stored));
    });
    restore(176, key::Title, QString(), [this](const QString& stored) {
        bookRow_->setTitle(stored);
    });
    restore(178, key::Svg, SettingsStore::fromBoolean(false), [this](const QString& stored) {
        bookRow_->setSvg(SettingsStore::toBoolean(stored));
    });
    enableByPageOptions();

    if (toFolderOption_->isChecked()) {
        proc.step(152, [&] { folderFrame_->setEnabled(true); });
    } else {
        proc.step(154, [&] { folderFrame_->setEnabled(false); });
    }
}

// Every later change of a choice is stored at once. Connected after the restore, so that the
// controls' design values (set while building) never reach the store.
void Form1::connectStore() {
    const std::pair<QSlider*, const char*> sliders[] = {{qualitySlider_, key::Slider1},
                                                        {blackSlider_, key::Slider2},
                                                        {gradientSlider_, key::Slider3},
                                                        {graySlider_, key::Slider4}};
    for (auto [slider, name] : sliders) {
        const QString k = QLatin1String(name);
        connect(slider, &QSlider::valueChanged, this,
                [this, k](int value) { settings_.SaveSetting(k, QString::number(value)); });
    }
    connect(pageRow_, &PageOptionsRow::changed, this,
            [this, was = pageRow_->options()](const PageOptions& now) mutable {
                storeChanged(settings_, kPageKeys, was, now);
                was = now;
            });
    connect(bookRow_, &BookRow::changed, this,
            [this, was = bookRow_->choice()](const BookChoice& now) mutable {
                storeChanged(settings_, kBookKeys, was, now);
                was = now;
            });
}

}  // namespace pv
