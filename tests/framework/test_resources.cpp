// The resources of the framework's tests.
#include "tests/framework/test_resources.h"

namespace {

// These constant tables describe the dialogs, menus, strings and icon that the tests load by
// number. They are built from the bottom up: controls go into dialogs, items into menus, and
// kTable gathers the finished tables. AfxGetResourceTable hands that one table to the framework.
constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS;

// The rows must keep the order of TestControl, which indexes them: kGo is row 0 and kLevelBox row
// 11. Three rows share the id -1, so only the index tells them apart. WS_GROUP starts a new group,
// so Alpha and Beta each stand alone while Delta joins Gamma.
const DialogControlResource kTestControls[] = {
    {WC_BUTTON, "&Go", IDOK, 10, 100, 30, 14, BS_DEFPUSHBUTTON | WS_TABSTOP, 0},
    {WC_BUTTON, "Quit", IDCANCEL, 50, 100, 30, 14, BS_PUSHBUTTON | WS_TABSTOP, 0},
    {WC_EDIT, "", IDC_NAME, 60, 5, 50, 13, WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP, 0},
    {WC_STATIC, "Name:", -1, 5, 7, 50, 8, SS_RIGHT | WS_GROUP, 0},
    {WC_BUTTON, "Other", IDC_OTHER, 90, 100, 30, 14, BS_PUSHBUTTON | WS_TABSTOP, 0},
    {WC_BUTTON, "Alpha", IDC_ALPHA, 10, 30, 40, 10, BS_AUTORADIOBUTTON | WS_GROUP, 0},
    {WC_BUTTON, "Beta", IDC_BETA, 10, 42, 40, 10, BS_AUTORADIOBUTTON | WS_GROUP, 0},
    {WC_BUTTON, "Gamma", IDC_GAMMA, 10, 54, 40, 10, BS_AUTORADIOBUTTON | WS_GROUP, 0},
    {WC_BUTTON, "Delta", IDC_DELTA, 10, 66, 40, 10, BS_AUTORADIOBUTTON, 0},
    {WC_BUTTON, "Options", -1, 5, 20, 60, 70, BS_GROUPBOX | WS_GROUP, 0},
    {TRACKBAR_CLASS, "", IDC_LEVEL, 120, 20, 30, 70, TBS_VERT | TBS_BOTH | TBS_AUTOTICKS | WS_TABSTOP, 0},
    {WC_BUTTON, "Level", -1, 115, 12, 40, 82, BS_GROUPBOX, 0},
};
// kCount follows the last name, so it equals the number of names, 12. A row added without a name
// stops the build, but two swapped rows pass unnoticed.
static_assert(std::size(kTestControls) == kCount);

// SS_NOPREFIX keeps both ampersands of "Child && co" as text, while in "C&entred" the ampersand
// marks the e. "#400" names an icon by number and must match IDI_TEST.
const DialogControlResource kChildControls[] = {
    {WC_STATIC, "Child && co", -1, 32, 3, 80, 8, SS_LEFT | SS_NOPREFIX | WS_GROUP, 0},
    {WC_BUTTON, "Close", IDOK, 100, 70, 28, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 0},
    {WC_EDIT, "", IDC_NOTICE, 4, 20, 120, 40, ES_LEFT | ES_MULTILINE | ES_READONLY, WS_EX_STATICEDGE},
    {WC_STATIC, "C&entred", -1, 4, 72, 40, 8, SS_CENTER | WS_GROUP, 0},
    {WC_STATIC, "#400", -1, 5, 3, 21, 20, SS_ICON | SS_CENTERIMAGE, 0},
};

const DialogControlResource kPlacedControls[] = {
    {WC_BUTTON, "OK", IDOK, 5, 5, 30, 14, BS_DEFPUSHBUTTON | WS_TABSTOP, 0},
};

// Only IDD_PLACED has a position other than 0, 0, and only IDD_TEST has a menu and WS_VISIBLE.
const DialogResource kDialogs[] = {
    {IDD_TEST, "Test Dialog", 0, 0, 160, 120, kDialogStyle | WS_VISIBLE | WS_MINIMIZEBOX, WS_EX_APPWINDOW,
     IDR_TESTMENU, "MS Shell Dlg", 8, kTestControls},
    {IDD_CHILD, "Child Box", 0, 0, 132, 88, kDialogStyle, 0, 0, "MS Shell Dlg", 8, kChildControls},
    {IDD_PLACED, "Placed", 20, 10, 60, 30, kDialogStyle, 0, 0, "MS Shell Dlg", 8, kPlacedControls},
};

const MenuItemResource kFileItems[] = {{"E&xit", ID_FILE_EXIT, {}}};
const MenuItemResource kHelpItems[] = {{"&Contents...", ID_HELP_CONTENTS, {}}};
// An entry with a submenu carries the command id 0; the entries inside carry the ids and an empty
// list.
const MenuItemResource kBarItems[] = {{"&File", 0, kFileItems}, {"&Help", 0, kHelpItems}};
const MenuResource kMenus[] = {{IDR_TESTMENU, kBarItems}};

// %1 takes the limit: with 20 the text reads "Please enter no more than 20 characters."
const StringResource kStrings[] = {
    {AFX_IDP_PARSE_STRING_SIZE, "Please enter no more than %1 characters."},
    {IDS_EXTRA, "&Extra..."},
};

// 32 x 32, two colours and transparency.
const char* const kIconXpm[] = {
    "32 32 3 1",
    "  c None",
    ". c #FF0000",
    "+ c #00FF00",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "++++++++++++++++++++++++++++++++",
    "++++++++++++++++++++++++++++++++",
    "++++++++++++++++++++++++++++++++",
    "++++++++++++++++++++++++++++++++",
    "++++++++++++++++++++++++++++++++",
    "++++++++++++++++++++++++++++++++",
    "++++++++++++++++++++++++++++++++",
    "++++++++++++++++++++++++++++++++",
    "++++++++++++++++++++++++++++++++",
    "++++++++++++++++++++++++++++++++",
    "++++++++++++++++++++++++++++++++",
    "++++++++++++++++++++++++++++++++",
    "++++++++++++++++++++++++++++++++",
    "++++++++++++++++++++++++++++++++",
    "++++++++++++++++++++++++++++++++",
    "                                ",
};
const IconResource kIcons[] = {{IDI_TEST, kIconXpm}};

// The initializers go by position: dialogs, menus, strings, icons.
const ResourceTable kTable{kDialogs, kMenus, kStrings, kIcons};

}  // namespace

// kTable has static storage, so the reference stays valid while the program runs.
const ResourceTable& AfxGetResourceTable() { return kTable; }
