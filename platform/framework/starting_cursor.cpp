// The starting cursor on the toolkit's override cursor.
#include "platform/framework/starting_cursor.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

#include <utility>
#include <vector>

namespace platform::framework {
namespace {

struct Start {
    unsigned token;
    std::function<void()> ended;
};

// The starts under way, the oldest first; the cursor is pushed once for all of them.
std::vector<Start> g_starts;
unsigned g_lastToken = 0;
QPointer<QObject> g_watch;  // lives on the application: ends every start when ours goes inactive

void EndAll()
{
    std::vector<Start> starts;
    starts.swap(g_starts);
    if (!starts.empty())
        QApplication::restoreOverrideCursor();
    for (Start& s : starts)
        if (s.ended)
            s.ended();
}

void Watch()
{
    if (g_watch)
        return;
    g_watch = new QObject(qApp);
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, g_watch, [](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            EndAll();
    });
}

}  // namespace

unsigned BeginStartingCursor(std::chrono::milliseconds limit, std::function<void()> ended)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return 0;
    Watch();
    if (++g_lastToken == 0)
        ++g_lastToken;
    const unsigned token = g_lastToken;
    if (g_starts.empty())
        QApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
    g_starts.push_back({token, std::move(ended)});
    QTimer::singleShot(limit, g_watch.data(), [token] { EndStartingCursor(token); });
    return token;
}

void EndStartingCursor(unsigned token)
{
    for (auto it = g_starts.begin(); it != g_starts.end(); ++it) {
        if (it->token != token)
            continue;
        std::function<void()> ended = std::move(it->ended);
        g_starts.erase(it);
        if (g_starts.empty())
            QApplication::restoreOverrideCursor();
        if (ended)
            ended();
        return;
    }
}

bool StartingCursorShows() { return !g_starts.empty(); }

}  // namespace platform::framework
