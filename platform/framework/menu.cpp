// Menus: the menu bar of a dialog, its system menu, and CMenu over both.
#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "platform/framework/menu_record.h"
#include "platform/framework/window_record.h"

namespace platform::framework {
namespace {

HMENU NewMenu()
{
    auto* h = new HMENU__;
    // The wrapper lives inside the record and points back to it, so a CMenu pointer handed out is
    // valid until FreeMenu deletes the record.
    h->wrapper.m_hMenu = h;
    return h;
}

HMENU FromItems(std::span<const MenuItemResource> items)
{
    HMENU h = NewMenu();
    for (const MenuItemResource& r : items) {
        HMENU__::Item item;
        // A null text marks a separator, whose id stays 0. Otherwise a non-empty list of sub-items
        // makes a pop-up, built by recursion, and what is left is a command.
        if (!r.text) {
            item.flags = MF_SEPARATOR;
        } else if (!r.popup.empty()) {
            item.flags = MF_POPUP;
            item.text = r.text;
            item.popup = FromItems(r.popup);
        } else {
            item.id = r.id;
            item.text = r.text;
        }
        h->items.push_back(std::move(item));
    }
    return h;
}

// Searches depth first in item order, so the first of several equal ids wins. A pop-up's own id is
// not compared. The result points into the items vector, so appending to that menu can invalidate
// it.
const HMENU__::Item* ItemByCommand(const HMENU__* h, UINT id)
{
    for (const HMENU__::Item& item : h->items) {
        if (item.popup) {
            if (const HMENU__::Item* found = ItemByCommand(item.popup, id))
                return found;
        } else if (!(item.flags & MF_SEPARATOR) && item.id == id) {
            return &item;
        }
    }
    return nullptr;
}

// "&Close\tAlt+F4": the text before the tab, and the shortcut shown after it.
void SetActionText(QAction* action, const std::string& text)
{
    const QString all = QString::fromUtf8(text);
    const qsizetype tab = all.indexOf(QLatin1Char('\t'));
    action->setText(tab < 0 ? all : all.left(tab));
    if (tab >= 0)
        action->setShortcut(QKeySequence(all.mid(tab + 1)));
}

// Adds exactly one action for each item, separators and pop-ups included; ShowSystemMenu relies on
// this to match actions with items by position.
void FillMenu(QMenu* menu, HMENU h, HWND__* dialog, UINT message)
{
    for (const HMENU__::Item& item : h->items) {
        if (item.flags & MF_SEPARATOR) {
            menu->addSeparator();
        } else if (item.popup) {
            QMenu* sub = menu->addMenu(QString::fromUtf8(item.text));
            FillMenu(sub, item.popup, dialog, message);
        } else {
            QAction* action = menu->addAction(QString());
            SetActionText(action, item.text);
            action->setShortcutVisibleInContextMenu(true);
            // Copied because the item may move when its vector grows. WM_COMMAND carries the id in
            // the low word, with 0 in the high word for a menu; WM_SYSCOMMAND carries it whole.
            const UINT id = item.id;
            QObject::connect(action, &QAction::triggered, menu, [dialog, message, id] {
                // As on Windows, the command arrives once the menu has closed.
                Post(dialog, message, message == WM_COMMAND ? MAKEWPARAM(static_cast<WORD>(id), 0) : id, 0);
            });
        }
    }
}

}  // namespace

HMENU CreateMenuFromResource(const MenuResource& res) { return FromItems(res.items); }

void FreeMenu(HMENU h)
{
    if (!h)
        return;
    // Pop-ups are owned by their item and go first; the null pointer of a plain item ends the
    // recursion.
    for (HMENU__::Item& item : h->items)
        FreeMenu(item.popup);
    delete h;
}

QMenuBar* BuildMenuBar(HMENU menu, HWND__* dialog, QWidget* parent)
{
    auto* bar = new QMenuBar(parent);
    // The lambda is kept in the menu's record and holds plain pointers, so the bar and the dialog
    // must still exist whenever changed is called.
    auto rebuild = [bar, menu, dialog] {
        bar->clear();
        for (const HMENU__::Item& item : menu->items) {
            if (item.flags & MF_SEPARATOR) {
                bar->addSeparator();
            } else if (item.popup) {
                QMenu* sub = bar->addMenu(QString::fromUtf8(item.text));
                FillMenu(sub, item.popup, dialog, WM_COMMAND);
            } else {
                QAction* action = bar->addAction(QString::fromUtf8(item.text));
                const UINT id = item.id;
                QObject::connect(action, &QAction::triggered, bar, [dialog, id] {
                    Post(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0);
                });
            }
        }
    };
    rebuild();
    menu->changed = rebuild;
    return bar;
}

// With a minimize box the result is Restore, Move, Minimize, separator, Close; without one it is
// Move, separator, Close.
HMENU CreateSystemMenu(const HWND__* dialog)
{
    HMENU h = NewMenu();
    auto add = [h](UINT id, const char* text) {
        HMENU__::Item item;
        item.id = id;
        item.text = text;
        h->items.push_back(std::move(item));
    };
    const bool minimisable = (dialog->style & WS_MINIMIZEBOX) != 0;
    if (minimisable)
        add(SC_RESTORE, "&Restore");
    add(SC_MOVE, "&Move");
    if (minimisable)
        add(SC_MINIMIZE, "Mi&nimize");
    HMENU__::Item separator;
    separator.flags = MF_SEPARATOR;
    h->items.push_back(separator);
    add(SC_CLOSE, "&Close\tAlt+F4");
    return h;
}

void ShowSystemMenu(HWND__* dialog, const QPoint& globalPos)
{
    if (!IsLiveWindow(dialog) || !dialog->widget || !(dialog->style & WS_SYSMENU))
        return;
    // Made on first use and kept in the dialog's record, while the toolkit menu is filled anew at
    // each opening, so entries appended in between appear.
    if (!dialog->systemMenu)
        dialog->systemMenu = CreateSystemMenu(dialog);
    auto* menu = new QMenu(dialog->widget);
    // The toolkit menu deletes itself on closing. A posted choice holds only the dialog and the
    // id, so it does not need the menu any more.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("systemMenu"));
    FillMenu(menu, dialog->systemMenu, dialog, WM_SYSCOMMAND);
    // Restore only for a minimised window; Move and Minimize only for a normal one.
    const bool iconic = dialog->widget->isMinimized();
    const QList<QAction*> actions = menu->actions();
    // Action and item run in step: in a full menu 0 is Restore, 1 Move and 2 Minimize. The
    // separator's id 0 matches no case and is left alone.
    std::size_t index = 0;
    for (QAction* action : actions) {
        if (index >= dialog->systemMenu->items.size())
            break;
        const UINT id = dialog->systemMenu->items[index++].id;
        if (id == SC_RESTORE)
            action->setEnabled(iconic);
        else if (id == SC_MOVE || id == SC_MINIMIZE)
            action->setEnabled(!iconic);
    }
    // Returns at once, without waiting for a choice.
    menu->popup(globalPos);
}

}  // namespace platform::framework

