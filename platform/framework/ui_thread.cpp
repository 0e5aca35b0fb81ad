// Tasks posted to the user-interface thread through the toolkit's event queue.
#include "platform/framework/ui_thread.h"

#include <QApplication>
#include <QMetaObject>
#include <QObject>

#include <exception>
#include <mutex>

#include "platform/framework/message_box.h"
#include "platform/framework/toolkit.h"

namespace platform::framework {
namespace {

// The object the tasks are queued to; it lives on the user-interface thread from the
// toolkit's set-up to its take-down. Guarded by g_mutex, so that a post never meets an
// object being destroyed; tasks still queued when it goes are dropped with it.
std::mutex g_mutex;
QObject* g_receiver = nullptr;

}  // namespace

void OpenUserInterfaceQueue(QApplication& app)
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_receiver)
        g_receiver = new QObject(&app);
}

void CloseUserInterfaceQueue()
{
    QObject* receiver = nullptr;
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        receiver = g_receiver;
        g_receiver = nullptr;
    }
    delete receiver;
}

bool RunOnUserInterfaceThread(std::function<void()> task)
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_receiver || !task)
        return false;
    return QMetaObject::invokeMethod(
        g_receiver,
        [task = std::move(task)] {
            try {
                task();
            } catch (...) {
                ReportException(std::current_exception());
            }
        },
        Qt::QueuedConnection);
}

}  // namespace platform::framework
