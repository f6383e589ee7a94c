// SPDX-License-Identifier: GPL-3.0-or-later
// Loaded into the real window program (LD_PRELOAD) by the tests that start it, to act as its
// user where no one can: once the list holds PV_DRIVER_ROWS rows it clicks Start, and it writes
// "started" and the text of every message box that opens to the file PV_DRIVER_LOG, so that the
// test can tell how far the window got.

#include <QApplication>
#include <QAbstractItemView>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace {

void log(const QString& line) {
    QFile file(qEnvironmentVariable("PV_DRIVER_LOG"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) file.write(line.toUtf8() + '\n');
}

void drive() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || qEnvironmentVariableIsEmpty("PV_DRIVER_LOG")) return;
    const int rows = qEnvironmentVariableIntValue("PV_DRIVER_ROWS");
    auto* timer = new QTimer(app);  // the application's: gone with it
    auto started = std::make_shared<bool>(false);
    QObject::connect(timer, &QTimer::timeout, app, [rows, started] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(top);
            if (box && box->isVisible() && !box->property("pvLogged").toBool()) {
                box->setProperty("pvLogged", true);
                log(QStringLiteral("message: ") + box->text());
            }
            auto* list = top->findChild<QAbstractItemView*>(QStringLiteral("ListView1"));
            auto* start = top->findChild<QPushButton*>(QStringLiteral("PushButton2"));
            if (*started || !list || !start || list->model()->rowCount() < rows) continue;
            *started = true;
            log(QStringLiteral("started"));
            start->click();
        }
    });
    timer->start(20);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(drive)
