// The controls of dialogs on toolkit widgets, with the behaviour of the Windows controls.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QValidator>

#include <functional>

#include "platform/framework/window_record.h"

namespace platform::framework {

// The typing limit of an edit box: typing and pasting stop at the limit (a paste keeps
// its head), while text longer than the limit that is already there may stay, shrink
// or be replaced. Text the program sets passes unchecked (suspended).
class LimitValidator : public QValidator {
public:
    explicit LimitValidator(QObject* parent) : QValidator(parent) {}
    State validate(QString& input, int& pos) const override;

    qsizetype limit = 32767;
    qsizetype currentLength = 0;  // of the text now in the box, in characters
    QString currentText;
    bool suspended = false;
};

// Length of a text in characters (code points).
qsizetype CharacterCount(const QString& s);

class EditBox : public QLineEdit {
public:
    explicit EditBox(QWidget* parent);
    void SetProgramText(const QString& text);
    LimitValidator* limiter;
};

class MultiLineEdit : public QPlainTextEdit {
public:
    explicit MultiLineEdit(QWidget* parent);
    qsizetype limit = 32767;
};

// An automatic radio button: a click checks it and never unchecks it; the whole
// control answers the mouse.
class RadioButton : public QRadioButton {
public:
    using QRadioButton::QRadioButton;

protected:
    void nextCheckState() override { setChecked(true); }
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

// The trackbar. Every movement step (line or page by key or mouse, top, bottom, each
// position of a drag, each wheel notch) is one notification, and the end of every
// movement one SB_ENDSCROLL. Keys as on Windows: Up/Left one line toward the minimum,
// Down/Right toward the maximum, Page Up/Down a page, Home the minimum, End the maximum.
class TrackBar : public QSlider {
public:
    TrackBar(Qt::Orientation orientation, QWidget* parent);

    // Called with the scroll code and the position it carries.
    std::function<void(UINT code, int pos)> notify;
    int ticFrequency = 1;
    bool autoTicks = false;
    bool noTicks = false;

    void SetRange(int minimum, int maximum);
    void UpdateTicks();
    UINT TickCount() const;
    // The thumb's rectangle, where the mouse takes it.
    QRect ThumbRect() const;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    bool mouseMovement_ = false;
    int wheelRemainder_ = 0;
};

// Makes the control of one template entry, at rect (pixels) in the dialog's client area:
// the widget its kind's descriptor makes (control_kinds.h), and its record.
HWND__* CreateControl(HWND__* dialog, const DialogControlResource& res, QWidget* parent, const QRect& rect);
// After all controls exist: labels name their controls, group boxes go under the rest.
void LinkControls(HWND__* dialog);
// Text without its mnemonic marks: "&Play" -> "Play", "&&" -> "&".
QString StripMnemonic(const QString& text);

}  // namespace platform::framework
