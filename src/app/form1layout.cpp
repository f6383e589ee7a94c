// SPDX-License-Identifier: GPL-3.0-or-later
// The window's controls and their arrangement: the list on top, growing with the window; the
// photo and its page side by side; the sliders and the output options below; the commands
// grouped at the right of the list and beside the progress bar.

#include "app/filelistview.h"
#include "app/form1.h"
#include "app/picturebox.h"
#include "app/progressbar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

namespace pv {
namespace {

template <typename W>
W* named(W* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QPushButton* button(const char* name, const QString& caption, QWidget* parent) {
    auto* b = named(new QPushButton(caption, parent), name);
    b->setAutoDefault(false);
    return b;
}

QSlider* slider(const char* name, int min, int max, int small, int large, int value) {
    auto* s = named(new QSlider(Qt::Horizontal), name);
    s->setRange(min, max);
    s->setSingleStep(small);
    s->setPageStep(large);
    s->setTickInterval(large);
    s->setTickPosition(QSlider::TicksBelow);
    s->setValue(value);  // the design value, kept when the stored one is refused
    return s;
}

QLabel* label(const char* name, const QString& text) {
    return named(new QLabel(text), name);
}

// A frame holding one slider, its end labels (when it has them) and its current value.
QGroupBox* sliderFrame(const char* name, const QString& caption, QSlider* s, QLabel* minLabel,
                       QLabel* maxLabel) {
    auto* frame = named(new QGroupBox(caption), name);
    auto* grid = new QGridLayout(frame);
    auto* value = new QLabel(QString::number(s->value()));
    value->setObjectName(s->objectName() + QStringLiteral("Value"));
    value->setAlignment(Qt::AlignCenter);
    value->setMinimumWidth(value->fontMetrics().horizontalAdvance(QStringLiteral("0000")));
    QObject::connect(s, &QSlider::valueChanged, value,
                     [value](int v) { value->setText(QString::number(v)); });
    grid->addWidget(s, 0, 0, 1, 3);
    if (minLabel) grid->addWidget(minLabel, 1, 0, Qt::AlignLeft);
    grid->addWidget(value, 1, 1, Qt::AlignCenter);
    if (maxLabel) grid->addWidget(maxLabel, 1, 2, Qt::AlignRight);
    return frame;
}

PictureBox* pictureBox(const char* name, const QString& toolTip) {
    auto* box = named(new PictureBox, name);
    box->setMinimumSize(220, 160);
    box->setToolTip(toolTip);
    return box;
}

}  // namespace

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

    qualitySlider_ = slider("Slider1", 1, 100, 1, 5, 85);
    blackSlider_ = slider("Slider2", 0, 80, 5, 10, 60);
    gradientSlider_ = slider("Slider3", 70, 200, 5, 10, 180);
    graySlider_ = slider("Slider4", 10, 70, 5, 10, 50);
    qualityFrame_ =
        sliderFrame("Frame1", QStringLiteral("Image Quality"), qualitySlider_, nullptr, nullptr);
    blackFrame_ =
        sliderFrame("Frame2", QStringLiteral("Black Filter"), blackSlider_,
                    label("Label1", QStringLiteral("0")), label("Label8", QStringLiteral("80")));
    gradientFrame_ =
        sliderFrame("Frame4", QStringLiteral("Gradient Filter"), gradientSlider_,
                    label("Label2", QStringLiteral("70")), label("Label3", QStringLiteral("200")));
    grayFrame_ =
        sliderFrame("Frame5", QStringLiteral("Gray Filter"), graySlider_,
                    label("Label13", QStringLiteral("10")), label("Label4", QStringLiteral("70")));

    // Pages a child can color: all off by default, so the sliders alone make the page.
    autoCheck_ = named(new QCheckBox(QStringLiteral("Auto")), "AutoCheck");
    autoCheck_->setToolTip(
        QStringLiteral("Choose the black, gradient and gray values for each "
                       "photo from its own edges"));
    pageSizeCombo_ = named(new QComboBox, "PageSizeCombo");
    for (const int side : kPageSizes)
        pageSizeCombo_->addItem(side == 0 ? QStringLiteral("Original") : QString::number(side),
                                side);
    pageSizeCombo_->setToolTip(
        QStringLiteral("Reduce each photo so its long edge is at most this "
                       "many pixels: heavier lines, less texture"));
    despeckleCheck_ = named(new QCheckBox(QStringLiteral("Remove specks")), "DespeckleCheck");
    despeckleCheck_->setToolTip(QStringLiteral("Turn tiny dots of ink white"));
    autoValuesLabel_ = label("AutoValuesLabel", QString());
    pageFrame_ = named(new QGroupBox(QStringLiteral("Page")), "PageFrame");
    auto* pageRow = new QHBoxLayout(pageFrame_);
    pageRow->addWidget(autoCheck_);
    pageRow->addWidget(autoValuesLabel_);
    pageRow->addSpacing(16);
    pageRow->addWidget(label("PageSizeLabel", QStringLiteral("Page size")));
    pageRow->addWidget(pageSizeCombo_);
    pageRow->addSpacing(16);
    pageRow->addWidget(despeckleCheck_);
    pageRow->addStretch(1);

