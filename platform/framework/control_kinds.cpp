// The table of window kinds: per kind, its widget, text and default processing.
#include "platform/framework/control_kinds.h"

#include <QGroupBox>
#include <QTextCursor>

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/framework/accessibility.h"
#include "platform/framework/control_style.h"
#include "platform/framework/controls.h"
#include "platform/framework/resources_lookup.h"

namespace platform::framework {
namespace {

// The text of a static control, group box, icon or trackbar as the program gave it,
// marks included.
constexpr const char* kRawText = "afxRawText";

// An entry with a null className is of no class, so it falls through the named kinds to the icon
// and static text rows.
bool IsClass(const DialogControlResource& res, const char* name)
{
    return res.className && std::strcmp(res.className, name) == 0;
}

// WS_TABSTOP gives focus by Tab and by click. Without it the caller chooses: ClickFocus still lets
// the mouse give focus, NoFocus does not.
Qt::FocusPolicy FocusFor(const DialogControlResource& res, Qt::FocusPolicy withoutTabStop)
{
    return (res.style & WS_TABSTOP) ? Qt::StrongFocus : withoutTabStop;
}

// Gives each row of the table a plain function pointer that makes its wrapper class.
template <class Wrapper>
std::unique_ptr<CWnd> MakeView()
{
    return std::make_unique<Wrapper>();
}

LRESULT NoDefault(HWND__* /*h*/, UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/) { return 0; }

// For icons and trackbars this is all that setting the text does: nothing on the screen changes,
// and an icon keeps its picture.
void SetRawText(HWND__* h, const QString& text) { h->widget->setProperty(kRawText, text); }
QString GetRawText(const HWND__* h) { return h->widget->property(kRawText).toString(); }

// The trackbar's scroll message to its dialog.
void NotifyScroll(TrackBar* bar, UINT code, int pos)
{
    HWND__* h = RecordFromWidget(bar);
    // A bar without a record, or one whose dialog is no longer live, notifies nobody.
    if (!h || !IsLiveWindow(h->parent))
        return;
    const UINT message = bar->orientation() == Qt::Vertical ? WM_VSCROLL : WM_HSCROLL;
    // The position travels in the high word, cut to 16 bits: 70000 arrives as 4464. TBM_GETPOS
    // gives the full value. The other codes carry 0.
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
    auto isAutoRadio = [](const HWND__* c) {
        return c->kind == WindowKind::RadioButton && (c->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON;
    };
    if (isAutoRadio(h)) {
        const auto& all = dialog->children;
        const auto self = std::find(all.begin(), all.end(), h);
        if (self != all.end()) {
            // The walk back may stop at the clicked button itself if it has WS_GROUP; the walk
            // forward starts after it. With A (WS_GROUP), B, C, D (WS_GROUP) and C clicked, first
            // is A and last is D, so A and B are cleared.
            auto first = self;
            while (first != all.begin() && !((*first)->style & WS_GROUP))
                --first;
            auto last = self + 1;
            while (last != all.end() && !((*last)->style & WS_GROUP))
                ++last;
            // setChecked emits no clicked signal, so the cleared buttons send the dialog no
            // BN_CLICKED of their own. The kind test also makes the cast below valid.
            for (auto it = first; it != last; ++it)
                if (*it != h && isAutoRadio(*it) && (*it)->widget)
                    static_cast<QAbstractButton*>((*it)->widget.data())->setChecked(false);
        }
    }
    // Sent after the group is cleared, so a handler that reads the other buttons' checks finds
    // them already updated.
    Send(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(h->id), BN_CLICKED), reinterpret_cast<LPARAM>(h));
}

// EM_SETSEL's range: start -1 removes the selection; an end before 0 or beyond the
// text is the text's end.
struct Selection {
    bool none;
    int start;
    int end;
};
// With a text of length 5: 0 and -1 give 0 to 5, 2 and 9 give 2 to 5, and 9 and 3 give 5 to 3. An
// end before the start is kept in that order, for the callers to select backwards.
Selection SelectionOf(WPARAM wParam, LPARAM lParam, int length)
{
    const int start = static_cast<int>(static_cast<LPARAM>(wParam));
    int end = static_cast<int>(lParam);
    if (start < 0)
        return {true, 0, 0};
    if (end < 0 || end > length)
        end = length;
    return {false, std::min(start, length), end};
}

// ---- Dialog: its windows are BuildDialog's; only text and view here.

void DialogSetText(HWND__* h, const QString& text) { h->widget->setWindowTitle(text); }
QString DialogGetText(const HWND__* h) { return h->widget->windowTitle(); }

// ---- Push buttons and automatic radio buttons.

bool IsPushButton(const DialogControlResource& res)
{
    const DWORD type = res.style & BS_TYPEMASK;
    // Any button type without a row of its own counts as a push button.
    return IsClass(res, WC_BUTTON) && type != BS_GROUPBOX && type != BS_AUTORADIOBUTTON;
}

QWidget* MakePushButton(const DialogControlResource& res, const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    // Inside a dialog the toolkit makes push buttons auto-default, which would move the default
    // button with the focus by its own rules.
    b->setAutoDefault(false);
    b->setDefault((res.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
    b->setFocusPolicy(FocusFor(res, Qt::ClickFocus));
    // The button is also the connection's context, so the connection ends with it and the captured
    // pointer is not used afterwards.
    QObject::connect(b, &QAbstractButton::clicked, b, [b] { Clicked(b); });
    b->setAccessibleName(StripMnemonic(text));
    return b;
}

bool IsRadioButton(const DialogControlResource& res)
{
    return IsClass(res, WC_BUTTON) && (res.style & BS_TYPEMASK) == BS_AUTORADIOBUTTON;
}

QWidget* MakeRadioButton(const DialogControlResource& res, const QString& text, QWidget* parent)
{
    // The text only once the object is whole: the toolkit makes (and keeps) a control's
    // accessible interface at its first change, and a half-built one is not yet ours.
    auto* b = new RadioButton(parent);
    b->setText(text);
    // The toolkit would otherwise treat all radio buttons of one parent as a single group,
    // ignoring WS_GROUP, and would refuse to uncheck the checked one, which Clicked and
    // BM_SETCHECK both need.
    b->setAutoExclusive(false);
    // Unlike a push button, a radio button without WS_TABSTOP takes no focus even when clicked.
    b->setFocusPolicy(FocusFor(res, Qt::NoFocus));
    QObject::connect(b, &QAbstractButton::clicked, b, [b] { Clicked(b); });
    b->setAccessibleName(StripMnemonic(text));
    return b;
}

void ButtonSetText(HWND__* h, const QString& text)
{
    // The widget keeps the marks, as the toolkit also reads & as a mnemonic, so ButtonGetText can
    // read the text straight back. Only the accessible name is stripped, and it must be renewed
    // with each new text.
    static_cast<QAbstractButton*>(h->widget.data())->setText(text);
    h->widget->setAccessibleName(StripMnemonic(text));
}

QString ButtonGetText(const HWND__* h) { return static_cast<const QAbstractButton*>(h->widget.data())->text(); }

// Serves push buttons too: they are not checkable, so they read as BST_UNCHECKED and ignore
// BM_SETCHECK. Setting a check changes this button alone and sends the dialog nothing; clearing
// the rest of the group belongs to Clicked.
LRESULT ButtonDefault(HWND__* h, UINT message, WPARAM wParam, LPARAM /*lParam*/)
{
    auto* b = static_cast<QAbstractButton*>(h->widget.data());
    if (message == BM_GETCHECK)
        return (b->isCheckable() && b->isChecked()) ? BST_CHECKED : BST_UNCHECKED;
    if (message == BM_SETCHECK && b->isCheckable())
        b->setChecked(wParam == static_cast<WPARAM>(BST_CHECKED));
    return 0;
}

// ---- Group boxes.

bool IsGroupBox(const DialogControlResource& res)
{
    return IsClass(res, WC_BUTTON) && (res.style & BS_TYPEMASK) == BS_GROUPBOX;
}

QWidget* MakeGroupBox(const DialogControlResource& /*res*/, const QString& text, QWidget* parent)
{
    auto* g = new QGroupBox(StripMnemonic(text), parent);
    // A widget does not own the style set on it, so one shared style can serve many controls.
    g->setStyle(SharedControlStyle());
    // The box covers the area of the controls it surrounds, so it must let clicks through to what
    // lies there.
    g->setAttribute(Qt::WA_TransparentForMouseEvents);
    g->setFocusPolicy(Qt::NoFocus);
    g->setAccessibleName(StripMnemonic(text));
    // The title has lost its marks, so the text as given is kept here for GetRawText. SetRawText
    // needs a window record, and a maker has only the widget.
    g->setProperty(kRawText, text);
    return g;
}

void GroupBoxSetText(HWND__* h, const QString& text)
{
    static_cast<QGroupBox*>(h->widget.data())->setTitle(StripMnemonic(text));
    SetRawText(h, text);
}

// ---- Static texts and icons.

// Asked after the buttons, edit boxes and trackbars: any other entry with SS_ICON.
bool IsStaticIcon(const DialogControlResource& res) { return (res.style & SS_TYPEMASK) == SS_ICON; }

QWidget* MakeStaticIcon(const DialogControlResource& res, const QString& text, QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setAlignment((res.style & SS_CENTERIMAGE) ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignTop));
    // The text gives the icon as # and a resource number: "#128" loads icon 128. With any other
    // text, or a number that finds no icon, the label stays blank.
    if (text.startsWith(QLatin1Char('#'))) {
        if (HICON icon = LoadIconResource(text.mid(1).toUInt()))
            l->setPixmap(icon->pixmap.scaled(32, 32));
    }
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

// Accepts every entry, so its row must stay the last one; a row after it would never be asked.
bool IsStaticText(const DialogControlResource& /*res*/) { return true; }

QWidget* MakeStaticText(const DialogControlResource& res, const QString& text, QWidget* parent)
{
    auto* l = new QLabel(parent);
    // Left to itself, the label would guess the format and could show a text containing tags as
    // rich text.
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
    // Every remaining static type is set to the left.
    default:
        align |= Qt::AlignLeft;
        break;
    }
    l->setAlignment(align);
    // Shown without its mnemonic marks until LinkControls gives it a buddy.
    const QString shown = (res.style & SS_NOPREFIX) ? text : StripMnemonic(text);
    l->setText(shown);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    l->setAccessibleName(shown);
    l->setProperty(kRawText, text);
    return l;
}

void StaticTextSetText(HWND__* h, const QString& text)
{
    auto* l = static_cast<QLabel*>(h->widget.data());
    // A label reads & as a mnemonic only while it has a buddy; without one it would show the
    // character. So "&Name" is shown as "Name" until there is a buddy, and is passed on whole
    // afterwards. With SS_NOPREFIX the text is never stripped.
    const bool marks = !(h->style & SS_NOPREFIX);
    l->setText(marks && !l->buddy() ? StripMnemonic(text) : text);
    SetRawText(h, text);
}

// ---- Edit boxes, single and multiple lines.

bool IsEdit(const DialogControlResource& res) { return IsClass(res, WC_EDIT) && !(res.style & ES_MULTILINE); }

QWidget* MakeEdit(const DialogControlResource& res, const QString& text, QWidget* parent)
{
    auto* e = new EditBox(parent);
    // Either style gives the same frame here, while the multi-line edit draws the two differently.
    e->setFrame((res.style & WS_BORDER) || (res.exStyle & WS_EX_STATICEDGE));
    e->setReadOnly(res.style & ES_READONLY);
    e->SetProgramText(text);
    e->setFocusPolicy(FocusFor(res, Qt::ClickFocus));
    return e;
}

void EditSetText(HWND__* h, const QString& text) { static_cast<EditBox*>(h->widget.data())->SetProgramText(text); }
QString EditGetText(const HWND__* h) { return static_cast<const QLineEdit*>(h->widget.data())->text(); }

LRESULT EditDefault(HWND__* h, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* e = static_cast<EditBox*>(h->widget.data());
    switch (message) {
    case EM_LIMITTEXT:
        // A limit of 0 means the largest one, 0x7FFFFFFE. The message only stores the limit; text
        // already in the box is not cut.
        e->limiter->limit = wParam == 0 ? 0x7FFFFFFE : static_cast<qsizetype>(wParam);
        return 0;
    case EM_GETLIMITTEXT:
        return static_cast<LRESULT>(e->limiter->limit);
    case EM_SETSEL: {
        // Positions count UTF-16 units, as the toolkit's strings do, so a character outside the
        // basic plane takes two.
        const Selection s = SelectionOf(wParam, lParam, static_cast<int>(e->text().size()));
        if (s.none)
            e->deselect();
        else
            e->setSelection(s.start, s.end - s.start);  // a negative length selects backwards
        return 0;
    }
    default:
        return 0;
    }
}

// An editable multi-line edit that wants returns keeps Enter as a new line.
bool MultiLineEditKeepsEnter(const HWND__* h)
{
    return !(h->style & ES_READONLY) && (h->style & ES_WANTRETURN);
}

bool IsMultiLineEdit(const DialogControlResource& res)
{
    return IsClass(res, WC_EDIT) && (res.style & ES_MULTILINE);
}

QWidget* MakeMultiLineEdit(const DialogControlResource& res, const QString& text, QWidget* parent)
{
    auto* e = new MultiLineEdit(parent);
    e->setReadOnly(res.style & ES_READONLY);
    // WS_BORDER wins when both styles are given: a flat line rather than a sunken edge.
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
    return e;
}

void MultiLineEditSetText(HWND__* h, const QString& text)
{
    static_cast<MultiLineEdit*>(h->widget.data())->setPlainText(text);
}
QString MultiLineEditGetText(const HWND__* h)
{
    // Lines come back separated by a single newline, whatever line ending the text was set with.
    return static_cast<const QPlainTextEdit*>(h->widget.data())->toPlainText();
}

LRESULT MultiLineEditDefault(HWND__* h, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* e = static_cast<MultiLineEdit*>(h->widget.data());
    switch (message) {
    case EM_LIMITTEXT:
        // The same rule as for the single-line edit, but the limit is held by the widget itself.
        e->limit = wParam == 0 ? 0x7FFFFFFE : static_cast<qsizetype>(wParam);
        return 0;
    case EM_GETLIMITTEXT:
        return static_cast<LRESULT>(e->limit);
    case EM_SETSEL: {
        QTextCursor cursor = e->textCursor();
        const Selection s =
            SelectionOf(wParam, lParam, static_cast<int>(e->document()->characterCount()) - 1);
        if (s.none) {
            cursor.clearSelection();
        } else {
            // The first call places the anchor and the second moves only the caret, so 4 and 1
            // select the same characters as 1 and 4 but leave the caret at 1.
            cursor.setPosition(s.start);
            cursor.setPosition(s.end, QTextCursor::KeepAnchor);
        }
        // textCursor returned a copy; the edit shows no change until it is handed back.
        e->setTextCursor(cursor);
        return 0;
    }
    default:
        return 0;
    }
}

// ---- Trackbars.

bool IsTrackbar(const DialogControlResource& res) { return IsClass(res, TRACKBAR_CLASS); }

QWidget* MakeTrackbar(const DialogControlResource& res, const QString& /*text*/, QWidget* parent)
{
    auto* t = new TrackBar((res.style & TBS_VERT) ? Qt::Vertical : Qt::Horizontal, parent);
    t->setStyle(SharedControlStyle());
    t->autoTicks = (res.style & TBS_AUTOTICKS) != 0;
    t->noTicks = (res.style & TBS_NOTICKS) != 0;
    // TBS_NOTICKS overrides TBS_BOTH, which overrides TBS_TOP; with none of them the ticks are
    // below. On a vertical bar, above means left and below means right.
    if (t->noTicks)
        t->setTickPosition(QSlider::NoTicks);
    else if (res.style & TBS_BOTH)
        t->setTickPosition(QSlider::TicksBothSides);
    else
        t->setTickPosition((res.style & TBS_TOP) ? QSlider::TicksAbove : QSlider::TicksBelow);
    t->UpdateTicks();
    t->setFocusPolicy(FocusFor(res, Qt::ClickFocus));
    // The callback is stored in the bar it points to, so it needs no separate owner.
    t->notify = [t](UINT code, int pos) { NotifyScroll(t, code, pos); };
    DescribeValueAsItMoves(t);
    return t;
}

LRESULT TrackbarDefault(HWND__* h, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* t = static_cast<TrackBar*>(h->widget.data());
    switch (message) {
    case TBM_GETPOS:
        // The thumb's own position, which can be ahead of value() during a drag if the slider does
        // not track.
        return t->sliderPosition();
    case TBM_GETRANGEMIN:
        return t->minimum();
    case TBM_GETRANGEMAX:
        return t->maximum();
    case TBM_SETPOS:
        // The slider holds the value within its range. wParam is ignored, as the widget repaints
        // itself.
        t->setValue(static_cast<int>(lParam));
        return 0;
    case TBM_SETRANGEMIN:
        // The other end moves along if needed, so the range never turns around: with 0 to 100, a
        // minimum of 120 gives 120 to 120, and a maximum of 200 sent next gives 120 to 200.
        t->SetRange(static_cast<int>(lParam), std::max(t->maximum(), static_cast<int>(lParam)));
        return 0;
    case TBM_SETRANGEMAX:
        // The mirror case: with 0 to 100, a maximum of -5 gives -5 to -5.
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

// The table. Rows that make controls are asked in this order: the icon before the other
// static controls, and the static text last of all, as Windows makes an unknown static
// style a text.
const std::array<ControlKind, 9> kControlKinds = {{
    {WindowKind::Dialog, nullptr, nullptr, DialogSetText, DialogGetText, NoDefault, MakeView<CWnd>, false,
     DialogRole::None, nullptr},
    {WindowKind::PushButton, IsPushButton, MakePushButton, ButtonSetText, ButtonGetText, ButtonDefault,
     MakeView<CButton>, false, DialogRole::PushButton, nullptr},
    {WindowKind::RadioButton, IsRadioButton, MakeRadioButton, ButtonSetText, ButtonGetText, ButtonDefault,
     MakeView<CButton>, false, DialogRole::None, nullptr},
    {WindowKind::GroupBox, IsGroupBox, MakeGroupBox, GroupBoxSetText, GetRawText, NoDefault, MakeView<CButton>,
     false, DialogRole::Frame, nullptr},
    {WindowKind::Edit, IsEdit, MakeEdit, EditSetText, EditGetText, EditDefault, MakeView<CEdit>, true,
     DialogRole::None, nullptr},
    {WindowKind::MultiLineEdit, IsMultiLineEdit, MakeMultiLineEdit, MultiLineEditSetText, MultiLineEditGetText,
     MultiLineEditDefault, MakeView<CEdit>, true, DialogRole::None, MultiLineEditKeepsEnter},
    {WindowKind::Trackbar, IsTrackbar, MakeTrackbar, SetRawText, GetRawText, TrackbarDefault,
     MakeView<CSliderCtrl>, true, DialogRole::None, nullptr},
    {WindowKind::StaticIcon, IsStaticIcon, MakeStaticIcon, SetRawText, GetRawText, NoDefault, MakeView<CStatic>,
     false, DialogRole::None, nullptr},
    {WindowKind::Static, IsStaticText, MakeStaticText, StaticTextSetText, GetRawText, NoDefault,
     MakeView<CStatic>, false, DialogRole::Label, nullptr},
}};

}  // namespace

// A kind without a row gets the first row, the dialog's. The reference is into a constant table,
// so callers may keep it.
const ControlKind& DescriptorOf(WindowKind kind)
{
    for (const ControlKind& row : kControlKinds)
        if (row.kind == kind)
            return row;
    return kControlKinds.front();
}

// The first row that accepts the entry wins, so a broad test must stand after the narrower ones.
// The dialog's row has no test and is skipped. As the last row accepts everything, the final
// return is not reached.
const ControlKind& DescriptorFor(const DialogControlResource& res)
{
    for (const ControlKind& row : kControlKinds)
        if (row.matches && row.matches(res))
            return row;
    return kControlKinds.back();
}

// The text is UTF-8, and null sets an empty text. A record without a widget is left alone.
void SetText(HWND__* h, const char* text)
{
    if (h->widget)
        DescriptorOf(h->kind).setText(h, QString::fromUtf8(text));
}

// Returns UTF-8, or an empty string when the record has no widget.
std::string GetText(const HWND__* h)
{
    return h->widget ? DescriptorOf(h->kind).getText(h).toStdString() : std::string();
}

LRESULT ControlDefault(HWND__* h, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The class procedures use the widget unchecked, so this test must come before them.
    return h->widget ? DescriptorOf(h->kind).defaultProc(h, message, wParam, lParam) : 0;
}

}  // namespace platform::framework
