// Humbird's resources: dialog templates 100 and 102, menu 130, the string table and
// icon 140, as the framework reads them.
#include "platform/framework/messages.h"
#include "platform/framework/resources.h"
#include "res/resource.h"

namespace {

#include "res/humbird.xpm"

// The tone-control dialog, 152 x 129 units. Template order is tab and group order: no
// step option is a tab stop, and each option but "0.1 Hz" opens a group of its own, so
// clicking one never clears another (the dialog keeps them exclusive itself).
const DialogControlResource g_controlsHumbird[] = {
    {WC_BUTTON, "Play", IDOK, 13, 109, 21, 14, BS_DEFPUSHBUTTON | WS_TABSTOP, 0},
    {WC_BUTTON, "Close", IDCANCEL, 113, 109, 22, 14, BS_PUSHBUTTON | WS_TABSTOP, 0},
    {WC_BUTTON, "Stop", IDC_STOP, 43, 109, 22, 14, BS_PUSHBUTTON | WS_TABSTOP, 0},
    {WC_EDIT, "", IDC_FREQUENCY, 70, 3, 45, 13, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0},
    {WC_STATIC, "Frequency (Hz):", -1, 12, 5, 53, 8, SS_RIGHT | WS_GROUP, 0},
    {WC_BUTTON, "Up", IDC_UP, 72, 48, 20, 14, BS_PUSHBUTTON | WS_TABSTOP, 0},
    {WC_BUTTON, "Dn", IDC_DN, 72, 71, 20, 14, BS_PUSHBUTTON | WS_TABSTOP, 0},
    {WC_BUTTON, "1 Hz", IDC_STEP_1, 19, 54, 30, 10, BS_AUTORADIOBUTTON | WS_GROUP, 0},
    {WC_BUTTON, "10 Hz", IDC_STEP_10, 19, 65, 34, 10, BS_AUTORADIOBUTTON | WS_GROUP, 0},
    {WC_BUTTON, "100 Hz", IDC_STEP_100, 19, 76, 38, 10, BS_AUTORADIOBUTTON | WS_GROUP, 0},
    {WC_BUTTON, "1000 Hz", IDC_STEP_1000, 19, 87, 42, 10, BS_AUTORADIOBUTTON | WS_GROUP, 0},
    {WC_BUTTON, "Step size", -1, 13, 30, 53, 69, BS_GROUPBOX | WS_GROUP, 0},
    {WC_BUTTON, "Frequency control", -1, 7, 18, 91, 87, BS_GROUPBOX, 0},
    {TRACKBAR_CLASS, "", IDC_VOLUME, 110, 25, 30, 77, TBS_VERT | TBS_BOTH | TBS_AUTOTICKS | WS_TABSTOP, 0},
    {WC_BUTTON, "Volume", -1, 104, 18, 40, 87, BS_GROUPBOX, 0},
    {WC_BUTTON, "0.1 Hz", IDC_STEP_01, 19, 42, 37, 10, BS_AUTORADIOBUTTON, 0},
};

// The About box, 163 x 113 units; Close is its only tab stop. Each credit line nearly
// fills its centred control, so the two lines start in line, as their widths lay out.
const DialogControlResource g_controlsAbout[] = {
    {WC_STATIC, "Humbird (Version 1.1)", -1, 32, 3, 118, 8, SS_LEFT | SS_NOPREFIX | WS_GROUP, 0},
    {WC_STATIC, "By the Humbird authors, for anyone who needs a clean tone.", -1, 32, 14, 116,
     17, SS_LEFT | WS_GROUP, 0},
    {WC_BUTTON, "Close", IDOK, 130, 89, 28, 19, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 0},
    {WC_EDIT, "", IDC_NOTICE, 4, 33, 155, 50, ES_LEFT | ES_MULTILINE | ES_READONLY, WS_EX_STATICEDGE},
    {WC_STATIC, "Credits:", -1, 7, 85, 26, 8, SS_CENTER | WS_GROUP, 0},
    {WC_STATIC, "Testing: patient listeners, by ear", -1, 7, 93, 110, 8, SS_CENTER | WS_GROUP, 0},
    {WC_STATIC, "Help page: the authors", -1, 7, 101, 81, 8, SS_CENTER | WS_GROUP, 0},
    {WC_STATIC, "#140", -1, 5, 5, 21, 20, SS_ICON | SS_CENTERIMAGE, 0},
};

const DialogResource g_dialogs[] = {
    {IDD_ABOUTBOX, "About Humbird", 0, 0, 163, 113,
     WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS, 0, 0, "MS Shell Dlg", 8,
     g_controlsAbout},
    {IDD_HUMBIRD_DIALOG, "Humbird 1.1", 0, 0, 152, 129,
     WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS,
     WS_EX_APPWINDOW, IDR_MENU, "MS Shell Dlg", 8, g_controlsHumbird},
};

const MenuItemResource g_menuFile[] = {
    {"E&xit", ID_FILE_EXIT, {}},
};
const MenuItemResource g_menuHelp[] = {
    {"&Contents...", ID_HELP_CONTENTS, {}},
    {"&About Humbird...", ID_HELP_ABOUT, {}},
};
const MenuItemResource g_menuBar[] = {
    {"&File", 0, g_menuFile},
    {"&Help", 0, g_menuHelp},
};
const MenuResource g_menus[] = {
    {IDR_MENU, g_menuBar},
};

const StringResource g_strings[] = {
    {IDS_ABOUTBOX, "&About..."},
    {AFX_IDP_PARSE_STRING_SIZE, "Please enter no more than %1 characters."},
};

const IconResource g_icons[] = {
    {IDR_MAINFRAME, humbird_xpm},
};

const ResourceTable g_resources = {g_dialogs, g_menus, g_strings, g_icons};

}  // namespace

const ResourceTable& AfxGetResourceTable()
{
    return g_resources;
}
