// Message boxes on the toolkit's message box.
#include "platform/framework/message_box.h"

#include <QApplication>
#include <QMessageBox>

#include "platform/framework/app.h"
#include "platform/framework/resources_lookup.h"
#include "platform/framework/window_record.h"

namespace afx {

int ShowMessageBox(HWND__* owner, const char* text, const char* caption, UINT nType)
{
    if (!qApp)
        return IDOK;
    QWidget* parent = IsLiveWindow(owner) ? owner->widget.data() : nullptr;
    QMessageBox box(parent);
    box.setWindowTitle(QString::fromUtf8(caption ? caption : AppName()));
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromUtf8(text ? text : ""));
    switch (nType & 0xF0) {
    case 0x10:
        box.setIcon(QMessageBox::Critical);
        break;
    case 0x20:
        box.setIcon(QMessageBox::Question);
        break;
    case MB_ICONEXCLAMATION:
        box.setIcon(QMessageBox::Warning);
        break;
    case 0x40:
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

    if (IsLiveWindow(owner))
        ++owner->blockedByModal;
    box.exec();
    if (IsLiveWindow(owner)) {
        --owner->blockedByModal;
        // As on Windows, the owner is active again once the box has gone.
        if (owner->widget && owner->widget->isVisible())
            owner->widget->activateWindow();
    }
    return IDOK;
}

}  // namespace afx

int AfxMessageBox(LPCTSTR lpszText, UINT nType, UINT /*nIDHelp*/)
{
    HWND__* owner = afx::ActiveModalDialog();
    if (!owner) {
        CWnd* main = AfxGetMainWnd();
        owner = main && afx::IsLiveWindow(main->m_hWnd) ? main->m_hWnd : nullptr;
    }
    return afx::ShowMessageBox(owner, lpszText, nullptr, nType);
}
