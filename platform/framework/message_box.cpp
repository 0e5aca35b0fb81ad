// Message boxes on the toolkit's message box.
#include "platform/framework/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>

#include <new>

#include "platform/framework/app.h"
#include "platform/framework/dialog_window.h"
#include "platform/framework/resources_lookup.h"
#include "platform/framework/window_record.h"

namespace platform::framework {
namespace {

// The toolkit's box, placed as Windows places a message box: centred over its owner
// when the owner is on the screen, else centred on the screen's work area. Placed once
// its size is final and before its window is mapped, so a window manager maps it there.
class MessageBoxWindow : public QMessageBox {
public:
    MessageBoxWindow(QWidget* parent, HWND__* owner) : QMessageBox(parent), owner_(owner) {}

protected:
    void showEvent(QShowEvent* e) override
    {
        QMessageBox::showEvent(e);
        QWidget* ownerWidget = IsLiveWindow(owner_) ? owner_->widget.data() : nullptr;
        const bool overOwner = ownerWidget && ownerWidget->isVisible() && !ownerWidget->isMinimized();
        QScreen* screen = ownerWidget ? ownerWidget->screen() : QGuiApplication::primaryScreen();
        const QRect around = overOwner ? ownerWidget->frameGeometry()
                                       : (screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768));
        CentreOn(this, around);
    }

private:
    HWND__* owner_;
};

}  // namespace

int ShowMessageBox(HWND__* owner, const char* text, const char* caption, UINT nType)
{
    if (!qApp)
        return IDOK;
    QWidget* parent = IsLiveWindow(owner) ? owner->widget.data() : nullptr;
    MessageBoxWindow box(parent, owner);
    box.setWindowTitle(QString::fromUtf8(caption ? caption : AppName()));
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromUtf8(text ? text : ""));
    switch (nType & MB_ICONMASK) {
    case MB_ICONHAND:
        box.setIcon(QMessageBox::Critical);
        break;
    case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case MB_ICONEXCLAMATION:
        box.setIcon(QMessageBox::Warning);
        break;
    case MB_ICONASTERISK:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        box.setIcon(QMessageBox::NoIcon);
        break;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);

    // As on Windows, the owner is active again once the box has gone; a box without one
    // gives the activation back to the window that had it.
    QPointer<QWidget> wasActive = QApplication::activeWindow();
    if (IsLiveWindow(owner))
        ++owner->blockedByModal;
    box.exec();
    if (IsLiveWindow(owner)) {
        --owner->blockedByModal;
        if (owner->widget && owner->widget->isVisible())
            owner->widget->activateWindow();
    } else if (wasActive && wasActive->isVisible()) {
        wasActive->activateWindow();
    }
    return IDOK;
}

void ReportException(std::exception_ptr error) noexcept
{
    const char* text = "Internal application error.";
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        text = "Out of memory.";
    } catch (...) {
    }
    try {
        AfxMessageBox(text, MB_ICONEXCLAMATION);
    } catch (...) {
        // No memory even for the box: nothing more can be told.
    }
}

}  // namespace platform::framework

int AfxMessageBox(LPCTSTR lpszText, UINT nType, UINT /*nIDHelp*/)
{
    HWND__* owner = platform::framework::ActiveModalDialog();
    if (!owner) {
        CWnd* main = AfxGetMainWnd();
        owner = main && platform::framework::IsLiveWindow(main->m_hWnd) ? main->m_hWnd : nullptr;
    }
    return platform::framework::ShowMessageBox(owner, lpszText, nullptr, nType);
}
