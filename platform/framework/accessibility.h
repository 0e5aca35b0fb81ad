// What screen readers are told about the controls, beyond what the toolkit tells itself:
// automatic radio buttons are radio buttons (checkable, with their checked state), and a
// trackbar's value is what its dialog says it is (AFX_WM_GETVALUETEXT, messages.h), told
// again whenever it moves.
//
// Threads: the user-interface thread only.
#pragma once

#include <QString>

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
// moves: the one text of a slider that the desktop's accessibility bus carries to a
// screen reader today (its value travels as a number only).
void DescribeValueAsItMoves(QSlider* trackbar);

}  // namespace platform::framework
