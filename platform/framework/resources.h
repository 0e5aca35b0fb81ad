// Resources: dialog templates, menus, strings and icons, as plain constant tables.
//
// The program defines its table once (AfxGetResourceTable) and the framework reads it;
// nothing here is ever modified. Numbers and styles have the meanings of the Windows
// user interface; positions and sizes of dialogs are in dialog units.
#pragma once

#include <span>

#include "platform/base/types.h"

// Window styles.
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_DISABLED = 0x08000000;
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_BORDER = 0x00800000;
inline constexpr DWORD WS_VSCROLL = 0x00200000;
inline constexpr DWORD WS_HSCROLL = 0x00100000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_THICKFRAME = 0x00040000;
inline constexpr DWORD WS_GROUP = 0x00020000;      // on a child control
inline constexpr DWORD WS_TABSTOP = 0x00010000;    // on a child control
inline constexpr DWORD WS_MINIMIZEBOX = 0x00020000;  // on a top-level window
inline constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;  // on a top-level window

inline constexpr DWORD WS_EX_STATICEDGE = 0x00020000;
inline constexpr DWORD WS_EX_APPWINDOW = 0x00040000;

// Dialog styles.
inline constexpr DWORD DS_FIXEDSYS = 0x0008;
inline constexpr DWORD DS_SETFONT = 0x0040;
inline constexpr DWORD DS_MODALFRAME = 0x0080;
inline constexpr DWORD DS_CENTER = 0x0800;

// Control classes.
inline constexpr LPCTSTR WC_BUTTON = "BUTTON";
inline constexpr LPCTSTR WC_EDIT = "EDIT";
inline constexpr LPCTSTR WC_STATIC = "STATIC";
inline constexpr LPCTSTR TRACKBAR_CLASS = "msctls_trackbar32";

// Button styles.
inline constexpr DWORD BS_PUSHBUTTON = 0x0000;
inline constexpr DWORD BS_DEFPUSHBUTTON = 0x0001;
inline constexpr DWORD BS_GROUPBOX = 0x0007;
inline constexpr DWORD BS_AUTORADIOBUTTON = 0x0009;
inline constexpr DWORD BS_TYPEMASK = 0x000F;

// Static styles.
inline constexpr DWORD SS_LEFT = 0x0000;
inline constexpr DWORD SS_CENTER = 0x0001;
inline constexpr DWORD SS_RIGHT = 0x0002;
inline constexpr DWORD SS_ICON = 0x0003;
inline constexpr DWORD SS_TYPEMASK = 0x001F;
inline constexpr DWORD SS_NOPREFIX = 0x0080;
inline constexpr DWORD SS_CENTERIMAGE = 0x0200;

// Edit styles.
inline constexpr DWORD ES_LEFT = 0x0000;
inline constexpr DWORD ES_MULTILINE = 0x0004;
inline constexpr DWORD ES_AUTOHSCROLL = 0x0080;
inline constexpr DWORD ES_READONLY = 0x0800;
inline constexpr DWORD ES_WANTRETURN = 0x1000;

// Trackbar styles.
inline constexpr DWORD TBS_AUTOTICKS = 0x0001;
inline constexpr DWORD TBS_VERT = 0x0002;
inline constexpr DWORD TBS_TOP = 0x0004;  // ticks above a horizontal one, left of a vertical one
inline constexpr DWORD TBS_BOTH = 0x0008;
inline constexpr DWORD TBS_NOTICKS = 0x0010;

// Menu item flags (resources and CMenu::AppendMenu).
inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_BYCOMMAND = 0x0000;
inline constexpr UINT MF_BYPOSITION = 0x0400;
inline constexpr UINT MF_SEPARATOR = 0x0800;
inline constexpr UINT MF_POPUP = 0x0010;

// One control of a dialog template. For a static control with SS_ICON, text names the
// icon resource as "#<number>", e.g. "#140".
struct DialogControlResource {
    LPCTSTR className;  // WC_BUTTON, WC_EDIT, WC_STATIC or TRACKBAR_CLASS
    LPCTSTR text;       // may be empty, never null
    int id;             // -1 for labels and pictures
    short x, y, cx, cy;
    DWORD style;  // WS_CHILD | WS_VISIBLE are implied
    DWORD exStyle;
};

struct DialogResource {
    UINT id;
    LPCTSTR caption;
    short x, y, cx, cy;
    DWORD style;
    DWORD exStyle;
    UINT menuId;  // 0: no menu
    LPCTSTR fontName;
    WORD pointSize;
    std::span<const DialogControlResource> controls;  // in template order
};

// A menu item; an item with a non-empty popup is a pop-up menu holding those items.
struct MenuItemResource {
    LPCTSTR text;  // null for a separator
    UINT id;
    std::span<const MenuItemResource> popup;
};

struct MenuResource {
    UINT id;
    std::span<const MenuItemResource> items;
};

struct StringResource {
    UINT id;
    LPCTSTR text;
};

// An icon as XPM text (the lines of the image, as an XPM file's C array holds them).
struct IconResource {
    UINT id;
    const char* const* xpm;
};

struct ResourceTable {
    std::span<const DialogResource> dialogs;
    std::span<const MenuResource> menus;
    std::span<const StringResource> strings;
    std::span<const IconResource> icons;
};

// Defined once by the program (or a test binary): its resources.
const ResourceTable& AfxGetResourceTable();

// The framework's own string ids, which the program's table must also hold.
inline constexpr UINT AFX_IDP_PARSE_STRING_SIZE = 61716;  // "Please enter no more than %1 characters."
