#include "platform/quietmessages.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>

namespace pv {
namespace {

void criticalOnly(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

}  // namespace

void quietQtMessages() {
    if (qEnvironmentVariableIsEmpty("PENCILVANE_DEBUG")) qInstallMessageHandler(criticalOnly);
}

}  // namespace pv
