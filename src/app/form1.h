// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Form1: the program's only window. It holds the file list, the four sliders, the output
// options, the progress bar and the command buttons, and arranges the preview, the Page row and
// the book row, which are classes of their own; its start-up restores the user's choices.

#include "app/settingsstore.h"
#include "app/userchoices.h"
#include "engine/base/types.h"
#include "platform/userprompts.h"

#include <QCursor>
#include <QSet>
#include <QWidget>

#include <memory>
#include <optional>

class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;

namespace pv {

class BatchRun;
class BookRow;
class FileListView;
class ListCommands;
class PageOptionsRow;
class PreviewController;
class PreviewPanel;
class ProgressBar;

class Form1 : public QWidget {
    Q_OBJECT
public:
    // The window's pointer values.
    enum class Pointer { Default = 0, Arrow = 1, Hourglass = 11, Custom = 99 };

    struct Options {
        // Where the samples, skin and cursors are; empty: found from the executable's folder
        // (the build tree, or the install's share folder).
        QString programFolder;
    };

    // Builds the window and runs its start-up. Prompts must outlive the window.
    Form1(UserPrompts& prompts, const Options& options);
    Form1(UserPrompts& prompts) : Form1(prompts, Options{}) {}
    ~Form1() override;

    // The user's choices as the controls stand now; a run reads them once per file.
    UserChoices choices() const;
    // The page options as the controls stand now.
    PageOptions pageOptions() const;

    // The title every message box without an explicit title shows.
    QString applicationTitle() const { return appTitle_; }
    QString programFolder() const { return programFolder_; }
    SettingsStore& settings() { return settings_; }
    UserPrompts& prompts() { return prompts_; }
    // What the run and the list commands work on.
    FileListView& fileList() { return *fileList_; }
    ProgressBar& progressBar() { return *progressBar_; }
    // Stop is offered only while a run is under way.
    void setStopEnabled(bool enabled);

    // The pointer: the hourglass while a run or a folder scan is under way (a count, so one
    // ending during the other leaves the window busy), else the value last set.
    Pointer mousePointer() const;
    void setMousePointer(Pointer pointer);
    bool isBusy() const { return busy_ > 0; }
    void beginBusy();
    void endBusy();

    bool isConverting() const;

    // Shows a photo and its result (already scaled to fit) in the photo box and the page box.
    void showPictures(const QImage& photo, const QImage& result);
    // The size pictures are scaled to for the photo box and the page box.
    QSize pictureBoxSize() const;

    // The live preview of the selected row, shown while no run is under way.
    PreviewController& preview();
    // A run starts: the preview lets go of its pictures and leaves the boxes to the run.
    void runStarting();
    // The run has ended (or was refused): the preview shows the selected row again.
    void runEnded();

    // Files and folders named when the program started ("Open with"): added as a drop adds
    // them, after whatever the start-up restored.
    void openPaths(const QStringList& paths);

    // Command handlers.
    void PushButton1_Click();
    void PushButton2_Click();
    void PushButton3_Click();
    void PushButton4_Click();
    void PushButton5_Click();
    void PushButton6_Click();
    void PushButton7_Click();
    void StopButton_Click();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildLayout();
    void connectHandlers();
    void Form_Load();
    void applySkin();
    void applyPointer();
    void connectStore();
    void optionClicked();
    void enableByPageOptions();
    void resetPointerFrom(QObject* control);

    UserPrompts& prompts_;
    SettingsStore settings_;
    QString programFolder_;
    QString appTitle_;
    std::optional<QCursor> handCursor_;
    Pointer pointer_ = Pointer::Default;
    int busy_ = 0;
    QSet<QObject*> pointerControls_;  // the controls that reset the pointer
    std::unique_ptr<BatchRun> batchRun_;
    std::unique_ptr<ListCommands> listCommands_;

    // The controls; each keeps its designer name as its object name, which is how tests and
    // style sheets reach it.
    FileListView* fileList_ = nullptr;
    QPushButton* addFilesButton_ = nullptr;      // Add Image File(s)
    QPushButton* startButton_ = nullptr;         // Start Converting To Grayscale
    QPushButton* addFolderButton_ = nullptr;     // Add All Image File(s) In Folder
    QPushButton* clearListButton_ = nullptr;     // Clear List
    QPushButton* samplesButton_ = nullptr;       // Load Sample/Example Files
    QPushButton* helpButton_ = nullptr;          // Help
    QPushButton* outputFolderButton_ = nullptr;  // "..." beside the output folder
    QPushButton* stopButton_ = nullptr;
    QSlider* qualitySlider_ = nullptr;   // JPEG quality
    QSlider* blackSlider_ = nullptr;     // black filter
    QSlider* gradientSlider_ = nullptr;  // gradient filter
    QSlider* graySlider_ = nullptr;      // gray filter
    QRadioButton* toFolderOption_ = nullptr;
    QRadioButton* besideOriginalOption_ = nullptr;
    QLineEdit* outputFolderText_ = nullptr;
    QGroupBox* qualityFrame_ = nullptr;
    QGroupBox* blackFrame_ = nullptr;
    QGroupBox* gradientFrame_ = nullptr;
    QGroupBox* grayFrame_ = nullptr;
    QGroupBox* saveFrame_ = nullptr;
    QGroupBox* folderFrame_ = nullptr;
    ProgressBar* progressBar_ = nullptr;
    PreviewPanel* previewPanel_ = nullptr;  // the photo box and the page box
    PageOptionsRow* pageRow_ = nullptr;     // PageFrame: Auto, page size, remove specks
    BookRow* bookRow_ = nullptr;            // the printable book and its paper
};

}  // namespace pv
