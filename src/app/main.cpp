// Pencilvane: turns batches of photos into coloring-book pages.

#include "app/form1.h"
#include "platform/qtuserprompts.h"

#include <QApplication>
#include <QLoggingCategory>

#include <csignal>

int main(int argc, char* argv[]) {
    // A full disk or a file-size limit must come back as a write error, not end the program.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pencilvane"));
    QApplication::setOrganizationName(QStringLiteral("Marrowfen"));
    // Decoder chatter about odd colour profiles is not for the user; failures are reported.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.gui.icc=false\nqt.gui.imageio*=false"));

    pv::QtUserPrompts prompts;
    pv::Form1 window(prompts);
    prompts.setOwner(&window);
    window.show();
    return app.exec();
}
