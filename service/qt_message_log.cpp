#include "service/qt_message_log.h"

#include <syslog.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include "service/core/event_counters.h"
#include "service/core/request_log.h"

namespace {

constexpr int kMessagesPerMinute = 10;

// True for the first kMessagesPerMinute messages of each minute. The first
// message of a minute also reports how many the minute before left out.
bool WithinRate()
{
    static std::mutex mutex;
    static auto windowStart = std::chrono::steady_clock::now();
    static int seen = 0;
    std::lock_guard lock(mutex);
    const auto now = std::chrono::steady_clock::now();
    if (now - windowStart >= std::chrono::minutes(1)) {
        if (seen > kMessagesPerMinute) {
            syslog(LOG_NOTICE, "Qt: %d more messages in the last minute were left out", seen - kMessagesPerMinute);
        }
        windowStart = now;
        seen = 0;
    }
    return seen++ < kMessagesPerMinute;
}

int Priority(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return LOG_DEBUG;
    case QtInfoMsg: return LOG_INFO;
    case QtWarningMsg: return LOG_WARNING;
    case QtCriticalMsg: return LOG_ERR;
    case QtFatalMsg: return LOG_CRIT;
    }
    return LOG_WARNING;
}

void Handle(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    Counters().qtMessages.fetch_add(1, std::memory_order_relaxed);
    const QByteArray text = message.toUtf8();
    if (type == QtFatalMsg) {
        // Qt ends the process after this: the reason belongs where the operator looks first.
        WriteLogLine(2, "biaobai-service: Qt: " + text.toStdString() + "\n");
        syslog(LOG_CRIT, "Qt: %s", text.constData());
        return;
    }
    if (!WithinRate()) {
        Counters().qtMessagesDropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    syslog(Priority(type), "Qt: %s", text.constData());
}

}  // namespace

void InstallQtMessageHandler()
{
    openlog("biaobai-service", LOG_PID, LOG_DAEMON);
    qInstallMessageHandler(Handle);
}
