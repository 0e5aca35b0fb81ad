// The controls of dialogs: their widgets with Windows behaviour, their creation and linking.
#include "platform/framework/controls.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QStyleOptionSlider>
#include <QTextBlock>
#include <QTextCursor>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/framework/accessibility.h"
#include "platform/framework/control_kinds.h"

namespace platform::framework {

// A character outside the basic plane takes two units in a QString, and skipping the low one
// counts the pair once: a letter followed by such a pair has size() 3 and counts 2.
qsizetype CharacterCount(const QString& s)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < s.size(); ++i)
        if (!s[i].isLowSurrogate())
            ++n;
    return n;
}

// The text may grow to the limit or stay as long as it already was, whichever is more. The excess
// is cut backwards from the cursor: with limit 5 and "abcd" in the box, pasting "XYZ" after "ab"
// gives "abXYZcd", 7 characters, so "YZ" goes and "abXcd" stays, with the cursor at 3.
QValidator::State LimitValidator::validate(QString& input, int& pos) const
{
    if (suspended)
        return Acceptable;
    const qsizetype allowed = std::max(limit, currentLength);
    qsizetype excess = CharacterCount(input) - allowed;
    if (excess <= 0)
        return Acceptable;
    // Cut the excess from what was just inserted, which ends at the cursor.
    int start = std::clamp(pos, 0, static_cast<int>(input.size()));
    const int end = start;
    while (excess > 0 && start > 0) {
        --start;
        // A surrogate pair is removed whole and counts as one character, since half a pair is not
        // valid text.
        if (start > 0 && input[start].isLowSurrogate() && input[start - 1].isHighSurrogate())
            --start;
        --excess;
    }
    // There was too little text before the cursor to take up the excess, so the whole change is
    // refused.
    if (excess > 0)
        return Invalid;
    input.remove(start, end - start);
    pos = start;
    // A cut that leaves just the old text means nothing was gained, so the edit is refused instead
    // of counting as a change.
    return input == currentText ? Invalid : Acceptable;
}

EditBox::EditBox(QWidget* parent) : QLineEdit(parent), limiter(new LimitValidator(this))
{
    setValidator(limiter);
    connect(this, &QLineEdit::textChanged, this, [this](const QString& t) {
        limiter->currentText = t;
        limiter->currentLength = CharacterCount(t);
    });
}

void EditBox::SetProgramText(const QString& text)
{
    const bool changed = text != this->text();
    // The validator sees program text too, and without this flag it would cut it to the limit.
    limiter->suspended = true;
    setText(text);
    limiter->suspended = false;
    if (changed)
        AnnounceChangeAwayFromFocus(this);
}

MultiLineEdit::MultiLineEdit(QWidget* parent) : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setTabChangesFocus(true);
    // The text area of a Windows edit box: from its top edge, so the box holds as many
    // lines as its height allows, three pixels in from the left and two from the right,
    // where the space after a wrapped line's last word still lies inside the area.
    document()->setDocumentMargin(0);
    setViewportMargins(3, 0, 2, 0);
}

TrackBar::TrackBar(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent)
{
    // The minimum at the top of a vertical trackbar, at the left of a horizontal one.
    setInvertedAppearance(orientation == Qt::Vertical);
    setInvertedControls(false);
    setTracking(true);
    SetRange(0, 100);
    // Keys, wheel and mouse all reach notify through this signal. When it comes, sliderPosition()
    // is already the new position while value() is still the old one, so the drag code carries
    // sliderPosition().
    connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) {
        if (!notify)
            return;
        switch (action) {
        case SliderSingleStepAdd:
            notify(SB_LINEDOWN, 0);
            break;
        case SliderSingleStepSub:
            notify(SB_LINEUP, 0);
            break;
        case SliderPageStepAdd:
            notify(SB_PAGEDOWN, 0);
            break;
        case SliderPageStepSub:
            notify(SB_PAGEUP, 0);
            break;
        case SliderToMinimum:
            notify(SB_TOP, 0);
            break;
        case SliderToMaximum:
            notify(SB_BOTTOM, 0);
            break;
        case SliderMove:
            notify(SB_THUMBTRACK, sliderPosition());
            break;
        default:
            break;
        }
    });
}

