// The keyboard of dialogs as on Windows: Enter, Escape, F1, Alt+F4 and Alt+Space.
//
// One application-wide filter sees every key before the focused control does; keys it
// takes never reach the toolkit's own dialog handling.
#include <QApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>

#include "platform/framework/control_kinds.h"
#include "platform/framework/input_state.h"
#include "platform/framework/menu_record.h"
#include "platform/framework/toolkit.h"
#include "platform/framework/window_record.h"

namespace platform::framework {
namespace {

// Set only while KeyFilter handles a key press. g_keyModifiers means something only as long as
// g_inKey is true, and CurrentModifiers reads the pair.
bool g_inKey = false;
Qt::KeyboardModifiers g_keyModifiers;

bool IsPushButton(const HWND__* h) { return DescriptorOf(h->kind).role == DialogRole::PushButton; }

// The dialog whose window holds the widget, or null.
HWND__* DialogOfWidget(QWidget* w)
{
    if (!w)
        return nullptr;
    QWidget* top = w->window();
    // A window without a dialog record of its own, such as a message box, gives null here, so its
    // keys stay with the toolkit.
    HWND__* h = RecordFromWidget(top);
    return h && h->kind == WindowKind::Dialog && h->widget == top ? h : nullptr;
}

bool InMenuBar(QWidget* w)
{
    // The walk ends at the window, so a pop-up menu, being a window itself, does not count as
    // inside the bar.
    for (; w && !w->isWindow(); w = w->parentWidget())
        if (qobject_cast<QMenuBar*>(w))
            return true;
    return false;
}

// Enter: the focused push button's command, else the default push button's, else IDOK.
void Enter(HWND__* dialog)
{
    HWND__* button = nullptr;
    HWND__* focus = RecordFromWidget(QApplication::focusWidget());
    if (focus && focus->parent == dialog && IsPushButton(focus)) {
        button = focus;
    } else {
        for (HWND__* c : dialog->children)
            if (IsPushButton(c) && (c->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
                button = c;
                break;
            }
    }
    int id = IDOK;
    if (button) {
        // A disabled button swallows Enter: nothing is sent, and the filter still takes the key.
        if (!button->widget || !button->widget->isEnabled())
            return;
        id = button->id;
    } else {
        // Without a button to press the command stays IDOK, and the control with that id, if there
        // is one, goes along as lParam.
        button = FindChild(dialog, IDOK);
    }
    Send(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

enum class Action { None, Enter, Escape, Help, Close, SystemMenu };

Action ActionOf(const QKeyEvent* e, QWidget* receiver, const HWND__* dialog)
{
    // Keys of the numeric pad carry an extra modifier; it is masked out so that the exact
    // comparisons below hold for them too.
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    switch (e->key()) {
    case Qt::Key_F1:
        return Action::Help;
    case Qt::Key_F4:
        return mods == Qt::AltModifier ? Action::Close : Action::None;
    case Qt::Key_Space:
        return mods == Qt::AltModifier && (dialog->style & WS_SYSMENU) ? Action::SystemMenu : Action::None;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // Enter in the menu bar is left to the bar, and Alt or Ctrl with Enter passes on.
        // Shift+Enter still counts as Enter.
        if (InMenuBar(receiver) || (mods & (Qt::AltModifier | Qt::ControlModifier)))
            return Action::None;
        HWND__* h = RecordFromWidget(receiver);
        if (h) {
            // An optional hook of the control kind: null means that the kind does not keep Enter
            // for itself, else the hook decides for this control.
            const auto keepsEnter = DescriptorOf(h->kind).keepsEnter;
            if (keepsEnter && keepsEnter(h))
                return Action::None;
        }
        return Action::Enter;
    }
    case Qt::Key_Escape:
        return InMenuBar(receiver) || mods != Qt::NoModifier ? Action::None : Action::Escape;
    default:
        return Action::None;
    }
}

class KeyFilter : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* object, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
            return false;
        // Qt also delivers keys to its window objects, which are not widgets; the cast gives null
        // for them and the key passes on.
        auto* receiver = qobject_cast<QWidget*>(object);
        HWND__* dialog = DialogOfWidget(receiver);
        if (!dialog)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const Action action = ActionOf(key, receiver, dialog);
        if (action == Action::None)
            return false;
        if (type == QEvent::ShortcutOverride) {
            // Ours: no shortcut of the toolkit may take it first.
            event->accept();
            // The command itself is sent on the KeyPress that follows, so one stroke gives one
            // command. Only for F1 does the override end here; otherwise the receiver still sees
            // it.
            return action == Action::Help;
        }
        // A handler may run a modal dialog whose keys come through this filter again; the saved
        // values give the outer key its state back afterwards. The dialog is not touched after the
        // switch, as the handler may have ended it.
        const bool savedInKey = g_inKey;
        const Qt::KeyboardModifiers savedModifiers = g_keyModifiers;
        g_inKey = true;
        g_keyModifiers = key->modifiers();
        switch (action) {
        case Action::Enter:
            Enter(dialog);
            break;
        case Action::Escape:
            Send(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                 reinterpret_cast<LPARAM>(FindChild(dialog, IDCANCEL)));
            break;
        case Action::Help:
            Send(dialog, WM_HELP);
            break;
        case Action::Close:
            Send(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
            break;
        case Action::SystemMenu:
            if (dialog->client)
                ShowSystemMenu(dialog, dialog->client->mapToGlobal(QPoint(0, 0)));
            break;
        case Action::None:
            break;
        }
        g_inKey = savedInKey;
        g_keyModifiers = savedModifiers;
        return true;
    }
};

}  // namespace

// During a dispatch the event's own modifiers count, since the keyboard may have moved on by the
// time the handler asks.
Qt::KeyboardModifiers CurrentModifiers() { return g_inKey ? g_keyModifiers : QGuiApplication::keyboardModifiers(); }

namespace {

// As on Windows, a push button with the focus is drawn as the default one for the moment;
// elsewhere the template's default push button is.
void ShowDefaultButton(QWidget* now)
{
    HWND__* dialog = DialogOfWidget(now);
    if (!dialog)
        return;
    HWND__* focus = RecordFromWidget(now);
    const bool onPushButton = focus && focus->parent == dialog && IsPushButton(focus);
    for (HWND__* c : dialog->children) {
        if (!IsPushButton(c) || !c->widget)
            continue;
        // This mirrors the choice in Enter. With OK as the template's default, focus on Cancel
        // marks Cancel alone; focus on an edit control gives the mark back to OK. The cast below
        // relies on push button records holding a QPushButton.
        const bool isDefault = onPushButton ? c == focus : (c->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
        static_cast<QPushButton*>(c->widget.data())->setDefault(isDefault);
    }
}

}  // namespace

void InstallKeyHandling(QApplication& app)
{
    // The pointer clears itself when the application deletes the filter, so a later application
    // object gets a new one, while a repeated call for the same one does nothing.
    static QPointer<KeyFilter> filter;
    if (filter)
        return;
    filter = new KeyFilter(&app);
    app.installEventFilter(filter);
    QObject::connect(&app, &QApplication::focusChanged, filter, [](QWidget*, QWidget* now) { ShowDefaultButton(now); });
}

}  // namespace platform::framework
