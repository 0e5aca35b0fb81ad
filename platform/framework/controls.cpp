// The controls of dialogs: creation from template entries, their messages and texts.
#include "platform/framework/controls.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/framework/resources_lookup.h"

namespace afx {

qsizetype CharacterCount(const QString& s)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < s.size(); ++i)
        if (!s[i].isLowSurrogate())
            ++n;
    return n;
}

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
        if (start > 0 && input[start].isLowSurrogate() && input[start - 1].isHighSurrogate())
            --start;
        --excess;
    }
    if (excess > 0)
        return Invalid;
    input.remove(start, end - start);
    pos = start;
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
    limiter->suspended = true;
    setText(text);
    limiter->suspended = false;
}

MultiLineEdit::MultiLineEdit(QWidget* parent) : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setTabChangesFocus(true);
}

TrackBar::TrackBar(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent)
{
    // The minimum at the top of a vertical trackbar, at the left of a horizontal one.
    setInvertedAppearance(orientation == Qt::Vertical);
    setInvertedControls(false);
    setTracking(true);
    SetRange(0, 100);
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

void TrackBar::SetRange(int minimum, int maximum)
{
    setRange(minimum, std::max(minimum, maximum));
    setSingleStep(1);
    setPageStep(std::max(1, (this->maximum() - this->minimum()) / 5));
    UpdateTicks();
}

void TrackBar::UpdateTicks()
{
    const int span = std::max(1, maximum() - minimum());
    setTickInterval(autoTicks ? std::max(1, ticFrequency) : span);
}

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
    if (!e->isAutoRepeat() && notify)
        notify(SB_ENDSCROLL, 0);
}

void TrackBar::wheelEvent(QWheelEvent* e)
{
    const QPoint delta = e->angleDelta();
    m_wheelRemainder += delta.y() != 0 ? delta.y() : delta.x();
    bool moved = false;
    while (m_wheelRemainder >= 120) {
        m_wheelRemainder -= 120;
        triggerAction(SliderSingleStepSub);
        moved = true;
    }
    while (m_wheelRemainder <= -120) {
        m_wheelRemainder += 120;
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
        m_mouseMovement = true;
}

void TrackBar::mouseReleaseEvent(QMouseEvent* e)
{
    const bool dragging = isSliderDown();
    QSlider::mouseReleaseEvent(e);
    if (e->button() != Qt::LeftButton || !m_mouseMovement)
        return;
    m_mouseMovement = false;
    if (!notify)
        return;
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
            ++i;
            if (i < text.size() && text[i] != QLatin1Char('&'))
                out += text[i];
            continue;
        }
        out += text[i];
    }
    return out;
}

