// What screen readers are told about the controls, beyond what the toolkit tells itself:
// automatic radio buttons are radio buttons (checkable, with their checked state), a
// trackbar's value is what its dialog says it is (AFX_WM_GETVALUETEXT, messages.h), told
// again whenever it moves, and what changes away from the focus is announced.
//
// Threads: the user-interface thread only.
#pragma once

#include <QString>

class QLineEdit;
class QSlider;
class QWidget;

namespace platform::framework {

// Installs the accessible interfaces of the framework's controls; once per application.
void InstallAccessibility();

// A trackbar's value as its dialog tells it: the number and the text a screen reader
// speaks for position pos. Without an answer from the dialog, the position itself.
struct TrackbarValue {
    double number;
    QString text;
    bool told;  // the dialog answered
};
TrackbarValue TrackbarValueAt(const QWidget* trackbar, int pos);

// Keeps a trackbar's accessible description at the value text its dialog tells, as it
// moves, and announces that text while the trackbar has the focus: the bus carries the
// value itself as a number only, which a reader says anyway.
void DescribeValueAsItMoves(QSlider* trackbar);

// Tells screen readers TEXT at once, from the window of WIDGET, the focus staying where it
// is. Qt 6.4's bridge sends a changed name or description without the new text, so the
// announcement is the one notification of a status bar of the window's own (without
// size, nothing shows), shown anew for each text: a reader speaks a status notification
// as it appears, by its text alone.
void Announce(QWidget* widget, const QString& text);

// Call when the program has changed EDIT's text. Once the command that changed it has
// ended, and if the focus is then on another control of its window (a click that
// stepped the number in the box), the box's name and its new text are announced; the
// changes of one command are told once, as they ended.
void AnnounceChangeAwayFromFocus(QLineEdit* edit);

}  // namespace platform::framework
