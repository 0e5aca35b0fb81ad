// The registry of live windows and the sending of messages to them.
#include <QTimer>
#include <QCoreApplication>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "platform/framework/menu_record.h"
#include "platform/framework/window_record.h"

namespace platform::framework {
namespace {
// Keeps the set of window records that still exist, and creates, finds, frees and messages windows
// through it. CreateRecord enters a record and FreeRecord takes it out, so a handle held elsewhere
// can be tested with IsLiveWindow before it is dereferenced. Widgets lead back to their record
// through a map, in which RegisterWidget can give one record several widgets.
struct Registry {
    std::unordered_set<HWND__*> live;
    std::unordered_map<const QWidget*, HWND__*> byWidget;
    std::vector<HWND__*> dialogs;  // creation order
};
Registry& Reg()
{
    static Registry r;
    return r;
}
}  // namespace

HWND__* CreateRecord(WindowKind kind, QWidget* widget)
{
    auto* h = new HWND__;
    h->kind = kind;
    h->widget = widget;
    h->client = widget;
    Registry& r = Reg();
    r.live.insert(h);
    if (widget)
        r.byWidget[widget] = h;
    if (kind == WindowKind::Dialog)
        r.dialogs.push_back(h);
    return h;
}

void FreeRecord(HWND__* h)
{
    Registry& r = Reg();
    // Erasing first makes null or an already freed record return here, before h is dereferenced.
    if (!r.live.erase(h))
        return;
    // The record may stand under several widgets, so the whole map is searched by value; an entry
    // left behind would let RecordFromWidget return a freed record.
    for (auto it = r.byWidget.begin(); it != r.byWidget.end();) {
        if (it->second == h)
            it = r.byWidget.erase(it);
        else
            ++it;
    }
    r.dialogs.erase(std::remove(r.dialogs.begin(), r.dialogs.end(), h), r.dialogs.end());
    // The window objects pointing at this record lose their handle before it is deleted, so none
    // keeps a dangling one.
    if (h->attached)
        h->attached->m_hWnd = nullptr;
    if (h->view)
        h->view->m_hWnd = nullptr;
    if (h->scrollView)
        h->scrollView->m_hWnd = nullptr;
    FreeMenu(h->menuBar);
    FreeMenu(h->systemMenu);
    delete h;
}

bool IsLiveWindow(HWND h) { return h && Reg().live.count(h) != 0; }

HWND__* RecordFromWidget(const QWidget* w)
{
    const Registry& r = Reg();
    for (; w; w = w->parentWidget()) {
        if (auto it = r.byWidget.find(w); it != r.byWidget.end())
            return it->second;
        // A top-level window is looked up itself, but the walk does not go on to its parent, so an
        // unregistered pop-up does not resolve to the dialog behind it.
        if (w->isWindow())
            break;
    }
    return nullptr;
}

void RegisterWidget(HWND__* h, const QWidget* w) { Reg().byWidget[w] = h; }

std::vector<HWND__*> LiveDialogs() { return Reg().dialogs; }

LRESULT Send(HWND__* h, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWnd* w = CWnd::FromHandle(h);
    return w ? w->SendMessage(message, wParam, lParam) : 0;
}

void Post(HWND__* h, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The message runs from the event loop after Post has returned, when the record may be gone,
    // so the handle is tested again then.
    QTimer::singleShot(0, QCoreApplication::instance(), [h, message, wParam, lParam] {
        if (IsLiveWindow(h))
            Send(h, message, wParam, lParam);
    });
}

HWND__* FindChild(const HWND__* dialog, int id)
{
    if (!dialog)
        return nullptr;
    for (HWND__* c : dialog->children)
        if (c->id == id)
            return c;
    return nullptr;
}

HWND__* ActiveModalDialog()
{
    const std::vector<HWND__*>& d = Reg().dialogs;
    // Newest first: with modal dialogs A and then B open, B is returned.
    for (auto it = d.rbegin(); it != d.rend(); ++it)
        if ((*it)->modal && (*it)->widget)
            return *it;
    return nullptr;
}

}  // namespace platform::framework