// A maximum below the minimum is raised to it, which leaves a range of one value. The page step is
// a fifth of the span but at least 1: 0 to 100 gives 20, 0 to 3 gives 1.
void TrackBar::SetRange(int minimum, int maximum)
{
    setRange(minimum, std::max(minimum, maximum));
    setSingleStep(1);
    setPageStep(std::max(1, (this->maximum() - this->minimum()) / 5));
    UpdateTicks();
}

// To be called after a change of autoTicks or ticFrequency, from which the interval is worked out.
// Without autoTicks it is the whole span, so just the ends are marked.
void TrackBar::UpdateTicks()
{
    const int span = std::max(1, maximum() - minimum());
    setTickInterval(autoTicks ? std::max(1, ticFrequency) : span);
}

// Counts the two ends (one if they coincide) and the ticks strictly between them: 0 to 100 at
// frequency 25 adds 25, 50 and 75, giving 5. The long long lets t step past a maximum near the top
// of int.
UINT TrackBar::TickCount() const
{
    if (noTicks)
        return 0;
    UINT n = maximum() > minimum() ? 2 : 1;
    if (autoTicks && ticFrequency > 0)
        for (long long t = static_cast<long long>(minimum()) + ticFrequency; t < maximum(); t += ticFrequency)
            ++n;
    return n;
}

QRect TrackBar::ThumbRect() const
{
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    return style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
}

namespace {
bool IsMovementKey(int key)
{
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        return false;
    }
}
}  // namespace

// QSlider's own key handling is bypassed, so the direction does not depend on the inverted
// appearance of a vertical trackbar. An auto-repeated press is one more step.
void TrackBar::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Up:
    case Qt::Key_Left:
        triggerAction(SliderSingleStepSub);
        break;
    case Qt::Key_Down:
    case Qt::Key_Right:
        triggerAction(SliderSingleStepAdd);
        break;
    case Qt::Key_PageUp:
        triggerAction(SliderPageStepSub);
        break;
    case Qt::Key_PageDown:
        triggerAction(SliderPageStepAdd);
        break;
    case Qt::Key_Home:
        triggerAction(SliderToMinimum);
        break;
    case Qt::Key_End:
        triggerAction(SliderToMaximum);
        break;
    default:
        QWidget::keyPressEvent(e);
        return;
    }
    e->accept();
}

void TrackBar::keyReleaseEvent(QKeyEvent* e)
{
    if (!IsMovementKey(e->key())) {
        QWidget::keyReleaseEvent(e);
        return;
    }
    e->accept();
    // Releases that belong to auto-repeat are passed over, so a held key ends its movement once,
    // when it is let go.
    if (!e->isAutoRepeat() && notify)
        notify(SB_ENDSCROLL, 0);
}

// One notch is 120. Smaller turns add up in wheelRemainder_: three events of 40 make one step, and
// one event of 300 makes two and keeps 60. SB_ENDSCROLL follows once for an event that moved,
// however many steps it made.
void TrackBar::wheelEvent(QWheelEvent* e)
{
    const QPoint delta = e->angleDelta();
    wheelRemainder_ += delta.y() != 0 ? delta.y() : delta.x();
    bool moved = false;
    while (wheelRemainder_ >= 120) {
        wheelRemainder_ -= 120;
        triggerAction(SliderSingleStepSub);
        moved = true;
    }
    while (wheelRemainder_ <= -120) {
        wheelRemainder_ += 120;
        triggerAction(SliderSingleStepAdd);
        moved = true;
    }
    if (moved && notify)
        notify(SB_ENDSCROLL, 0);
    e->accept();
}

void TrackBar::mousePressEvent(QMouseEvent* e)
{
    QSlider::mousePressEvent(e);
    if (e->button() == Qt::LeftButton)
        mouseMovement_ = true;
}

