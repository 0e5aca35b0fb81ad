// Windows, dialogs and controls.
//
// Threads: every call here belongs to the user-interface thread.
// Handles: an HWND names a live window (dialog or control) created by the framework; it
// is valid from its creation until its WM_DESTROY has been handled. A CWnd object is a
// view of one window: a dialog object owns its window; control wrappers are attached
// (DDX_Control) and never own theirs. CWnd::FromHandle gives the attached object, or a
// framework-owned view that lives as long as the window: of the control's wrapper class
// (CButton, CEdit, CStatic, CSliderCtrl) for a control, of CWnd for a dialog.
#pragma once

#include "platform/framework/cstring.h"
#include "platform/framework/messages.h"
#include "platform/framework/msgmap.h"
#include "platform/framework/resources.h"

struct RECT {
    LONG left, top, right, bottom;
};
using LPRECT = RECT*;

class CRect : public RECT {
public:
    CRect() noexcept : RECT{0, 0, 0, 0} {}
    CRect(LONG l, LONG t, LONG r, LONG b) noexcept : RECT{l, t, r, b} {}
    int Width() const noexcept { return right - left; }
    int Height() const noexcept { return bottom - top; }
    operator LPRECT() noexcept { return this; }  // NOLINT
};

class CDataExchange;
class CMenu;

// The value of a control as a screen reader tells it (AFX_WM_GETVALUETEXT).
struct AFX_VALUETEXT {
    HWND hwndFrom;    // the control
    int nPos;         // the position to tell
    double dValue;    // in: the position; out: the number told
    CString strText;  // in: empty; out: the text told, e.g. "-20 dB"
};

class CCmdTarget {
public:
    CCmdTarget() = default;
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;
    virtual ~CCmdTarget();

    // Looks a command up in this object's tables: TRUE when a handler ran.
    virtual BOOL OnCmdMsg(UINT nID, int nCode);

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
    // The first entry of this object's tables for the message, command and code, or null.
    const AFX_MSGMAP_ENTRY* FindMessageEntry(UINT nMessage, UINT nCode, UINT nID) const;
};

class CWnd : public CCmdTarget {
public:
    CWnd();
    ~CWnd() override;

    HWND m_hWnd = nullptr;

    HWND GetSafeHwnd() const noexcept { return m_hWnd; }
    operator HWND() const noexcept { return GetSafeHwnd(); }  // NOLINT
    static CWnd* FromHandle(HWND hWnd);

    // Messages are dispatched at once, through the message map (WindowProc).
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // Queued; dispatched by the running modal loop.
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    CWnd* GetDlgItem(int nID) const;
    LRESULT SendDlgItemMessage(int nID, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    int GetDlgCtrlID() const;
    CWnd* GetParent() const;

    // Data exchange between the members and the controls: FALSE loads the controls,
    // TRUE saves into the members. FALSE when a validation failed.
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    HICON SetIcon(HICON hIcon, BOOL bBigIcon);
    HICON GetIcon(BOOL bBigIcon) const;
    // The window's system menu (FALSE: the current one), or null if it has none.
    CMenu* GetSystemMenu(BOOL bRevert) const;
    CMenu* GetMenu() const;

    // A message box owned by this window; caption null: the application's name.
    int MessageBox(LPCTSTR lpszText, LPCTSTR lpszCaption = nullptr, UINT nType = MB_OK);

    void SetWindowText(LPCTSTR lpszString);
    void GetWindowText(CString& rString) const;
    int GetWindowTextLength() const;
    CWnd* SetFocus();
    static CWnd* GetFocus();
    BOOL EnableWindow(BOOL bEnable = TRUE);
    BOOL IsWindowEnabled() const;
    BOOL IsWindowVisible() const;
    BOOL IsIconic() const;
    void GetClientRect(LPRECT lpRect) const;

    // Destroys the window and its controls; WM_DESTROY reaches the message map first.
    virtual BOOL DestroyWindow();

    // Dispatches a message: the message map, else DefWindowProc.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

protected:
    virtual void DoDataExchange(CDataExchange* pDX);
    // The platform's default processing of a message.
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // WM_COMMAND: OnCmdMsg with the id and the code, else default processing.
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    // Default processing of the message being handled right now.
    LRESULT Default();

    // The standard handlers: each gives its message default processing.
    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg void OnDestroy();
    afx_msg void OnPaint();
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg void OnVScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);

