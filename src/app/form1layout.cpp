// SPDX-License-Identifier: GPL-3.0-or-later
// The window's controls and their arrangement: the list on top, growing with the window; the
// photo and its page side by side; the sliders and the output options below; the commands
// grouped at the right of the list and beside the progress bar.

#include "app/bookrow.h"
#include "app/designname.h"
#include "app/filelistview.h"
#include "app/form1.h"
#include "app/pageoptionsrow.h"
#include "app/previewpanel.h"
#include "app/progressbar.h"
#include "engine/base/settingbounds.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include <utility>

namespace pv {
namespace {

// Every command button is made here with setAutoDefault(false), so the default button does not
// follow the keyboard focus from button to button; buildLayout makes only the start button
// default.
QPushButton* button(const char* name, const QString& caption, QWidget* parent) {
    auto* b = named(new QPushButton(caption, parent), name);
    b->setAutoDefault(false);
    return b;
}

// Builds a horizontal slider over the setting's min..max. small is the arrow-key step; large is
// both the page step and the tick spacing. The quality slider (1, 5) moves by 1 or 5, with a tick
// every 5 values.
QSlider* slider(const char* name, const SettingBounds& bounds, int small, int large) {
    auto* s = named(new QSlider(Qt::Horizontal), name);
    s->setRange(bounds.min, bounds.max);
    s->setSingleStep(small);
    s->setPageStep(large);
    s->setTickInterval(large);
    s->setTickPosition(QSlider::TicksBelow);
    s->setValue(bounds.fallback);  // the design value, kept when the stored one is refused
    return s;
}

// The labels at a slider's two ends: its range, as the settings' bounds give it.
std::pair<QLabel*, QLabel*> endLabels(const char* minName, const char* maxName,
                                      const SettingBounds& bounds) {
    return {namedLabel(minName, QString::number(bounds.min)),
            namedLabel(maxName, QString::number(bounds.max))};
}

// A frame holding one slider, its end labels (when it has them) and its current value.
QGroupBox* sliderFrame(const char* name, const QString& caption, QSlider* s,
                       std::pair<QLabel*, QLabel*> ends = {}) {
    // Called without ends, both pointers are null: the quality frame then shows only its centred
    // value, and the outer cells of row 1 stay empty.
    const auto [minLabel, maxLabel] = ends;
    auto* frame = named(new QGroupBox(caption), name);
    auto* grid = new QGridLayout(frame);
    // Starts at the slider's current value, its fallback at this point. It is named as the
    // slider's object name followed by Value.
    auto* value = new QLabel(QString::number(s->value()));
    value->setObjectName(s->objectName() + QStringLiteral("Value"));
    value->setAlignment(Qt::AlignCenter);
    // Wide enough for four zeros, so the frame keeps its width as the value goes from, say, 5 to
    // 100.
    value->setMinimumWidth(value->fontMetrics().horizontalAdvance(QStringLiteral("0000")));
    // The label is the connection's context object, so the connection ends when the label is
    // destroyed.
    QObject::connect(s, &QSlider::valueChanged, value,
                     [value](int v) { value->setText(QString::number(v)); });
    // Row 0 holds the slider across all three columns. Row 1 holds the minimum at left, the value
    // in the middle and the maximum at right, each under its end of the slider.
    grid->addWidget(s, 0, 0, 1, 3);
    if (minLabel) grid->addWidget(minLabel, 1, 0, Qt::AlignLeft);
    grid->addWidget(value, 1, 1, Qt::AlignCenter);
    if (maxLabel) grid->addWidget(maxLabel, 1, 2, Qt::AlignRight);
    return frame;
}

}  // namespace

// Creates every control into the window's members, then nests the layouts. Widgets made without a
// parent become children of the widget whose layout holds them: the frames for their grids, this
// window for main.
void Form1::buildLayout() {
    setObjectName(QStringLiteral("Form1"));
    QFont arial(QStringLiteral("Arial"));
    arial.setStyleHint(QFont::SansSerif);  // the nearest installed sans font where Arial lacks
    arial.setPointSize(font().pointSize());
    setFont(arial);

    fileList_ = new FileListView(this);
    addFilesButton_ = button("PushButton1", QStringLiteral("Add Image File(s)"), this);
    addFolderButton_ =
        button("PushButton3", QStringLiteral("Add All Image File(s) In Folder"), this);
    samplesButton_ = button("PushButton5", QStringLiteral("Load Sample/Example Files"), this);
    clearListButton_ = button("PushButton4", QStringLiteral("Clear List"), this);
    startButton_ = button("PushButton2", QStringLiteral("Start Converting To Grayscale"), this);
    stopButton_ = button("StopButton", QStringLiteral("Stop"), this);
    helpButton_ = button("PushButton6", QStringLiteral("Help"), this);
    outputFolderButton_ = button("PushButton7", QStringLiteral("..."), this);
    startButton_->setDefault(true);
    stopButton_->setEnabled(false);
    stopButton_->setToolTip(QStringLiteral("Finish the files being converted and start no more"));

    // Quality steps by 1 with ticks every 5; the three filter sliders step by 5, with page steps
    // and ticks every 10.
    qualitySlider_ = slider("Slider1", setting::Quality, 1, 5);
    blackSlider_ = slider("Slider2", setting::Black, 5, 10);
    gradientSlider_ = slider("Slider3", setting::Gradient, 5, 10);
    graySlider_ = slider("Slider4", setting::Gray, 5, 10);
    // Only the filter frames get end labels; Label1 and Label8, for instance, show Black's minimum
    // and maximum.
    qualityFrame_ = sliderFrame("Frame1", QStringLiteral("Image Quality"), qualitySlider_);
    blackFrame_ = sliderFrame("Frame2", QStringLiteral("Black Filter"), blackSlider_,
                              endLabels("Label1", "Label8", setting::Black));
    gradientFrame_ = sliderFrame("Frame4", QStringLiteral("Gradient Filter"), gradientSlider_,
                                 endLabels("Label2", "Label3", setting::Gradient));
    grayFrame_ = sliderFrame("Frame5", QStringLiteral("Gray Filter"), graySlider_,
                             endLabels("Label13", "Label4", setting::Gray));

    pageRow_ = new PageOptionsRow;

    toFolderOption_ =
        named(new QRadioButton(QStringLiteral("Save results to this folder:")), "Option1");
    besideOriginalOption_ = named(
        new QRadioButton(QStringLiteral("Save results in folder of original file")), "Option2");
    // Both options end up in the save frame's grid and so share a parent, which makes them
    // mutually exclusive. The folder option is the design choice.
    toFolderOption_->setChecked(true);
    outputFolderText_ = named(new QLineEdit, "Text1");
    // A flat, untitled frame with zero margins: the field and its button line up with the option
    // beside them, and enabling the frame enables both.
    folderFrame_ = named(new QGroupBox, "Frame7");
    folderFrame_->setFlat(true);
    auto* folderRow = new QHBoxLayout(folderFrame_);
    folderRow->setContentsMargins(0, 0, 0, 0);
    folderRow->addWidget(outputFolderText_, 1);
    folderRow->addWidget(outputFolderButton_);
    // Fixed at the width of four dots plus 24 pixels, so the row's spare width goes to the text
    // field.
    outputFolderButton_->setFixedWidth(
        outputFolderButton_->fontMetrics().horizontalAdvance(QStringLiteral("....")) + 24);

    saveFrame_ = named(new QGroupBox(QStringLiteral("Save Option")), "Frame6");
    auto* saveGrid = new QGridLayout(saveFrame_);
    saveGrid->addWidget(toFolderOption_, 0, 0);
    saveGrid->addWidget(folderFrame_, 0, 1);
    saveGrid->addWidget(besideOriginalOption_, 1, 0, 1, 2);
    bookRow_ = new BookRow;
    saveGrid->addWidget(bookRow_, 2, 0, 1, 2);
    // The spare width goes to column 1, widening the folder row; the second option and the book
    // row span both columns.
    saveGrid->setColumnStretch(1, 1);

    progressBar_ = named(new ProgressBar, "ProgressBar1");
    progressBar_->setCaption(QStringLiteral("Progress Bar"));

    previewPanel_ = new PreviewPanel;

    // Layout.
    auto* listButtons = new QVBoxLayout;
    for (QPushButton* b : {addFilesButton_, addFolderButton_, samplesButton_, clearListButton_})
        listButtons->addWidget(b);
    // Keeps the four list buttons together at the top as the list grows taller.
    listButtons->addStretch(1);
    auto* listRow = new QHBoxLayout;
    listRow->addWidget(fileList_, 1);
    listRow->addLayout(listButtons);

    auto* sliders = new QHBoxLayout;
    for (QGroupBox* f : {qualityFrame_, blackFrame_, gradientFrame_, grayFrame_})
        sliders->addWidget(f, 1);

    auto* runRow = new QHBoxLayout;
    runRow->addWidget(progressBar_, 1);
    runRow->addWidget(startButton_);
    runRow->addWidget(stopButton_);
    runRow->addWidget(helpButton_);

    // Of the height beyond the size hints, listRow gets roughly 2 parts and the preview 3, e.g.
    // 100 and 150 of 250 spare pixels. The other rows keep their hinted heights.
    auto* main = new QVBoxLayout(this);
    // The boxes hold the live preview of the selected row: they get the larger share.
    main->addLayout(listRow, 2);
    main->addWidget(previewPanel_, 3);
    main->addLayout(sliders);
    main->addWidget(pageRow_);
    main->addWidget(saveFrame_);
    main->addLayout(runRow);

    resize(900, 760);
}

}  // namespace pv
