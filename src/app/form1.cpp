#include "app/form1.h"

#include "app/batchrun.h"
#include "app/filelistview.h"
#include "app/listcommands.h"
#include "app/picturebox.h"
#include "app/previewcontroller.h"
#include "app/progressbar.h"
#include "platform/contact.h"
#include "platform/errorreport.h"
#include "platform/pathhelpers.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSlider>

namespace pv {
namespace {

const QString kLocation = QStringLiteral("in Hatchmere2021/08/31.Form1.");

}  // namespace

Form1::Form1(UserPrompts& prompts, const Options& options)
    : prompts_(prompts),
      programFolder_(options.programFolder.isEmpty() ? QCoreApplication::applicationDirPath()
                                                     : options.programFolder),
      appTitle_(QStringLiteral("Pencilvane")) {
    buildLayout();
    batchRun_ = std::make_unique<BatchRun>(*this);
    listCommands_ = std::make_unique<ListCommands>(*this);
    preview_ = std::make_unique<PreviewController>();
    // Every change of the output-folder text is stored, the start-up's own assignment too.
    connect(Text1, &QLineEdit::textChanged, this, [this](const QString& text) {
        settings_.SaveSetting(QLatin1String(key::OutputFolder), text);
    });
    Form_Load();
    // The handlers are connected after the restore, so that the controls' design values
    // (set while building) never reach the store.
    connectHandlers();
}

Form1::~Form1() {
    // The list's teardown reports its rows going; the preview is gone by then.
    disconnect(ListView1, nullptr, this, nullptr);
    disconnect(ListView1->model(), nullptr, this, nullptr);
}

void Form1::connectHandlers() {
    connect(PushButton1, &QPushButton::clicked, this, &Form1::PushButton1_Click);
    connect(PushButton2, &QPushButton::clicked, this, &Form1::PushButton2_Click);
    connect(PushButton3, &QPushButton::clicked, this, &Form1::PushButton3_Click);
    connect(PushButton4, &QPushButton::clicked, this, &Form1::PushButton4_Click);
    connect(PushButton5, &QPushButton::clicked, this, &Form1::PushButton5_Click);
    connect(PushButton6, &QPushButton::clicked, this, &Form1::PushButton6_Click);
    connect(PushButton7, &QPushButton::clicked, this, &Form1::PushButton7_Click);
    connect(StopButton, &QPushButton::clicked, this, &Form1::StopButton_Click);

    const std::pair<QSlider*, const char*> sliders[] = {
        {Slider1, key::Slider1}, {Slider2, key::Slider2}, {Slider3, key::Slider3},
        {Slider4, key::Slider4}};
    for (auto [slider, name] : sliders) {
        const QString k = QLatin1String(name);
        connect(slider, &QSlider::valueChanged, this,
                [this, k](int value) { settings_.SaveSetting(k, QString::number(value)); });
    }
    connect(AutoCheck, &QCheckBox::toggled, this, [this](bool on) {
        settings_.SaveSetting(QLatin1String(key::Auto), SettingsStore::fromBoolean(on));
        pageOptionsChanged();
    });
    connect(PageSizeCombo, &QComboBox::currentIndexChanged, this, [this] {
        settings_.SaveSetting(QLatin1String(key::PageSize),
                              QString::number(PageSizeCombo->currentData().toInt()));
        pageOptionsChanged();
    });
    connect(DespeckleCheck, &QCheckBox::toggled, this, [this](bool on) {
        settings_.SaveSetting(QLatin1String(key::Despeckle), SettingsStore::fromBoolean(on));
        pageOptionsChanged();
    });
    connect(Option1, &QRadioButton::clicked, this, &Form1::optionClicked);
    connect(Option2, &QRadioButton::clicked, this, &Form1::optionClicked);

    ListView1->setBusyTest([this] { return isBusy(); });
    ListView1->setDragIconPath(programFolder_ + QStringLiteral("/drag.ico"));
    connect(ListView1, &FileListView::pointerMoved, this,
            [this] { resetPointerFrom(ListView1); });
    // Queued: a folder's walk runs after the drop has returned, not inside the drop event.
    connect(ListView1, &FileListView::pathsDropped, this,
            [this](const QStringList& paths) { listCommands_->dropPaths(paths); },
            Qt::QueuedConnection);

    // Pointer feedback: the hand over the push buttons, the ordinary pointer elsewhere.
    QList<QWidget*> tracked = {this, Frame1, Frame2, Frame4, Frame5, Frame6, Frame7,
                               Option1, Option2, Text1, PushButton1, PushButton2, PushButton3,
                               PushButton4, PushButton5, PushButton6, PushButton7, StopButton};
    for (QLabel* l : findChildren<QLabel*>(QRegularExpression(QStringLiteral("^Label\\d+$"))))
        tracked << l;
    for (QWidget* w : tracked) {
        w->setMouseTracking(true);
        w->installEventFilter(this);
        pointerControls_.insert(w);
    }
    pointerControls_.insert(ListView1);  // it tells the window itself
    connectPreview();
}

UserChoices Form1::choices() const {
    UserChoices c;
    c.settings.quality = Slider1->value();
    c.settings.filter = {Slider2->value(), Slider3->value(), Slider4->value()};
    c.settings.page.autoValues = AutoCheck->isChecked();
    c.settings.page.maxSide = PageSizeCombo->currentData().toInt();
    c.settings.page.despeckle = DespeckleCheck->isChecked();
    c.option = Option2->isChecked() ? OutputOption::BesideInput : OutputOption::ToFolder;
    c.outputFolder = Text1->text();
    return c;
}

// With Auto the three filter sliders have no say; the values it chose are shown beside it.
void Form1::pageOptionsChanged() {
    const bool automatic = AutoCheck->isChecked();
    for (QGroupBox* f : {Frame2, Frame4, Frame5}) f->setEnabled(!automatic);
    AutoValuesLabel->setVisible(automatic);
    if (!automatic) AutoValuesLabel->clear();
    if (preview_ && !isConverting()) preview_->setPage(pageOptions());
}

void Form1::optionClicked() {
    settings_.SaveSetting(QLatin1String(key::Option1), SettingsStore::fromBoolean(Option1->isChecked()));
    settings_.SaveSetting(QLatin1String(key::Option2), SettingsStore::fromBoolean(Option2->isChecked()));
    Frame7->setEnabled(Option1->isChecked());
}

// --- pointer -------------------------------------------------------------------------------

Form1::Pointer Form1::mousePointer() const { return busy_ > 0 ? Pointer::Hourglass : pointer_; }

void Form1::setMousePointer(Pointer pointer) {
    pointer_ = pointer;
    applyPointer();
}

void Form1::beginBusy() {
    ++busy_;
    applyPointer();
}

void Form1::endBusy() {
    if (busy_ > 0) --busy_;
    if (busy_ == 0) pointer_ = Pointer::Default;
    applyPointer();
}

void Form1::applyPointer() {
    switch (mousePointer()) {
        case Pointer::Hourglass: setCursor(Qt::WaitCursor); break;
        case Pointer::Custom:
            if (handCursor_)
                setCursor(*handCursor_);
            else
                unsetCursor();
            break;
        case Pointer::Arrow: setCursor(Qt::ArrowCursor); break;
        case Pointer::Default: unsetCursor(); break;
    }
}

void Form1::resetPointerFrom(QObject* control) {
    if (isBusy()) return;
    const bool isButton = qobject_cast<QPushButton*>(control) != nullptr;
    setMousePointer(isButton ? Pointer::Custom : Pointer::Default);
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
    // A move that a control ignores travels on to its parents; only the innermost control
    // under the pointer decides.
    QPointF at;
    if (event->type() == QEvent::MouseMove)
        at = static_cast<QMouseEvent*>(event)->position();
    else if (event->type() == QEvent::Enter)
        at = static_cast<QEnterEvent*>(event)->position();
    else
        return QWidget::eventFilter(watched, event);
    auto* control = static_cast<QWidget*>(watched);
    for (QWidget* c = control->childAt(at.toPoint()); c && c != control; c = c->parentWidget()) {
        if (pointerControls_.contains(c)) return QWidget::eventFilter(watched, event);
    }
    resetPointerFrom(control);
    return QWidget::eventFilter(watched, event);
}

// --- pictures ------------------------------------------------------------------------------

QSize Form1::pictureBoxSize() const {
    return Creator->contentsRect().size().boundedTo(Picture2->contentsRect().size());
}

void Form1::showPictures(const QImage& photo, const QImage& result) {
    previewShown_.clear();
    Creator->setPicture(photo);
    Picture2->setPicture(result);
    Picture2->setComparePicture(photo);
}

// --- preview -------------------------------------------------------------------------------

void Form1::connectPreview() {
    for (QSlider* s : {Slider2, Slider3, Slider4}) {
        connect(s, &QSlider::valueChanged, this, [this] {
            if (!isConverting()) preview_->setFilter(previewFilter());
        });
    }
    // The selected row decides. An in-list drag carries the selection along with the moved
    // path, so it finds the same file and starts nothing.
    connect(ListView1, &QTreeWidget::itemSelectionChanged, this, [this] { syncPreview(); });
    connect(ListView1->model(), &QAbstractItemModel::rowsRemoved, this, &Form1::previewRowsRemoved);
    connect(ListView1->model(), &QAbstractItemModel::modelReset, this, &Form1::previewRowsRemoved);
    for (PictureBox* box : {Creator, Picture2}) {
        connect(box, &PictureBox::resized, this, [this] {
            if (!isConverting()) preview_->setFitSize(previewFitSize());
        });
    }
    connect(preview_.get(), &PreviewController::frameReady, this, &Form1::showPreviewFrame);
    // The boxes zoom and move together, so the photo and its page show the same place.
    connect(Creator, &PictureBox::viewChanged, Picture2, &PictureBox::setView);
    connect(Picture2, &PictureBox::viewChanged, Creator, &PictureBox::setView);
}

FilterSettings Form1::previewFilter() const { return choices().settings.filter; }

QSize Form1::previewFitSize() const { return pictureBoxSize() * devicePixelRatioF(); }

void Form1::syncPreview(bool again) {
    if (isConverting()) return;  // the run's pictures have the boxes until it ends
    const QList<QTreeWidgetItem*> selected = ListView1->selectedItems();
    const QString path = selected.isEmpty() ? QString() : selected.first()->text(0);
    if (path.isEmpty()) {
        if (preview_->requestedPath().isEmpty()) return;
        preview_->clear();
        previewShown_.clear();
        Creator->clear();
        Picture2->clear();
        return;
    }
    if (path == preview_->requestedPath() && !again) return;
    const UserChoices now = choices();
    preview_->show(path, now.settings.filter, previewFitSize(), now.settings.page);
}

// The list selects another row in place of a removed one; until that row's preview is ready
// the boxes show nothing rather than the removed file.
void Form1::previewRowsRemoved() {
    if (!previewShown_.isEmpty() && !IsInFileList(*ListView1, previewShown_)) {
        previewShown_.clear();
        Creator->clear();
        Picture2->clear();
    }
    syncPreview();
}

void Form1::showPreviewFrame() {
    if (isConverting()) return;
    const PreviewFrame& frame = preview_->current();
    if (frame.path != previewShown_) {
        Creator->setView(false, {});
        Picture2->setView(false, {});
        previewShown_ = frame.path;
    }
    if (!frame.error.isEmpty()) {
        Creator->clear();
        Picture2->setMessage(frame.error);
        return;
    }
    if (AutoCheck->isChecked())
        AutoValuesLabel->setText(QStringLiteral("black %1, gradient %2, gray %3")
                                     .arg(frame.used.black)
                                     .arg(frame.used.gradient)
                                     .arg(frame.used.gray));
    Creator->setPicture(frame.sourceFitted, frame.source);
    Picture2->setPicture(frame.resultFitted, frame.result);
    Picture2->setComparePicture(frame.sourceFitted, frame.source);
}

void Form1::runStarting() {
    preview_->clear();
    previewShown_.clear();
    Creator->clear();
    Picture2->clear();
}

void Form1::runEnded() { syncPreview(true); }

// --- commands ------------------------------------------------------------------------------

bool Form1::isConverting() const { return batchRun_->isConverting(); }

void Form1::PushButton1_Click() { listCommands_->addFilesByDialog(); }
void Form1::PushButton2_Click() { batchRun_->start(); }
void Form1::PushButton3_Click() { listCommands_->addFolder(); }
void Form1::PushButton5_Click() { listCommands_->loadSampleFiles(); }
void Form1::StopButton_Click() { batchRun_->stop(); }

void Form1::PushButton4_Click() {
    ReportingProcedure proc(prompts_, kLocation + QStringLiteral("PushButton4_Click "));
    proc.step(100, [&] { ListView1->ClearFileList(); });
}

void Form1::PushButton6_Click() {
    ReportingProcedure proc(prompts_, kLocation + QStringLiteral("PushButton6_Click "));
    proc.step(100, [&] {
        prompts_.message(
            QStringLiteral("You may need to experiment with the slider controls below in order "
                           "to get the desired black and white output.\r\r"
                           "Questions? Please contact Team Marrowfen at ") +
                QLatin1String(kContactPage),
            appTitle_, UserPrompts::Icon::None);
    });
}

void Form1::PushButton7_Click() {
    ReportingProcedure proc(prompts_, kLocation + QStringLiteral("PushButton7_Click "));
    QString folder;
    proc.step(100, [&] {
        const QString start = settings_.GetPathSetting(QLatin1String(key::LastFolderDot));
        folder = prompts_.pickFolder(QStringLiteral("Please select folder:"), start);
    });
    if (folder.isEmpty()) return;  // 102: cancelled
    proc.step(104, [&] { settings_.SaveSetting(QLatin1String(key::LastFolderDot), folder); });
    const QChar sep = pathSeparator();
    if (!folder.endsWith(sep))
        proc.step(106, [&] { Text1->setText(folder + sep); });
    else
        proc.step(108, [&] { Text1->setText(folder); });
}

void Form1::closeEvent(QCloseEvent* event) {
    // Ends at once: nothing more starts, files in flight end without writing, no report
    // appears, and no temporary file stays behind.
    batchRun_->shutdown();
    listCommands_->shutdown();
    event->accept();
}

}  // namespace pv