    DECLARE_MESSAGE_MAP()

private:
    struct CurrentMessage {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    CurrentMessage m_current{0, 0, 0};
    friend class CDialog;
};

// A modal dialog built from a dialog template of the program's resources.
class CDialog : public CWnd {
public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    // Creates the window and its controls from the template, runs OnInitDialog, centres
    // and shows the window (unless it was destroyed meanwhile) and runs the modal loop,
    // with the owner disabled, until EndDialog. The window is destroyed before it returns.
    // Returns the end code, or -1 when the template does not exist.
    virtual INT_PTR DoModal();
    // Ends the modal loop with nResult; the window is destroyed once the loop returns.
    void EndDialog(int nResult);

    // The platform's initialisation: the first loading exchange (UpdateData(FALSE)).
    // TRUE: the framework puts the focus on the first tab stop.
    virtual BOOL OnInitDialog();
    // Saves (UpdateData(TRUE)); when that succeeds, EndDialog(IDOK).
    virtual void OnOK();
    // EndDialog(IDCANCEL).
    virtual void OnCancel();

    // Own tables first; a command left unhandled goes on to the application object.
    BOOL OnCmdMsg(UINT nID, int nCode) override;

protected:
    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;

    DECLARE_MESSAGE_MAP()
};

class CButton : public CWnd {
public:
    int GetCheck() const { return static_cast<int>(const_cast<CButton*>(this)->SendMessage(BM_GETCHECK)); }
    void SetCheck(int nCheck) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(nCheck)); }
};

class CEdit : public CWnd {
public:
    void SetLimitText(UINT nMax) { SendMessage(EM_LIMITTEXT, nMax); }
    UINT GetLimitText() const { return static_cast<UINT>(const_cast<CEdit*>(this)->SendMessage(EM_GETLIMITTEXT)); }
};

class CStatic : public CWnd {};
class CScrollBar : public CWnd {};

// The trackbar: positions from its minimum (top, for a vertical one) to its maximum.
class CSliderCtrl : public CWnd {
public:
    int GetPos() const { return static_cast<int>(const_cast<CSliderCtrl*>(this)->SendMessage(TBM_GETPOS)); }
    void SetPos(int nPos) { SendMessage(TBM_SETPOS, TRUE, nPos); }
    int GetRangeMin() const { return static_cast<int>(const_cast<CSliderCtrl*>(this)->SendMessage(TBM_GETRANGEMIN)); }
    int GetRangeMax() const { return static_cast<int>(const_cast<CSliderCtrl*>(this)->SendMessage(TBM_GETRANGEMAX)); }
    void SetRangeMin(int nMin, BOOL bRedraw = FALSE) { SendMessage(TBM_SETRANGEMIN, static_cast<WPARAM>(bRedraw), nMin); }
    void SetRangeMax(int nMax, BOOL bRedraw = FALSE) { SendMessage(TBM_SETRANGEMAX, static_cast<WPARAM>(bRedraw), nMax); }
    void SetTicFreq(int nFreq) { SendMessage(TBM_SETTICFREQ, static_cast<WPARAM>(nFreq)); }
    // Tick marks, the two ends included.
    UINT GetNumTics() const { return static_cast<UINT>(const_cast<CSliderCtrl*>(this)->SendMessage(TBM_GETNUMTICS)); }
};

// A menu: the bar, a pop-up or a window's system menu. Owned by its window.
class CMenu {
public:
    HMENU m_hMenu = nullptr;

    static CMenu* FromHandle(HMENU hMenu);
    // MF_STRING with an id and a text, or MF_SEPARATOR.
    BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, LPCTSTR lpszNewItem = nullptr);
    UINT GetMenuItemCount() const;
    // The command of the item at nPos; 0 for a separator, (UINT)-1 for a pop-up.
    UINT GetMenuItemID(int nPos) const;
    // The text of an item, by command (MF_BYCOMMAND) or position (MF_BYPOSITION).
    int GetMenuString(UINT nIDItem, CString& rString, UINT nFlags) const;
    CMenu* GetSubMenu(int nPos) const;
};

// Drawing on a window.
class CDC {
public:
    HDC m_hDC = nullptr;
    HDC GetSafeHdc() const noexcept { return m_hDC; }
    BOOL DrawIcon(int x, int y, HICON hIcon);
};

// Painting of a window, from its WM_PAINT handler: begins on construction, ends on
// destruction.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* pWnd);
    ~CPaintDC();
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;

private:
    CWnd* m_pWnd;
};