    toFolderOption_ =
        named(new QRadioButton(QStringLiteral("Save results to this folder:")), "Option1");
    besideOriginalOption_ = named(
        new QRadioButton(QStringLiteral("Save results in folder of original file")), "Option2");
    toFolderOption_->setChecked(true);
    outputFolderText_ = named(new QLineEdit, "Text1");
    folderFrame_ = named(new QGroupBox, "Frame7");
    folderFrame_->setFlat(true);
    auto* folderRow = new QHBoxLayout(folderFrame_);
    folderRow->setContentsMargins(0, 0, 0, 0);
    folderRow->addWidget(outputFolderText_, 1);
    folderRow->addWidget(outputFolderButton_);
    outputFolderButton_->setFixedWidth(
        outputFolderButton_->fontMetrics().horizontalAdvance(QStringLiteral("....")) + 24);

    saveFrame_ = named(new QGroupBox(QStringLiteral("Save Option")), "Frame6");
    auto* saveGrid = new QGridLayout(saveFrame_);
    saveGrid->addWidget(toFolderOption_, 0, 0);
    saveGrid->addWidget(folderFrame_, 0, 1);
    saveGrid->addWidget(besideOriginalOption_, 1, 0, 1, 2);
    bookCheck_ = named(new QCheckBox(QStringLiteral("Also make a printable book (PDF)")), "BookCheck");
    bookCheck_->setToolTip(QStringLiteral("Every page of the run, in list order, one per sheet, in %1 "
                                          "beside the pages")
                               .arg(QLatin1String(kBookFileName)));
    paperCombo_ = named(new QComboBox, "PaperCombo");
    paperCombo_->addItem(QStringLiteral("A4"), static_cast<int>(Paper::A4));
    paperCombo_->addItem(QStringLiteral("Letter"), static_cast<int>(Paper::Letter));
    paperCombo_->setCurrentIndex(paperCombo_->findData(static_cast<int>(defaultPaper())));
    paperCombo_->setToolTip(QStringLiteral("The paper the book is printed on"));
    auto* bookRow = new QHBoxLayout;
    bookRow->addWidget(bookCheck_);
    bookRow->addWidget(paperCombo_);
    bookRow->addStretch(1);
    saveGrid->addLayout(bookRow, 2, 0, 1, 2);
    saveGrid->setColumnStretch(1, 1);

    progressBar_ = named(new ProgressBar, "ProgressBar1");
    progressBar_->setCaption(QStringLiteral("Progress Bar"));

    const QString zoomTip = QStringLiteral("Click to see the picture at 100 %, drag to move it");
    photoBox_ = pictureBox("Creator", zoomTip);
    pageBox_ = pictureBox("Picture2", zoomTip + QStringLiteral("; hold the right mouse button "
                                                               "to see the original"));

    // Layout.
    auto* listButtons = new QVBoxLayout;
    for (QPushButton* b : {addFilesButton_, addFolderButton_, samplesButton_, clearListButton_})
        listButtons->addWidget(b);
    listButtons->addStretch(1);
    auto* listRow = new QHBoxLayout;
    listRow->addWidget(fileList_, 1);
    listRow->addLayout(listButtons);

    auto* pictures = new QHBoxLayout;
    pictures->addWidget(photoBox_, 1);
    pictures->addWidget(pageBox_, 1);

    auto* sliders = new QHBoxLayout;
    for (QGroupBox* f : {qualityFrame_, blackFrame_, gradientFrame_, grayFrame_})
        sliders->addWidget(f, 1);

    auto* runRow = new QHBoxLayout;
    runRow->addWidget(progressBar_, 1);
    runRow->addWidget(startButton_);
    runRow->addWidget(stopButton_);
    runRow->addWidget(helpButton_);

    auto* main = new QVBoxLayout(this);
    // The boxes hold the live preview of the selected row: they get the larger share.
    main->addLayout(listRow, 2);
    main->addLayout(pictures, 3);
    main->addLayout(sliders);
    main->addWidget(pageFrame_);
    main->addWidget(saveFrame_);
    main->addLayout(runRow);

    resize(900, 760);
}

}  // namespace pv
