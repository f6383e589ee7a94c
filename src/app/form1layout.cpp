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

    ListView1 = new FileListView(this);
    PushButton1 = button("PushButton1", QStringLiteral("Add Image File(s)"), this);
    PushButton3 = button("PushButton3", QStringLiteral("Add All Image File(s) In Folder"), this);
    PushButton5 = button("PushButton5", QStringLiteral("Load Sample/Example Files"), this);
    PushButton4 = button("PushButton4", QStringLiteral("Clear List"), this);
    PushButton2 = button("PushButton2", QStringLiteral("Start Converting To Grayscale"), this);
    StopButton = button("StopButton", QStringLiteral("Stop"), this);
    PushButton6 = button("PushButton6", QStringLiteral("Help"), this);
    PushButton7 = button("PushButton7", QStringLiteral("..."), this);
    PushButton2->setDefault(true);
    StopButton->setEnabled(false);
    StopButton->setToolTip(QStringLiteral("Finish the files being converted and start no more"));

    Slider1 = slider("Slider1", 1, 100, 1, 5, 85);
    Slider2 = slider("Slider2", 0, 80, 5, 10, 60);
    Slider3 = slider("Slider3", 70, 200, 5, 10, 180);
    Slider4 = slider("Slider4", 10, 70, 5, 10, 50);
    Frame1 = sliderFrame("Frame1", QStringLiteral("Image Quality"), Slider1, nullptr, nullptr);
    Frame2 = sliderFrame("Frame2", QStringLiteral("Black Filter"), Slider2,
                         label("Label1", QStringLiteral("0")), label("Label8", QStringLiteral("80")));
    Frame4 = sliderFrame("Frame4", QStringLiteral("Gradient Filter"), Slider3,
                         label("Label2", QStringLiteral("70")), label("Label3", QStringLiteral("200")));
    Frame5 = sliderFrame("Frame5", QStringLiteral("Gray Filter"), Slider4,
                         label("Label13", QStringLiteral("10")), label("Label4", QStringLiteral("70")));

    // Pages a child can color: all off by default, so the sliders alone make the page.
    AutoCheck = named(new QCheckBox(QStringLiteral("Auto")), "AutoCheck");
    AutoCheck->setToolTip(QStringLiteral("Choose the black, gradient and gray values for each "
                                         "photo from its own edges"));
    PageSizeCombo = named(new QComboBox, "PageSizeCombo");
    for (const int side : kPageSizes)
        PageSizeCombo->addItem(side == 0 ? QStringLiteral("Original") : QString::number(side),
                               side);
    PageSizeCombo->setToolTip(QStringLiteral("Reduce each photo so its long edge is at most this "
                                             "many pixels: heavier lines, less texture"));
    DespeckleCheck = named(new QCheckBox(QStringLiteral("Remove specks")), "DespeckleCheck");
    DespeckleCheck->setToolTip(QStringLiteral("Turn tiny dots of ink white"));
    AutoValuesLabel = label("AutoValuesLabel", QString());
    PageFrame = named(new QGroupBox(QStringLiteral("Page")), "PageFrame");
    auto* pageRow = new QHBoxLayout(PageFrame);
    pageRow->addWidget(AutoCheck);
    pageRow->addWidget(AutoValuesLabel);
    pageRow->addSpacing(16);
    pageRow->addWidget(label("PageSizeLabel", QStringLiteral("Page size")));
    pageRow->addWidget(PageSizeCombo);
    pageRow->addSpacing(16);
    pageRow->addWidget(DespeckleCheck);
    pageRow->addStretch(1);

    Option1 = named(new QRadioButton(QStringLiteral("Save results to this folder:")), "Option1");
    Option2 = named(new QRadioButton(QStringLiteral("Save results in folder of original file")),
                    "Option2");
    Option1->setChecked(true);
    Text1 = named(new QLineEdit, "Text1");
    Frame7 = named(new QGroupBox, "Frame7");
    Frame7->setFlat(true);
    auto* folderRow = new QHBoxLayout(Frame7);
    folderRow->setContentsMargins(0, 0, 0, 0);
    folderRow->addWidget(Text1, 1);
    folderRow->addWidget(PushButton7);
    PushButton7->setFixedWidth(PushButton7->fontMetrics().horizontalAdvance(QStringLiteral("....")) + 24);

    Frame6 = named(new QGroupBox(QStringLiteral("Save Option")), "Frame6");
    auto* saveGrid = new QGridLayout(Frame6);
    saveGrid->addWidget(Option1, 0, 0);
    saveGrid->addWidget(Frame7, 0, 1);
    saveGrid->addWidget(Option2, 1, 0, 1, 2);
    saveGrid->setColumnStretch(1, 1);

    ProgressBar1 = named(new ProgressBar, "ProgressBar1");
    ProgressBar1->setCaption(QStringLiteral("Progress Bar"));

    const QString zoomTip = QStringLiteral("Click to see the picture at 100 %, drag to move it");
    Creator = pictureBox("Creator", zoomTip);
    Picture2 = pictureBox("Picture2", zoomTip + QStringLiteral("; hold the right mouse button "
                                                               "to see the original"));

    // Layout.
    auto* listButtons = new QVBoxLayout;
    for (QPushButton* b : {PushButton1, PushButton3, PushButton5, PushButton4})
        listButtons->addWidget(b);
    listButtons->addStretch(1);
    auto* listRow = new QHBoxLayout;
    listRow->addWidget(ListView1, 1);
    listRow->addLayout(listButtons);

    auto* pictures = new QHBoxLayout;
    pictures->addWidget(Creator, 1);
    pictures->addWidget(Picture2, 1);

    auto* sliders = new QHBoxLayout;
    for (QGroupBox* f : {Frame1, Frame2, Frame4, Frame5}) sliders->addWidget(f, 1);

    auto* runRow = new QHBoxLayout;
    runRow->addWidget(ProgressBar1, 1);
    runRow->addWidget(PushButton2);
    runRow->addWidget(StopButton);
    runRow->addWidget(PushButton6);

    auto* main = new QVBoxLayout(this);
    // The boxes hold the live preview of the selected row: they get the larger share.
    main->addLayout(listRow, 2);
    main->addLayout(pictures, 3);
    main->addLayout(sliders);
    main->addWidget(PageFrame);
    main->addWidget(Frame6);
    main->addLayout(runRow);

    resize(900, 760);
}

}  // namespace pv
