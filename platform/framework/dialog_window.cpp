// Building a dialog's windows from its template.
#include "platform/framework/dialog_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <memory>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/framework/controls.h"
#include "platform/framework/menu_record.h"
#include "platform/framework/resources_lookup.h"

namespace platform::framework {

// Works in double, so the product cannot overflow an int, and rounds halves away from zero: 5 * 6
// / 4 is 7.5 and gives 8. A zero denominator gives -1.
int MulDiv(int number, int numerator, int denominator)
{
    if (denominator == 0)
        return -1;
    const double exact = static_cast<double>(number) * numerator / denominator;
    return static_cast<int>(std::lround(exact));
}

// QDialog's own reject would hide the dialog. Here only the Cancel command goes out, and its
// handler decides whether the dialog ends.
void DialogWindow::reject()
{
    if (HWND__* h = RecordFromWidget(this)) {
        HWND__* cancel = FindChild(h, IDCANCEL);
        Send(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
    }
}

void DialogWindow::closeEvent(QCloseEvent* e)
{
    // Qt must not close the window itself: DoModal hides and destroys it once the run has ended.
    e->ignore();
    if (HWND__* h = RecordFromWidget(this))
        Send(h, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void DialogWindow::keyPressEvent(QKeyEvent* e)
{
    // Enter and Escape are the framework's (keyboard.cpp); nothing else of QDialog's.
    QWidget::keyPressEvent(e);
}

void ClientArea::paintEvent(QPaintEvent* /*e*/)
{
    HWND__* h = RecordFromWidget(this);
    if (!h)
        return;
    QPainter painter(this);
    // The painter is lent to the record for this one message. The previous one is put back
    // afterwards, for a paint inside a paint, unless a handler has destroyed the window.
    QPainter* saved = h->painter;
    h->painter = &painter;
    Send(h, WM_PAINT);
    if (IsLiveWindow(h))
        h->painter = saved;
}

void ClientArea::contextMenuEvent(QContextMenuEvent* e)
{
    // Only the background: controls, and not the keyboard's menu key.
    if (e->reason() != QContextMenuEvent::Mouse || childAt(e->pos())) {
        e->ignore();
        return;
    }
    e->accept();
    if (HWND__* h = RecordFromWidget(this))
        ShowSystemMenu(h, e->globalPos());
}

namespace {

// Names are compared exactly, case included; DialogFont uses a name not listed here as a font
// family.
bool IsShellDialogFont(const char* name)
{
    for (const char* known : {"MS Shell Dlg", "MS Shell Dlg 2", "MS Sans Serif", "Microsoft Sans Serif",
                              "Tahoma", "Segoe UI"})
        if (std::strcmp(name, known) == 0)
            return true;
    return false;
}

// The template's font; the Windows dialog faces map to the desktop's own sans face.
QFont DialogFont(const DialogResource& res)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // A mapped face still takes the template's point size. Without DS_SETFONT the desktop font
    // keeps its own.
    if ((res.style & DS_SETFONT) && res.fontName && res.pointSize > 0) {
        if (!IsShellDialogFont(res.fontName))
            font.setFamily(QString::fromUtf8(res.fontName));
        font.setPointSize(res.pointSize);
    }
    return font;
}

}  // namespace

// The order matters: the font gives the base units, the base units give the sizes, and the record
// and client area must exist before the controls are made. The window comes back hidden, for
// DoModal to show. res must outlive the window, whose record keeps its address.
HWND__* BuildDialog(const DialogResource& res, HWND__* owner)
{
    QWidget* ownerWidget = owner ? owner->widget.data() : nullptr;
    // CustomizeWindowHint turns off Qt's default title and buttons, so that just those the
    // template's style asks for are added below.
    Qt::WindowFlags flags = (ownerWidget ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint;
    if (res.style & WS_CAPTION)
        flags |= Qt::WindowTitleHint;
    if (res.style & WS_SYSMENU)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (res.style & WS_MINIMIZEBOX)
        flags |= Qt::WindowMinimizeButtonHint;
    if (!(res.style & WS_CAPTION))
        flags |= Qt::FramelessWindowHint;

    auto* top = new DialogWindow(ownerWidget, flags);
    top->setSizeGripEnabled(false);
    HWND__* h = CreateRecord(WindowKind::Dialog, top);
    h->parent = owner;
    h->id = 0;
    h->style = res.style;
    h->exStyle = res.exStyle;
    h->dialogTemplate = &res;
    top->setWindowTitle(QString::fromUtf8(res.caption ? res.caption : ""));
    top->setAccessibleName(top->windowTitle());

    const QFont font = DialogFont(res);
    top->setFont(font);
    const QFontMetrics metrics(font);
    const int width52 = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The average letter width, rounded: 52 letters that are 390 pixels wide give 390 / 26 = 15,
    // then (15 + 1) / 2 = 8.
    h->baseUnitX = (width52 / 26 + 1) / 2;
    h->baseUnitY = metrics.height();

    // Template sizes count in quarters of the base width and eighths of the base height: with base
    // units 8 and 16, a dialog of 200 by 100 becomes 400 by 200 pixels.
    const int clientWidth = MulDiv(res.cx, h->baseUnitX, 4);
    const int clientHeight = MulDiv(res.cy, h->baseUnitY, 8);
    int menuHeight = 0;
    // The menu bar sits above the client area and its height is added to the window's, so the
    // controls keep the room the template gives them.
    if (res.menuId != 0) {
        if (const MenuResource* menu = FindMenu(res.menuId)) {
            h->menuBar = CreateMenuFromResource(*menu);
            QMenuBar* bar = BuildMenuBar(h->menuBar, h, top);
            bar->setFont(font);
            menuHeight = bar->sizeHint().height();
            bar->setGeometry(0, 0, clientWidth, menuHeight);
        }
    }
    auto* client = new ClientArea(top);
    client->setGeometry(0, menuHeight, clientWidth, clientHeight);
    // A click on the background leaves the focus where it is.
    client->setFocusPolicy(Qt::NoFocus);
    h->client = client;
    RegisterWidget(h, client);
    top->setFixedSize(clientWidth, menuHeight + clientHeight);

    for (const DialogControlResource& c : res.controls) {
        const QRect rect(MulDiv(c.x, h->baseUnitX, 4), MulDiv(c.y, h->baseUnitY, 8), MulDiv(c.cx, h->baseUnitX, 4),
                         MulDiv(c.cy, h->baseUnitY, 8));
        // Kept in template order, which LinkControls and FocusFirstTabStop go by.
        h->children.push_back(CreateControl(h, c, client, rect));
    }
    LinkControls(h);
    return h;
}

void PlaceDialog(HWND__* h)
{
    QWidget* top = h->widget;
    if (!top || !h->dialogTemplate)
        return;
    const DialogResource& res = *h->dialogTemplate;
    QWidget* ownerWidget = IsLiveWindow(h->parent) ? h->parent->widget.data() : nullptr;
    QScreen* screen = ownerWidget ? ownerWidget->screen() : QGuiApplication::primaryScreen();
    const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const QSize size = top->frameGeometry().size();
    QPoint pos;
    if ((res.style & DS_CENTER) || (res.x == 0 && res.y == 0)) {
        const bool overOwner = ownerWidget && ownerWidget->isVisible() && !ownerWidget->isMinimized();
        const QRect around = overOwner ? ownerWidget->frameGeometry() : work;
        // A visible window is left to CentreOn, which goes on correcting the position; the
        // calculation below serves the window before it is shown.
        if (top->isVisible()) {
            CentreOn(top, around);
            return;
        }
        pos = QPoint(around.left() + (around.width() - size.width()) / 2,
                     around.top() + (around.height() - size.height()) / 2);
    } else {
        // Template positions count from the owner's client area, or else from the corner of the
        // work area: (20, 16) with base units 8 and 16 is 40 pixels right and 32 down.
        const QPoint origin = ownerWidget && IsLiveWindow(h->parent) && h->parent->client
                                  ? h->parent->client->mapToGlobal(QPoint(0, 0))
                                  : work.topLeft();
        pos = origin + QPoint(MulDiv(res.x, h->baseUnitX, 4), MulDiv(res.y, h->baseUnitY, 8));
    }
    // Kept on the work area, as Windows keeps dialogs.
    pos.setX(std::max(work.left(), std::min(pos.x(), work.right() + 1 - size.width())));
    // right() and bottom() are the last pixels inside, hence the + 1: on a work area from 0 to
    // 1919, a dialog 400 wide starts at 1520 at the furthest. The maximum is taken last, so a
    // dialog larger than the area keeps its top left corner on it.
    pos.setY(std::max(work.top(), std::min(pos.y(), work.bottom() + 1 - size.height())));
    top->move(pos);
}

void CentreOn(QWidget* top, const QRect& around)
{
    // Where the frame's corner goes for the frame size now known.
    auto placeFor = [top, around](QSize size) {
        QPoint pos(around.left() + (around.width() - size.width()) / 2,
                   around.top() + (around.height() - size.height()) / 2);
        // Kept on the work area, as Windows keeps dialogs.
        if (QScreen* screen = top->screen()) {
            const QRect work = screen->availableGeometry();
            pos.setX(std::max(work.left(), std::min(pos.x(), work.right() + 1 - size.width())));
            pos.setY(std::max(work.top(), std::min(pos.y(), work.bottom() + 1 - size.height())));
        }
        return pos;
    };
    // Shared, because the timer's lambda goes on reading and changing it after this function has
    // returned.
    auto target = std::make_shared<QPoint>(placeFor(top->frameGeometry().size()));
    top->move(*target);
    // Looked at for up to 3 s after mapping: once the frame shows, moved until the frame
    // stands centred (a window manager may pass over a move made while it frames the
    // window), unless the window was moved meanwhile: its frame's corner further from
    // where it was sent than the frame's own edges, by which framing itself shifts it.
    auto* timer = new QTimer(top);
    auto tries = std::make_shared<int>(0);
    auto framedTicks = std::make_shared<int>(0);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, top, placeFor, target, tries, framedTicks] {
        const QRect frame = top->frameGeometry();
        // Zero as long as the window has no frame. With edges of 4 by 34, a shift of 4 across and
        // 34 down passes as framing, while 50 in either direction counts as a move by someone else
        // and ends the watch.
        const QSize edges = frame.size() - top->size();
        const QPoint shift = frame.topLeft() - *target;
        const bool untouched = std::abs(shift.x()) <= edges.width() && std::abs(shift.y()) <= edges.height();
        bool done = !untouched || ++*tries >= 150 || !top->isVisible();  // 3 s: framing may come late
        // Moved from the second look with a frame on: the window manager has then
        // finished taking the window in.
        if (!done && !edges.isNull() && ++*framedTicks >= 2) {
            *target = placeFor(frame.size());
            // Finished only when a look finds the frame already in place; a move made now is
            // checked at the next look.
            done = frame.topLeft() == *target;
            if (!done)
                top->move(*target);
        }
        if (done) {
            timer->stop();
            // Deleted later, because the timer is still in the middle of its own signal.
            timer->deleteLater();
        }
    });
    timer->start();
}

// DoModal calls this before the window is shown; Qt remembers the choice and gives that control
// the focus once the window is active. When no control fits, the focus is left alone.
void FocusFirstTabStop(HWND__* h)
{
    for (HWND__* c : h->children) {
        if ((c->style & WS_TABSTOP) && c->widget && c->widget->isEnabled() && c->widget->focusPolicy() != Qt::NoFocus) {
            c->widget->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

}  // namespace platform::framework
