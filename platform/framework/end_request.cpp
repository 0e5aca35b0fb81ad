// The desktop's request to end the program (SIGTERM, as a session sends at log-out),
// turned into what the user's close requests are: each open dialog, newest first, gets
// WM_CLOSE, and every message box is dismissed, so the modal runs end as Cancel and the
// program tears down as it does on Close. The signal handler only writes one byte to a
// pipe; the user-interface thread reads it.
#include "platform/framework/toolkit.h"

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "platform/framework/window_record.h"

namespace platform::framework {
namespace {

int g_pipe[2] = {-1, -1};

extern "C" void OnEndSignal(int /*signal*/)
{
    const char byte = 1;
    const ssize_t written = write(g_pipe[1], &byte, 1);
    (void)written;  // a full pipe already holds a request
}

void EndEverything()
{
    char bytes[16];
    while (read(g_pipe[0], bytes, sizeof bytes) > 0) {
    }
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            box->done(QMessageBox::Ok);
    std::vector<HWND__*> dialogs = LiveDialogs();
    for (auto it = dialogs.rbegin(); it != dialogs.rend(); ++it)
        if (IsLiveWindow(*it))
            Send(*it, WM_CLOSE);
}

}  // namespace

void InstallEndRequest(QApplication& app)
{
    if (g_pipe[0] >= 0 || pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { EndEverything(); });
    struct sigaction action = {};
    action.sa_handler = &OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
}

}  // namespace platform::framework
