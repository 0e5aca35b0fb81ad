// Accessible interfaces of the framework's radio buttons and trackbars, and announcements.
#include "platform/framework/accessibility.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QApplication>
#include <QLineEdit>
#include <QSlider>
#include <QTimer>

#include <algorithm>

#include "platform/framework/controls.h"
#include "platform/framework/dialog_window.h"
#include "platform/framework/window_record.h"

namespace platform::framework {
namespace {

// An automatic radio button: the role and the checked state a screen reader announces
// ("radio button, checked"), and a press action that clicks it.
class RadioButtonAccessible : public QAccessibleWidget {
public:
    explicit RadioButtonAccessible(RadioButton* button) : QAccessibleWidget(button, QAccessible::RadioButton) {}

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = button()->isChecked();
        return s;
    }

    QStringList actionNames() const override
    {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& actionName) override
    {
        if (actionName == pressAction())
            button()->click();
        else
            QAccessibleWidget::doAction(actionName);
    }

private:
    RadioButton* button() const { return static_cast<RadioButton*>(widget()); }
};

// A trackbar: a slider whose value, range and value text are its dialog's.
class TrackbarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit TrackbarAccessible(TrackBar* bar) : QAccessibleWidget(bar, QAccessible::Slider) {}

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return TrackbarValueAt(bar(), bar()->sliderPosition()).text;
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return TrackbarValueAt(bar(), bar()->sliderPosition()).number; }
    void setCurrentValue(const QVariant& value) override
    {
        // The position whose value is nearest, as if the user had moved it there.
        int best = bar()->sliderPosition();
        double distance = -1;
        for (int p = bar()->minimum(); p <= bar()->maximum(); ++p) {
            const double d = std::abs(TrackbarValueAt(bar(), p).number - value.toDouble());
            if (distance < 0 || d < distance) {
                distance = d;
                best = p;
            }
        }
        bar()->setSliderPosition(best);
    }
    QVariant maximumValue() const override { return std::max(EndValue(bar()->minimum()), EndValue(bar()->maximum())); }
    QVariant minimumValue() const override { return std::min(EndValue(bar()->minimum()), EndValue(bar()->maximum())); }
    QVariant minimumStepSize() const override
    {
        return std::abs(EndValue(bar()->minimum() + bar()->singleStep()) - EndValue(bar()->minimum()));
    }

private:
    TrackBar* bar() const { return static_cast<TrackBar*>(widget()); }
    double EndValue(int pos) const { return TrackbarValueAt(bar(), pos).number; }
};

// A window's announcements: a status bar without size or focus, so that it neither shows
// nor takes a key or a click, holding the one notification that carries the last text.
class AnnouncementNote : public QWidget {
public:
    explicit AnnouncementNote(QWidget* bar) : QWidget(bar)
    {
        setFocusPolicy(Qt::NoFocus);
        setGeometry(0, 0, 0, 0);
    }
};

class AnnouncementBar : public QWidget {
public:
    explicit AnnouncementBar(QWidget* window) : QWidget(window), note(new AnnouncementNote(this))
    {
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(0, 0, 0, 0);
        note->hide();  // until it has a text
    }
    AnnouncementNote* note;
};

QAccessibleInterface* Factory(const QString& /*className*/, QObject* object)
{
    if (auto* radio = dynamic_cast<RadioButton*>(object))
        return new RadioButtonAccessible(radio);
    if (auto* bar = dynamic_cast<TrackBar*>(object))
        return new TrackbarAccessible(bar);
    // A dialog is a window over its owner; the one without an owner is the application's
    // own window (a frame), as the window manager sees it too.
    if (auto* top = dynamic_cast<DialogWindow*>(object); top && !top->parentWidget())
        return new QAccessibleWidget(top, QAccessible::Window);
    if (auto* bar = dynamic_cast<AnnouncementBar*>(object))
        return new QAccessibleWidget(bar, QAccessible::StatusBar);
    if (auto* note = dynamic_cast<AnnouncementNote*>(object))
        return new QAccessibleWidget(note, QAccessible::Notification);
    return nullptr;
}

// Set on an edit box while its announcement waits for the end of the command.
constexpr const char* kAnnouncementDue = "afxAnnouncementDue";

}  // namespace

void InstallAccessibility()
{
    static bool installed = false;
    if (!installed) {
        QAccessible::installFactory(&Factory);
        installed = true;
    }
}

TrackbarValue TrackbarValueAt(const QWidget* trackbar, int pos)
{
    HWND__* h = RecordFromWidget(trackbar);
    AFX_VALUETEXT value{h, pos, static_cast<double>(pos), CString()};
    if (h && IsLiveWindow(h->parent) &&
        Send(h->parent, AFX_WM_GETVALUETEXT, static_cast<WPARAM>(h->id), reinterpret_cast<LPARAM>(&value)))
        return {value.dValue, QString::fromStdString(value.strText.str()), true};
    return {static_cast<double>(pos), QString::number(pos), false};
}

void DescribeValueAsItMoves(QSlider* trackbar)
{
    QObject::connect(trackbar, &QAbstractSlider::valueChanged, trackbar, [trackbar](int pos) {
        const TrackbarValue value = TrackbarValueAt(trackbar, pos);
        trackbar->setAccessibleDescription(value.told ? value.text : QString());
        if (value.told && trackbar->hasFocus())
            Announce(trackbar, value.text);
    });
}

void Announce(QWidget* widget, const QString& text)
{
    if (!widget || text.isEmpty())
        return;
    QWidget* window = widget->window();
    AnnouncementBar* bar = nullptr;
    for (QObject* child : window->children())
        if ((bar = dynamic_cast<AnnouncementBar*>(child)))
            break;
    if (!bar) {
        bar = new AnnouncementBar(window);
        bar->show();
    }
    // Shown again, the notification is new to a reader, also with the same text.
    bar->note->hide();
    bar->note->setAccessibleName(text);
    bar->note->show();
}

void AnnounceChangeAwayFromFocus(QLineEdit* edit)
{
    if (!edit->isVisible() || edit->property(kAnnouncementDue).toBool())
        return;
    edit->setProperty(kAnnouncementDue, true);
    QTimer::singleShot(0, edit, [edit] {
        edit->setProperty(kAnnouncementDue, false);
        QWidget* window = edit->window();
        QWidget* focus = window->focusWidget();
        QWidget* modal = QApplication::activeModalWidget();
        // A box over the window speaks for itself; a change made under it is told once
        // the command ends with the focus back in this window.
        if (!edit->isVisible() || !focus || focus == edit || (modal && modal != window))
            return;
        const QString name = edit->accessibleName();
        Announce(edit, name.isEmpty() ? edit->text() : name + QLatin1Char(' ') + edit->text());
    });
}

}  // namespace platform::framework