void TrackBar::mouseReleaseEvent(QMouseEvent* e)
{
    // Read first, because QSlider's release handler clears it.
    const bool dragging = isSliderDown();
    QSlider::mouseReleaseEvent(e);
    if (e->button() != Qt::LeftButton || !mouseMovement_)
        return;
    mouseMovement_ = false;
    if (!notify)
        return;
    // A drag reports its final position before the end of the movement; a press that did not take
    // the thumb gets just SB_ENDSCROLL.
    if (dragging)
        notify(SB_THUMBPOSITION, sliderPosition());
    notify(SB_ENDSCROLL, 0);
}

QString StripMnemonic(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&'))
                out += QLatin1Char('&');
            // Steps onto the character after the mark. The second & of a pair was written above
            // and is not written again; a lone & at the end of the text is dropped.
            ++i;
            if (i < text.size() && text[i] != QLatin1Char('&'))
                out += text[i];
            continue;
        }
        out += text[i];
    }
    return out;
}

HWND__* CreateControl(HWND__* dialog, const DialogControlResource& res, QWidget* parent, const QRect& rect)
{
    const ControlKind& descriptor = DescriptorFor(res);
    QWidget* w = descriptor.make(res, QString::fromUtf8(res.text ? res.text : ""), parent);
    w->setGeometry(rect);
    if (res.style & WS_DISABLED)
        w->setEnabled(false);
    HWND__* h = CreateRecord(descriptor.kind, w);
    h->parent = dialog;
    h->id = res.id;
    h->style = res.style;
    h->exStyle = res.exStyle;
    // A scroll area receives its mouse and paint events on the viewport, so that widget has to
    // lead to the same record.
    if (auto* scroller = qobject_cast<QAbstractScrollArea*>(w))
        RegisterWidget(h, scroller->viewport());
    w->show();
    return h;
}

void LinkControls(HWND__* dialog)
{
    const auto& all = dialog->children;
    auto rectOf = [](const HWND__* h) { return h->widget ? h->widget->geometry() : QRect(); };
    for (std::size_t i = 0; i < all.size(); ++i) {
        HWND__* c = all[i];
        if (!DescriptorOf(c->kind).namedByLabel)
            continue;
        const QRect r = rectOf(c);
        HWND__* label = nullptr;
        // A static text on the control's left, on the same row, names it.
        for (HWND__* s : all) {
            if (DescriptorOf(s->kind).role != DialogRole::Label)
                continue;
            const QRect sr = rectOf(s);
            // right() is the last pixel column inside, so a label may reach three columns into the
            // control: one at x 10, 50 wide, ends at 59 and fits a control from x 57 on. One
            // shared pixel row is enough, and the rightmost of several labels wins.
            if (sr.right() <= r.left() + 2 && sr.bottom() >= r.top() && sr.top() <= r.bottom()) {
                if (!label || sr.right() > rectOf(label).right())
                    label = s;
            }
        }
        // Else the static text just before it in the template.
        if (!label && i > 0 && DescriptorOf(all[i - 1]->kind).role == DialogRole::Label)
            label = all[i - 1];
        // Else the smallest group box around it.
        HWND__* group = nullptr;
        if (!label) {
            for (HWND__* g : all) {
                if (DescriptorOf(g->kind).role != DialogRole::Frame || !rectOf(g).contains(r))
                    continue;
                // Of nested boxes that hold the whole control, the one with the least area wins.
                if (!group || rectOf(group).width() * rectOf(group).height() > rectOf(g).width() * rectOf(g).height())
                    group = g;
            }
        }
        HWND__* namer = label ? label : group;
        if (!namer || !namer->widget || !c->widget)
            continue;
        c->widget->setAccessibleName(namer->widget->accessibleName());
        // A QLabel reads & as a mnemonic only while it has a buddy, so the text is set again after
        // the buddy. A group box just lends its name.
        if (label && !(label->style & SS_NOPREFIX)) {
            auto* l = static_cast<QLabel*>(label->widget.data());
            l->setBuddy(c->widget);
            l->setText(QString::fromStdString(GetText(label)));
        }
    }
    // Group boxes are drawn under the controls they frame and let the mouse through.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (DescriptorOf((*it)->kind).role == DialogRole::Frame && (*it)->widget)
            (*it)->widget->lower();
}

}  // namespace platform::framework
