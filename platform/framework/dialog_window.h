// The toolkit windows of a dialog: the top-level window and its client area.
#pragma once

#include <QDialog>

#include "platform/framework/window_record.h"

namespace platform::framework {

// The top-level window. Every request to close it (the caption's close button, the
// window manager's Alt+F4) becomes WM_SYSCOMMAND SC_CLOSE for the dialog; the window
// itself never closes on its own.
class DialogWindow : public QDialog {
public:
    DialogWindow(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) {}

    void reject() override;
    void accept() override {}

protected:
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
};

// The client area, parent of the controls: its painting is WM_PAINT, and a right click
// on its background opens the system menu.
class ClientArea : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
};

// Builds the dialog of a template, owned by owner (may be null); its window is hidden.
HWND__* BuildDialog(const DialogResource& res, HWND__* owner);
// Puts the dialog where Windows would: centred over its owner or on the screen's work
// area when the template says so, else at its template position.
void PlaceDialog(HWND__* dialog);
// Centres a shown top-level window on around (the screen's work area, or its owner's
// frame): at once by its own size, and again once a window manager has framed it (its
// frame becomes known only some time after it is mapped), so that the frame is centred.
void CentreOn(QWidget* top, const QRect& around);
// Focus on the first tab stop, in template order.
void FocusFirstTabStop(HWND__* dialog);

// Dialog-unit conversion with the dialog's base units.
int MulDiv(int number, int numerator, int denominator);

}  // namespace platform::framework
