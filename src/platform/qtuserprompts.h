// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's prompts shown with Qt's standard dialogs.

#include "platform/userprompts.h"

#include <QPointer>
#include <QWidget>

namespace pv {

class QtUserPrompts : public UserPrompts {
public:
    explicit QtUserPrompts(QWidget* owner = nullptr) : owner_(owner) {}
    void setOwner(QWidget* owner) { owner_ = owner; }

    void message(const QString& text, const QString& title, Icon icon) override;
    bool question(const QString& text, const QString& title) override;
    QString inputText(const QString& prompt, const QString& title,
                      const QString& defaultText) override;
    QStringList openFiles(const QString& title, const QString& filter) override;
    QString pickFolder(const QString& title, const QString& initialFolder) override;
    void openFolder(const QString& path) override;

    // CR LF and lone CR as line breaks.
    static QString displayText(const QString& text);

private:
    QPointer<QWidget> owner_;
};

}  // namespace pv
