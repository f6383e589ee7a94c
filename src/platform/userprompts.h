// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every modal interaction of the program (message boxes, the input box, the file and folder
// dialogs, opening a folder in the file manager) goes through this interface, so that tests
// answer the prompts and read the messages without a person. Texts are carried exactly as the
// program words them; the Qt implementation turns CR and CR LF into line breaks.

#include <QString>
#include <QStringList>

namespace pv {

class UserPrompts {
public:
    enum class Icon { None, Warning };

    virtual ~UserPrompts() = default;

    // A message box with the OK button only.
    virtual void message(const QString& text, const QString& title, Icon icon) = 0;
    // A Yes/No question without icon; true for Yes.
    virtual bool question(const QString& text, const QString& title) = 0;
    // An input box offering defaultText; the empty string on Cancel.
    virtual QString inputText(const QString& prompt, const QString& title,
                              const QString& defaultText) = 0;
    // A multi-select file-open dialog. Empty on Cancel. filter is in Qt's form
    // ("All Pictures (*.bmp *.jpg);;All Files (*)").
    virtual QStringList openFiles(const QString& title, const QString& filter) = 0;
    // A folder picker that starts at initialFolder; the empty string on Cancel.
    virtual QString pickFolder(const QString& title, const QString& initialFolder) = 0;
    // Shows a folder in the platform's file manager; failures are not reported.
    virtual void openFolder(const QString& path) = 0;
};

}  // namespace pv
