// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/form1.h"

#include "app/batchrun.h"
#include "app/bookrow.h"
#include "app/filelistview.h"
#include "app/listcommands.h"
#include "app/pageoptionsrow.h"
#include "app/previewpanel.h"
#include "app/progressbar.h"
#include "platform/contact.h"
#include "platform/errorreport.h"
#include "platform/pathhelpers.h"
#include "platform/resourcefolder.h"

#include <QCloseEvent>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSlider>

namespace pv {
namespace {

// Each handler appends its own name and a trailing space to this prefix for its error reports.
const QString kLocation = QStringLiteral("in Hatchmere2021/08/31.Form1.");

}  // namespace

// The construction order matters. The controls are built before BatchRun and ListCommands receive
// the window, and the output-folder connection is made before Form_Load, so the restored folder
// text is stored too.
Form1::Form1(UserPrompts& prompts, const Options& options)
    : prompts_(prompts),
      programFolder_(options.programFolder.isEmpty() ? resourceFolder() : options.programFolder),
      appTitle_(QStringLiteral("Pencilvane")) {
    // The connections and helpers below dereference control pointers that stay null until
    // buildLayout has run.
    buildLayout();
    batchRun_ = std::make_unique<BatchRun>(*this);
    listCommands_ = std::make_unique<ListCommands>(*this);
    // Every change of the output-folder text is stored, the start-up's own assignment too.
    connect(outputFolderText_, &QLineEdit::textChanged, this, [this](const QString& text) {
        settings_.SaveSetting(QLatin1String(key::OutputFolder), text);
    });
    Form_Load();
    // The handlers are connected after the restore, so that the controls' design values
    // (set while building) never reach the store.
    connectHandlers();
}

Form1::~Form1() {
    // The list's teardown reports its rows going; the run the preview asks about is gone by then.
    previewPanel_->unfollow();
}

void Form1::connectHandlers() {
    connect(addFilesButton_, &QPushButton::clicked, this, &Form1::PushButton1_Click);
    connect(startButton_, &QPushButton::clicked, this, &Form1::PushButton2_Click);
    connect(addFolderButton_, &QPushButton::clicked, this, &Form1::PushButton3_Click);
    connect(clearListButton_, &QPushButton::clicked, this, &Form1::PushButton4_Click);
    connect(samplesButton_, &QPushButton::clicked, this, &Form1::PushButton5_Click);
    connect(helpButton_, &QPushButton::clicked, this, &Form1::PushButton6_Click);
    connect(outputFolderButton_, &QPushButton::clicked, this, &Form1::PushButton7_Click);
    connect(stopButton_, &QPushButton::clicked, this, &Form1::StopButton_Click);

    connectStore();
    // Any change of the Page row recomputes which filter frames and the SVG check are enabled.
    connect(pageRow_, &PageOptionsRow::changed, this, &Form1::enableByPageOptions);
    connect(toFolderOption_, &QRadioButton::clicked, this, &Form1::optionClicked);
    connect(besideOriginalOption_, &QRadioButton::clicked, this, &Form1::optionClicked);

    // The test reads busy_ at each call, so removing or clearing rows does nothing while a run or
    // a folder scan holds the count.
    fileList_->setBusyTest([this] { return isBusy(); });
    fileList_->setDragIconPath(programFolder_ + QStringLiteral("/drag.ico"));
    // The list is not a push button, so its moves set the Default pointer unless the window is
    // busy.
    connect(fileList_, &FileListView::pointerMoved, this, [this] { resetPointerFrom(fileList_); });
    // Queued: a folder's walk runs after the drop has returned, not inside the drop event.
    connect(fileList_, &FileListView::pathsDropped, this,
            [this](const QStringList& paths) { listCommands_->dropPaths(paths); },
            Qt::QueuedConnection);

    // Pointer feedback: the hand over the push buttons, the ordinary pointer elsewhere.
    QList<QWidget*> tracked = {this, qualityFrame_, blackFrame_, gradientFrame_, grayFrame_,
                               saveFrame_, folderFrame_, toFolderOption_, besideOriginalOption_,
                               outputFolderText_};
    tracked << addFilesButton_ << startButton_ << addFolderButton_ << clearListButton_
            << samplesButton_ << helpButton_ << outputFolderButton_ << stopButton_;
    // This catches only labels already built whose object name is "Label" followed by digits, such
    // as "Label3".
    for (QLabel* l : findChildren<QLabel*>(QRegularExpression(QStringLiteral("^Label\\d+$"))))
        tracked << l;
    // Mouse tracking lets moves without a held button reach the filter. Membership in
    // pointerControls_ lets eventFilter leave a move to the innermost tracked control.
    for (QWidget* w : tracked) {
        w->setMouseTracking(true);
        w->installEventFilter(this);
        pointerControls_.insert(w);
    }
    // The list gets no filter because its pointerMoved signal does the reset. Being in the set
    // keeps the filters of its parents from resetting as well.
    pointerControls_.insert(fileList_);  // it tells the window itself

    // The two lambdas read the controls afresh on every call. The destructor's unfollow ends this
    // link before the list's teardown reports its rows.
    previewPanel_->follow({fileList_,
                           {blackSlider_, gradientSlider_, graySlider_},
                           pageRow_,
                           [this] { return choices().settings; },
                           [this] { return isConverting(); }});
}

void Form1::openPaths(const QStringList& paths) { listCommands_->dropPaths(paths); }

UserChoices Form1::choices() const {
    UserChoices c;
    c.settings.quality = qualitySlider_->value();
    c.settings.filter = {blackSlider_->value(), gradientSlider_->value(), graySlider_->value()};
    c.settings.page = pageRow_->options();
    c.option =
        besideOriginalOption_->isChecked() ? OutputOption::BesideInput : OutputOption::ToFolder;
    c.outputFolder = outputFolderText_->text();
    // The book choice is split: the book options are present only when a book is wanted, but the
    // svg flag goes into the settings regardless.
    const BookChoice book = bookRow_->choice();
    c.book = book.book();
    c.settings.svg = book.svg;
    return c;
}

PageOptions Form1::pageOptions() const { return pageRow_->options(); }

// With Auto or Outlines the three filter sliders have no say; SVG pages are Outline pages.
void Form1::enableByPageOptions() {
    const bool used = pageRow_->usesFilterSliders();
    for (QGroupBox* f : {blackFrame_, gradientFrame_, grayFrame_}) f->setEnabled(used);
    bookRow_->setOutlinesChosen(pageRow_->outlines());
}

void Form1::optionClicked() {
    // Each click stores both radio buttons' states under their own keys, not just the one clicked.
    settings_.SaveSetting(QLatin1String(key::Option1),
                          SettingsStore::fromBoolean(toFolderOption_->isChecked()));
    settings_.SaveSetting(QLatin1String(key::Option2),
                          SettingsStore::fromBoolean(besideOriginalOption_->isChecked()));
    // The folder box and its button matter only when saving to a folder.
    folderFrame_->setEnabled(toFolderOption_->isChecked());
}

// --- pointer -------------------------------------------------------------------------------

Form1::Pointer Form1::mousePointer() const { return busy_ > 0 ? Pointer::Hourglass : pointer_; }

// While busy the hourglass hides this value. endBusy resets the pointer to Default when the count
// reaches zero, so a value set during a busy spell is not kept.
void Form1::setMousePointer(Pointer pointer) {
    pointer_ = pointer;
    applyPointer();
}

void Form1::beginBusy() {
    // This is a count, not a flag. For example, a run begins (1), a scan begins (2), the run ends
    // (1) and the hourglass stays, then the scan ends (0).
    ++busy_;
    applyPointer();
}

void Form1::endBusy() {
    // The clamp makes an extra endBusy harmless instead of driving the count negative.
    if (busy_ > 0) --busy_;
    if (busy_ == 0) pointer_ = Pointer::Default;
    applyPointer();
}

void Form1::applyPointer() {
    switch (mousePointer()) {
        case Pointer::Hourglass: setCursor(Qt::WaitCursor); break;
        case Pointer::Custom:
            // Without a loaded hand cursor, Custom falls back to the inherited pointer.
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
    // While busy the hourglass must stay, so moves change nothing.
    if (isBusy()) return;
    const bool isButton = qobject_cast<QPushButton*>(control) != nullptr;
    setMousePointer(isButton ? Pointer::Custom : Pointer::Default);
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
    // A move that a control ignores travels on to its parents; only the innermost control
    // under the pointer decides.
    QPointF at;
    // Only MouseMove and Enter carry a position that needs deciding; every other event passes
    // through untouched.
    if (event->type() == QEvent::MouseMove)
        at = static_cast<QMouseEvent*>(event)->position();
    else if (event->type() == QEvent::Enter)
        at = static_cast<QEnterEvent*>(event)->position();
    else
        return QWidget::eventFilter(watched, event);
    // The cast holds because the filter is installed only on the widgets of the tracked list.
    auto* control = static_cast<QWidget*>(watched);
    // The walk goes from the deepest child under the point up to, but not including, the watched
    // control. For example, a move over the Start button inside a frame finds the tracked button,
    // so only the button's own filter resets the pointer, to the hand.
    for (QWidget* c = control->childAt(at.toPoint()); c && c != control; c = c->parentWidget()) {
        if (pointerControls_.contains(c)) return QWidget::eventFilter(watched, event);
    }
    // No tracked control lies inside, so the watched control decides. The base filter returns
    // false and the event is never consumed.
    resetPointerFrom(control);
    return QWidget::eventFilter(watched, event);
}

void Form1::setStopEnabled(bool enabled) { stopButton_->setEnabled(enabled); }

// --- pictures ------------------------------------------------------------------------------

QSize Form1::pictureBoxSize() const { return previewPanel_->boxSize(); }

void Form1::showPictures(const QImage& photo, const QImage& result) {
    previewPanel_->showRunPictures(photo, result);
}

PreviewController& Form1::preview() { return previewPanel_->controller(); }

void Form1::runStarting() { previewPanel_->runStarting(); }

void Form1::runEnded() { previewPanel_->runEnded(); }

// --- commands ------------------------------------------------------------------------------

bool Form1::isConverting() const { return batchRun_->isConverting(); }

void Form1::PushButton1_Click() { listCommands_->addFilesByDialog(); }
void Form1::PushButton2_Click() { batchRun_->start(); }
void Form1::PushButton3_Click() { listCommands_->addFolder(); }
void Form1::PushButton5_Click() { listCommands_->loadSampleFiles(); }
void Form1::StopButton_Click() { batchRun_->stop(); }

void Form1::PushButton4_Click() {
    ReportingProcedure proc(prompts_, kLocation + QStringLiteral("PushButton4_Click "));
    // ClearFileList itself refuses while busy, so this step may clear nothing.
    proc.step(100, [&] { fileList_->ClearFileList(); });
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

// The folder dialog starts at the last folder picked, and a cancel leaves both the setting and the
// text unchanged.
void Form1::PushButton7_Click() {
    ReportingProcedure proc(prompts_, kLocation + QStringLiteral("PushButton7_Click "));
    QString folder;
    proc.step(100, [&] {
        const QString start = settings_.GetPathSetting(QLatin1String(key::LastFolderDot));
        folder = prompts_.pickFolder(QStringLiteral("Please select folder:"), start);
    });
    if (folder.isEmpty()) return;  // cancelled
    // The picked folder becomes the next start, even if it differs from the output text.
    proc.step(104, [&] { settings_.SaveSetting(QLatin1String(key::LastFolderDot), folder); });
    // The text always ends with one separator; for example, "/data/out" becomes "/data/out/".
    // Setting the text also stores it through the textChanged connection made in the constructor.
    const QChar sep = pathSeparator();
    if (!folder.endsWith(sep))
        proc.step(106, [&] { outputFolderText_->setText(folder + sep); });
    else
        proc.step(108, [&] { outputFolderText_->setText(folder); });
}

void Form1::closeEvent(QCloseEvent* event) {
    // Ends at once: nothing more starts, files in flight end without writing, no report
    // appears, and no temporary file stays behind.
    batchRun_->shutdown();
    listCommands_->shutdown();
    event->accept();
}

}  // namespace pv
