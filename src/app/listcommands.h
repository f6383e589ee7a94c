// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The ways of filling the list: the file dialog, a whole folder tree, files and folders dropped
// on the list, and the bundled sample pictures (whose list is stored at start-up).

#include "filelist/folderwalk.h"

#include <QStringList>

namespace pv {

class Form1;

class ListCommands {
public:
    // Past this many files picked at once the dialog's selection is refused with a message.
    static constexpr int kMaxDialogSelection = 100000;

    explicit ListCommands(Form1& form) : form_(form) {}

    void addFilesByDialog();  // "Add Image File(s)"
    void addFolder();         // "Add All Image File(s) In Folder"
    void loadSampleFiles();   // "Load Sample/Example Files"
    void dropPaths(const QStringList& paths);
    // At start-up: stores the list of sample files when none is stored yet.
    void storeSampleListIfEmpty();
    // The window closes: a folder walk under way ends at its next pause.
    void shutdown() { closing_ = true; }

    // The dialog's filter: the picture types in both letter cases (cameras name files
    // IMG_0001.JPG), the first six as they always were, then every file.
    static QString pictureFilter();

private:
    QString sampleListKey() const;
    void appendAll(const QStringList& paths);
    // How the window walks a folder: failures reported through its prompts, events kept
    // flowing, and our SVG pages and books, which are no photos, left out.
    WalkContext walkContext();

    Form1& form_;
    bool closing_ = false;
};

}  // namespace pv
