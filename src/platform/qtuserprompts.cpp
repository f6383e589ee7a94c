// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qtuserprompts.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QUrl>

namespace pv {

// CR LF is replaced before lone CR; the other order would turn each CR LF into two line breaks.
// Example: "a\r\nb\rc" becomes "a\nb\nc".
QString QtUserPrompts::displayText(const QString& text) {
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

void QtUserPrompts::message(const QString& text, const QString& title, Icon icon) {
    // owner_ is a QPointer, so once the owner widget has been destroyed the box is shown without a
    // parent instead of with a dangling one.
    QMessageBox box(icon == Icon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon, title,
                    displayText(text), QMessageBox::Ok, owner_);
    // Plain text, so a name holding "<" or looking like markup is shown as typed rather than taken
    // for rich text.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool QtUserPrompts::question(const QString& text, const QString& title) {
    QMessageBox box(QMessageBox::NoIcon, title, displayText(text),
                    QMessageBox::Yes | QMessageBox::No, owner_);
    box.setTextFormat(Qt::PlainText);
    // Any way of closing the box other than Yes counts as No.
    return box.exec() == QMessageBox::Yes;
}

QString QtUserPrompts::inputText(const QString& prompt, const QString& title,
                                 const QString& defaultText) {
    bool ok = false;
    const QString answer = QInputDialog::getText(owner_, title, displayText(prompt),
                                                 QLineEdit::Normal, defaultText, &ok);
    // getText's answer is discarded on Cancel, so Cancel and an accepted empty entry both give the
    // empty string.
    return ok ? answer : QString();
}

QStringList QtUserPrompts::openFiles(const QString& title, const QString& filter) {
    // No start folder is given, so where the dialog opens is left to Qt.
    return QFileDialog::getOpenFileNames(owner_, title, QString(), filter);
}

QString QtUserPrompts::pickFolder(const QString& title, const QString& initialFolder) {
    return QFileDialog::getExistingDirectory(owner_, title, initialFolder,
                                             QFileDialog::ShowDirsOnly);
}

// openUrl's result is ignored, which is why failures go unreported.
void QtUserPrompts::openFolder(const QString& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

}  // namespace pv