CMenu* CMenu::FromHandle(HMENU hMenu) { return hMenu ? &hMenu->wrapper : nullptr; }

BOOL CMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, LPCTSTR lpszNewItem)
{
    if (!m_hMenu)
        return FALSE;
    HMENU__::Item item;
    // The separator flag is tested first, so the id and text passed with it are ignored.
    if (nFlags & MF_SEPARATOR) {
        item.flags = MF_SEPARATOR;
    } else if (nFlags & MF_POPUP) {
        return FALSE;  // pop-ups come from resources only
    } else {
        item.id = static_cast<UINT>(nIDNewItem);
        item.text = lpszNewItem ? lpszNewItem : "";
    }
    m_hMenu->items.push_back(std::move(item));
    // Empty unless a menu bar was built from this menu, and calling an empty std::function throws.
    if (m_hMenu->changed)
        m_hMenu->changed();
    return TRUE;
}

UINT CMenu::GetMenuItemCount() const { return m_hMenu ? static_cast<UINT>(m_hMenu->items.size()) : 0; }

// Gives -1 (0xFFFFFFFF as UINT) for a position out of range and for a pop-up, but 0 for a
// separator.
UINT CMenu::GetMenuItemID(int nPos) const
{
    if (!m_hMenu || nPos < 0 || static_cast<std::size_t>(nPos) >= m_hMenu->items.size())
        return static_cast<UINT>(-1);
    const HMENU__::Item& item = m_hMenu->items[static_cast<std::size_t>(nPos)];
    if (item.popup)
        return static_cast<UINT>(-1);
    return (item.flags & MF_SEPARATOR) ? 0 : item.id;
}

int CMenu::GetMenuString(UINT nIDItem, CString& rString, UINT nFlags) const
{
    // Emptied first, so each failing path leaves an empty string along with the result 0.
    rString.Empty();
    if (!m_hMenu)
        return 0;
    const HMENU__::Item* item = nullptr;
    // A position looks at this menu's own items and can name a pop-up; a command id is also
    // searched for inside the pop-ups. The text comes back whole, with any tab and shortcut.
    if (nFlags & MF_BYPOSITION) {
        if (nIDItem < m_hMenu->items.size())
            item = &m_hMenu->items[nIDItem];
    } else {
        item = platform::framework::ItemByCommand(m_hMenu, nIDItem);
    }
    if (!item || (item->flags & MF_SEPARATOR))
        return 0;
    rString = CString(std::string_view(item->text));
    return rString.GetLength();
}

CMenu* CMenu::GetSubMenu(int nPos) const
{
    if (!m_hMenu || nPos < 0 || static_cast<std::size_t>(nPos) >= m_hMenu->items.size())
        return nullptr;
    // Null for an item that opens no pop-up, the same answer as for a position out of range.
    HMENU popup = m_hMenu->items[static_cast<std::size_t>(nPos)].popup;
    return popup ? &popup->wrapper : nullptr;
}