namespace {

// The text of a static control or group box as the program gave it, marks included.
constexpr const char* kRawText = "afxRawText";

bool Is(const char* className, const char* name) { return className && std::strcmp(className, name) == 0; }

WindowKind KindOf(const DialogControlResource& res)
{
    if (Is(res.className, WC_BUTTON)) {
        switch (res.style & BS_TYPEMASK) {
        case BS_GROUPBOX:
            return WindowKind::GroupBox;
        case BS_AUTORADIOBUTTON:
            return WindowKind::RadioButton;
        default:
            return WindowKind::PushButton;
        }
    }
    if (Is(res.className, WC_EDIT))
        return (res.style & ES_MULTILINE) ? WindowKind::MultiLineEdit : WindowKind::Edit;
    if (Is(res.className, TRACKBAR_CLASS))
        return WindowKind::Trackbar;
    if ((res.style & SS_TYPEMASK) == SS_ICON)
        return WindowKind::StaticIcon;
    return WindowKind::Static;
}

Qt::FocusPolicy FocusFor(const DialogControlResource& res, Qt::FocusPolicy withoutTabStop)
{
    return (res.style & WS_TABSTOP) ? Qt::StrongFocus : withoutTabStop;
}

// The trackbar's scroll message to its dialog.
void NotifyScroll(TrackBar* bar, UINT code, int pos)
{
    HWND__* h = RecordFromWidget(bar);
    if (!h || !IsLiveWindow(h->parent))
        return;
    const UINT message = bar->orientation() == Qt::Vertical ? WM_VSCROLL : 0x0114u;  // WM_HSCROLL
    const WORD carried = (code == SB_THUMBTRACK || code == SB_THUMBPOSITION) ? static_cast<WORD>(pos) : 0;
    Send(h->parent, message, MAKEWPARAM(static_cast<WORD>(code), carried), reinterpret_cast<LPARAM>(h));
}

// A click of a button: automatic radio buttons clear the others of their group (the
// controls from the last WS_GROUP up to the next one), then the dialog hears BN_CLICKED.
void Clicked(QAbstractButton* button)
{
    HWND__* h = RecordFromWidget(button);
    if (!h || !IsLiveWindow(h->parent))
        return;
    HWND__* dialog = h->parent;
    if (h->kind == WindowKind::RadioButton && (h->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON) {
        const auto& all = dialog->children;
        const auto self = std::find(all.begin(), all.end(), h);
        if (self != all.end()) {
            auto first = self;
            while (first != all.begin() && !((*first)->style & WS_GROUP))
                --first;
            auto last = self + 1;
            while (last != all.end() && !((*last)->style & WS_GROUP))
                ++last;
            for (auto it = first; it != last; ++it) {
                HWND__* other = *it;
                if (other != h && other->kind == WindowKind::RadioButton &&
                    (other->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON && other->widget)
                    static_cast<QAbstractButton*>(other->widget.data())->setChecked(false);
            }
        }
    }
    Send(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(h->id), BN_CLICKED), reinterpret_cast<LPARAM>(h));
}

}  // namespace

HWND__* CreateControl(HWND__* dialog, const DialogControlResource& res, QWidget* parent, const QRect& rect)
{
    const WindowKind kind = KindOf(res);
    const QString text = QString::fromUtf8(res.text ? res.text : "");
    QWidget* w = nullptr;
    switch (kind) {
    case WindowKind::PushButton: {
        auto* b = new QPushButton(text, parent);
        b->setAutoDefault(false);
        b->setDefault((res.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
        b->setFocusPolicy(FocusFor(res, Qt::ClickFocus));
        QObject::connect(b, &QAbstractButton::clicked, b, [b] { Clicked(b); });
        b->setAccessibleName(StripMnemonic(text));
        w = b;
        break;
    }
    case WindowKind::RadioButton: {
        auto* b = new RadioButton(text, parent);
        b->setAutoExclusive(false);
        b->setFocusPolicy(FocusFor(res, Qt::NoFocus));
        QObject::connect(b, &QAbstractButton::clicked, b, [b] { Clicked(b); });
        b->setAccessibleName(StripMnemonic(text));
        w = b;
        break;
    }
    case WindowKind::GroupBox: {
        auto* g = new QGroupBox(StripMnemonic(text), parent);
        g->setAttribute(Qt::WA_TransparentForMouseEvents);
        g->setFocusPolicy(Qt::NoFocus);
        g->setAccessibleName(StripMnemonic(text));
        g->setProperty(kRawText, text);
        w = g;
        break;
    }
    case WindowKind::Static: {
        auto* l = new QLabel(parent);
        l->setTextFormat(Qt::PlainText);
        l->setWordWrap(true);
        Qt::Alignment align = Qt::AlignTop;
        switch (res.style & SS_TYPEMASK) {
        case SS_RIGHT:
            align |= Qt::AlignRight;
            break;
        case SS_CENTER:
            align |= Qt::AlignHCenter;
            break;
        default:
            align |= Qt::AlignLeft;
            break;
        }
        l->setAlignment(align);
        // Shown without its mnemonic marks until LinkControls gives it a buddy.
        l->setText((res.style & SS_NOPREFIX) ? text : StripMnemonic(text));
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        l->setAccessibleName((res.style & SS_NOPREFIX) ? text : StripMnemonic(text));
        l->setProperty(kRawText, text);
        w = l;
        break;
    }
    case WindowKind::StaticIcon: {
        auto* l = new QLabel(parent);
        l->setAlignment((res.style & SS_CENTERIMAGE) ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignTop));
        if (text.startsWith(QLatin1Char('#'))) {
            if (HICON icon = LoadIconResource(text.mid(1).toUInt()))
                l->setPixmap(icon->pixmap.scaled(32, 32));
        }
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        w = l;
        break;
    }
    case WindowKind::Edit: {
        auto* e = new EditBox(parent);
        e->setFrame((res.style & WS_BORDER) || (res.exStyle & WS_EX_STATICEDGE));
        e->setReadOnly(res.style & ES_READONLY);
        e->SetProgramText(text);
        e->setFocusPolicy(FocusFor(res, Qt::ClickFocus));
        w = e;
        break;
    }
    case WindowKind::MultiLineEdit: {
        auto* e = new MultiLineEdit(parent);
        e->setReadOnly(res.style & ES_READONLY);
        if (res.style & WS_BORDER) {
            e->setFrameStyle(QFrame::Box | QFrame::Plain);
            e->setLineWidth(1);
        } else if (res.exStyle & WS_EX_STATICEDGE) {
            e->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
            e->setLineWidth(1);
        } else {
            e->setFrameStyle(QFrame::NoFrame);
        }
        e->setVerticalScrollBarPolicy((res.style & WS_VSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        e->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        e->setPlainText(text);
        e->setFocusPolicy(FocusFor(res, Qt::ClickFocus));
        w = e;
        break;
    }
    case WindowKind::Trackbar: {
        auto* t = new TrackBar((res.style & TBS_VERT) ? Qt::Vertical : Qt::Horizontal, parent);
        t->autoTicks = (res.style & TBS_AUTOTICKS) != 0;
        t->noTicks = (res.style & 0x0010) != 0;  // TBS_NOTICKS
        if (t->noTicks)
            t->setTickPosition(QSlider::NoTicks);
        else if (res.style & TBS_BOTH)
            t->setTickPosition(QSlider::TicksBothSides);
        else
            t->setTickPosition((res.style & 0x0004) ? QSlider::TicksAbove : QSlider::TicksBelow);  // TBS_TOP/LEFT
        t->UpdateTicks();
        t->setFocusPolicy(FocusFor(res, Qt::ClickFocus));
        t->notify = [t](UINT code, int pos) { NotifyScroll(t, code, pos); };
        w = t;
        break;
    }
    case WindowKind::Dialog:
        break;
    }

    w->setGeometry(rect);
    if (res.style & WS_DISABLED)
        w->setEnabled(false);
    HWND__* h = CreateRecord(kind, w);
    h->parent = dialog;
    h->id = res.id;
    h->style = res.style;
    h->exStyle = res.exStyle;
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
        if (c->kind != WindowKind::Edit && c->kind != WindowKind::MultiLineEdit && c->kind != WindowKind::Trackbar)
            continue;
        const QRect r = rectOf(c);
        HWND__* label = nullptr;
        // A static text on the control's left, on the same row, names it.
        for (HWND__* s : all) {
            if (s->kind != WindowKind::Static)
                continue;
            const QRect sr = rectOf(s);
            if (sr.right() <= r.left() + 2 && sr.bottom() >= r.top() && sr.top() <= r.bottom()) {
                if (!label || sr.right() > rectOf(label).right())
                    label = s;
            }
        }
        // Else the static text just before it in the template.
        if (!label && i > 0 && all[i - 1]->kind == WindowKind::Static)
            label = all[i - 1];
        // Else the smallest group box around it.
        HWND__* group = nullptr;
        if (!label) {
            for (HWND__* g : all) {
                if (g->kind != WindowKind::GroupBox || !rectOf(g).contains(r))
                    continue;
                if (!group || rectOf(group).width() * rectOf(group).height() > rectOf(g).width() * rectOf(g).height())
                    group = g;
            }
        }
        HWND__* namer = label ? label : group;
        if (!namer || !namer->widget || !c->widget)
            continue;
        c->widget->setAccessibleName(namer->widget->accessibleName());
        if (label && !(label->style & SS_NOPREFIX)) {
            auto* l = static_cast<QLabel*>(label->widget.data());
            l->setBuddy(c->widget);
            l->setText(l->property(kRawText).toString());
        }
    }
    // Group boxes are drawn under the controls they frame and let the mouse through.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if ((*it)->kind == WindowKind::GroupBox && (*it)->widget)
            (*it)->widget->lower();
}

void SetText(HWND__* h, const char* text)
{
    QWidget* w = h->widget;
    if (!w)
        return;
    const QString t = QString::fromUtf8(text);
    switch (h->kind) {
    case WindowKind::Dialog:
        w->setWindowTitle(t);
        break;
    case WindowKind::PushButton:
    case WindowKind::RadioButton:
        static_cast<QAbstractButton*>(w)->setText(t);
        w->setAccessibleName(StripMnemonic(t));
        break;
    case WindowKind::GroupBox:
        static_cast<QGroupBox*>(w)->setTitle(StripMnemonic(t));
        w->setProperty(kRawText, t);
        break;
    case WindowKind::Static: {
        auto* l = static_cast<QLabel*>(w);
        const bool marks = !(h->style & SS_NOPREFIX);
        l->setText(marks && !l->buddy() ? StripMnemonic(t) : t);
        l->setProperty(kRawText, t);
        break;
    }
    case WindowKind::StaticIcon:
        w->setProperty(kRawText, t);
        break;
    case WindowKind::Edit:
        static_cast<EditBox*>(w)->SetProgramText(t);
        break;
    case WindowKind::MultiLineEdit:
        static_cast<MultiLineEdit*>(w)->setPlainText(t);
        break;
    case WindowKind::Trackbar:
        w->setProperty(kRawText, t);
        break;
    }
}

std::string GetText(const HWND__* h)
{
    const QWidget* w = h->widget;
    if (!w)
        return {};
    QString t;
    switch (h->kind) {
    case WindowKind::Dialog:
        t = w->windowTitle();
        break;
    case WindowKind::PushButton:
    case WindowKind::RadioButton:
        t = static_cast<const QAbstractButton*>(w)->text();
        break;
    case WindowKind::Edit:
        t = static_cast<const QLineEdit*>(w)->text();
        break;
    case WindowKind::MultiLineEdit:
        t = static_cast<const QPlainTextEdit*>(w)->toPlainText();
        break;
    default:
        t = w->property(kRawText).toString();
        break;
    }
    return t.toStdString();
}

LRESULT ControlDefault(HWND__* h, UINT message, WPARAM wParam, LPARAM lParam)
{
    QWidget* w = h->widget;
    if (!w)
        return 0;
    switch (h->kind) {
    case WindowKind::PushButton:
    case WindowKind::RadioButton: {
        auto* b = static_cast<QAbstractButton*>(w);
        if (message == BM_GETCHECK)
            return (b->isCheckable() && b->isChecked()) ? BST_CHECKED : BST_UNCHECKED;
        if (message == BM_SETCHECK && b->isCheckable()) {
            b->setChecked(wParam == static_cast<WPARAM>(BST_CHECKED));
            return 0;
        }
        return 0;
    }
    case WindowKind::Edit: {
        auto* e = static_cast<EditBox*>(w);
        switch (message) {
        case EM_LIMITTEXT:
            e->limiter->limit = wParam == 0 ? 0x7FFFFFFE : static_cast<qsizetype>(wParam);
            return 0;
        case EM_GETLIMITTEXT:
            return static_cast<LRESULT>(e->limiter->limit);
        case EM_SETSEL: {
            const int len = static_cast<int>(e->text().size());
            int start = static_cast<int>(static_cast<LPARAM>(wParam));
            int end = static_cast<int>(lParam);
            if (start < 0) {
                e->deselect();
                return 0;
            }
            if (end < 0 || end > len)
                end = len;
            start = std::min(start, len);
            if (start <= end)
                e->setSelection(start, end - start);
            else
                e->setSelection(start, -(start - end));
            return 0;
        }
        default:
            return 0;
        }
    }
    case WindowKind::MultiLineEdit: {
        auto* e = static_cast<MultiLineEdit*>(w);
        switch (message) {
        case EM_LIMITTEXT:
            e->limit = wParam == 0 ? 0x7FFFFFFE : static_cast<qsizetype>(wParam);
            return 0;
        case EM_GETLIMITTEXT:
            return static_cast<LRESULT>(e->limit);
        case EM_SETSEL: {
            QTextCursor cursor = e->textCursor();
            const int len = static_cast<int>(e->document()->characterCount()) - 1;
            int start = static_cast<int>(static_cast<LPARAM>(wParam));
            int end = static_cast<int>(lParam);
            if (start < 0) {
                cursor.clearSelection();
            } else {
                if (end < 0 || end > len)
                    end = len;
                cursor.setPosition(std::min(start, len));
                cursor.setPosition(end, QTextCursor::KeepAnchor);
            }
            e->setTextCursor(cursor);
            return 0;
        }
        default:
            return 0;
        }
    }
    case WindowKind::Trackbar: {
        auto* t = static_cast<TrackBar*>(w);
        switch (message) {
        case TBM_GETPOS:
            return t->sliderPosition();
        case TBM_GETRANGEMIN:
            return t->minimum();
        case TBM_GETRANGEMAX:
            return t->maximum();
        case TBM_SETPOS:
            t->setValue(static_cast<int>(lParam));
            return 0;
        case TBM_SETRANGEMIN:
            t->SetRange(static_cast<int>(lParam), std::max(t->maximum(), static_cast<int>(lParam)));
            return 0;
        case TBM_SETRANGEMAX:
            t->SetRange(std::min(t->minimum(), static_cast<int>(lParam)), static_cast<int>(lParam));
            return 0;
        case TBM_SETTICFREQ:
            t->ticFrequency = static_cast<int>(wParam);
            t->UpdateTicks();
            return 0;
        case TBM_GETNUMTICS:
            return t->TickCount();
        default:
            return 0;
        }
    }
    default:
        return 0;
    }
}

}  // namespace afx
