// Message maps: the only road from a message or command to a handler.
//
// A class that handles messages declares DECLARE_MESSAGE_MAP() and defines its table
// with BEGIN_MESSAGE_MAP(theClass, baseClass) ... END_MESSAGE_MAP(). Dispatch looks a
// message up in the class's table, then in its base's, and so on; a message found
// nowhere gets default processing (CWnd::DefWindowProc), and a command a dialog does not
// handle goes on to the application object's table (CDialog::OnCmdMsg).
// Handlers run on the user-interface thread, inside the dispatch of their message.
#pragma once

#include "platform/framework/messages.h"

#define afx_msg

class CCmdTarget;
class CWnd;
class CScrollBar;

// The scroll-bar view of the control that sent a scroll message (owned by the framework,
// valid while the control lives), or null.
CScrollBar* AfxScrollBarFromHandle(HWND hWnd);

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;  // 0 ends the table
    UINT nCode;     // the notification code, for WM_COMMAND entries
    UINT nID;       // first command or control id, for WM_COMMAND entries
    UINT nLastID;   // last id of the range
    LRESULT (*pfnThunk)(CCmdTarget* pTarget, UINT nID, WPARAM wParam, LPARAM lParam);
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();  // null for the root
    const AFX_MSGMAP_ENTRY* lpEntries;
};

#define DECLARE_MESSAGE_MAP()                                 \
protected:                                                    \
    static const AFX_MSGMAP* GetThisMessageMap();             \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                      \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const AFX_MSGMAP* theClass::GetThisMessageMap()                                 \
    {                                                                               \
        using ThisClass [[maybe_unused]] = theClass;                                \
        using TheBaseClass [[maybe_unused]] = baseClass;                            \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {

#define END_MESSAGE_MAP()                                                        \
        {0, 0, 0, 0, nullptr}};                                                  \
        static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, \
                                              &_messageEntries[0]};              \
        return &messageMap;                                                      \
    }

#define AFX_THUNK_(body)                                                          \
    [](CCmdTarget * pTarget, UINT nID_, WPARAM wParam_, LPARAM lParam_) -> LRESULT { \
        [[maybe_unused]] auto* pThis_ = static_cast<ThisClass*>(pTarget);        \
        (void)nID_;                                                               \
        (void)wParam_;                                                            \
        (void)lParam_;                                                            \
        body;                                                                     \
    }

// Commands (menu items, accelerators, button clicks): handler `void F()`.
#define ON_COMMAND(id, memberFxn)                                                 \
    {WM_COMMAND, 0, static_cast<UINT>(id), static_cast<UINT>(id),                \
     AFX_THUNK_(((pThis_->*(memberFxn))()); return 0)},

// A control notification for one control: handler `void F()`.
#define ON_CONTROL(wNotifyCode, id, memberFxn)                                     \
    {WM_COMMAND, static_cast<UINT>(wNotifyCode), static_cast<UINT>(id),           \
     static_cast<UINT>(id), AFX_THUNK_(((pThis_->*(memberFxn))()); return 0)},

#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)

// A control notification for a range of controls: handler `void F(UINT nID)`, given the
// id of the control that sent it.
#define ON_CONTROL_RANGE(wNotifyCode, id, idLast, memberFxn)                       \
    {WM_COMMAND, static_cast<UINT>(wNotifyCode), static_cast<UINT>(id),           \
     static_cast<UINT>(idLast), AFX_THUNK_(((pThis_->*(memberFxn))(nID_)); return 0)},

// Any message, to a handler `LRESULT F(WPARAM wParam, LPARAM lParam)` whose result is
// the message's.
#define ON_MESSAGE(message, memberFxn)                                             \
    {static_cast<UINT>(message), 0, 0, 0, AFX_THUNK_(return (pThis_->*(memberFxn))(wParam_, lParam_))},

// Window messages, each to the handler of the standard name and signature.
#define ON_WM_SYSCOMMAND()                                                         \
    {WM_SYSCOMMAND, 0, 0, 0,                                                       \
     AFX_THUNK_(pThis_->OnSysCommand(static_cast<UINT>(wParam_), lParam_); return 0)},
#define ON_WM_DESTROY() {WM_DESTROY, 0, 0, 0, AFX_THUNK_(pThis_->OnDestroy(); return 0)},
#define ON_WM_PAINT() {WM_PAINT, 0, 0, 0, AFX_THUNK_(pThis_->OnPaint(); return 0)},
#define ON_WM_QUERYDRAGICON()                                                      \
    {WM_QUERYDRAGICON, 0, 0, 0,                                                    \
     AFX_THUNK_(return reinterpret_cast<LRESULT>(pThis_->OnQueryDragIcon()))},
#define ON_WM_VSCROLL()                                                            \
    {WM_VSCROLL, 0, 0, 0,                                                          \
     AFX_THUNK_(pThis_->OnVScroll(LOWORD(wParam_), HIWORD(wParam_),                \
                                  AfxScrollBarFromHandle(reinterpret_cast<HWND>(lParam_))); \
                return 0)},
