// The program's own resources as the framework reads them: dialog templates 102 and 100
// and menu 130, each control and item in order, with every property that is fixed.
#include "res/resource.h"
#include "platform/framework/framework.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Compares the framework's resource table with expected values written out in the tests. A dialog
// test looks its template up by id, asserts that it was found, then hands it to one helper for the
// template's own properties and to another for its controls, which are matched by position. The
// menu, strings and icon are read straight from the same table. The tests only read, so they can
// run in any order.
const DialogResource* FindTemplate(UINT id)
{
    for (const DialogResource& d : AfxGetResourceTable().dialogs)
        if (d.id == id)
            return &d;
    return nullptr;
}

// One control as fixed: its class, id, text (null: the implementer's wording, not
// empty), position, size and styles beyond WS_CHILD and WS_VISIBLE.
struct ExpectedControl {
    // Compared as text and not by address, so two separate copies of the same class name match.
    LPCTSTR className;
    // The value -1 occurs several times in one template, so an id can't identify a control; its
    // place in the list does.
    int id;
    const char* text;
    short x, y, cx, cy;
    // Compared for equality: an extra style bit in the resource fails just as a missing one does.
    DWORD style;
    DWORD exStyle;
};

// A template's own properties as fixed: both templates are at (0, 0), in 8-point
// "MS Shell Dlg".
struct ExpectedTemplate {
    const char* caption;
    short cx, cy;
    UINT menuId;
    DWORD style;
    DWORD exStyle;
};

// Each check here is non-fatal, so a single run reports every property that differs.
void ExpectTemplate(const DialogResource& d, const ExpectedTemplate& e)
{
    EXPECT_STREQ(d.caption, e.caption);
    EXPECT_EQ(d.x, 0);
    EXPECT_EQ(d.y, 0);
    EXPECT_EQ(d.cx, e.cx);
    EXPECT_EQ(d.cy, e.cy);
    EXPECT_EQ(d.menuId, e.menuId);
    EXPECT_STREQ(d.fontName, "MS Shell Dlg");
    EXPECT_EQ(d.pointSize, 8);
    EXPECT_EQ(d.style, e.style);
    EXPECT_EQ(d.exStyle, e.exStyle);
}

// A failed ASSERT returns from this helper only; the calling test carries on after it.
void ExpectControls(const DialogResource& dialog, const std::vector<ExpectedControl>& expected)
{
    // Both lists are indexed by the same counter below, so unequal lengths must end the helper
    // before the loop.
    ASSERT_EQ(dialog.controls.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const DialogControlResource& c = dialog.controls[i];
        const ExpectedControl& e = expected[i];
        // Counted from one: index 0 of the first dialog is reported as "control 1 of template
        // 102".
        const std::string label = "control " + std::to_string(i + 1) + " of template " + std::to_string(dialog.id);
        EXPECT_STREQ(c.className, e.className) << label;
        EXPECT_EQ(c.id, e.id) << label;
        // An empty text must still be a real string. The fatal check also keeps a null pointer
        // away from strlen below.
        ASSERT_NE(c.text, nullptr) << label;
        // Null in the expected row asks only for some text, while "" asks for exactly none, as for
        // edit box 1002.
        if (e.text)
            EXPECT_STREQ(c.text, e.text) << label;
        else
            EXPECT_GT(std::strlen(c.text), 0u) << label;
        EXPECT_EQ(c.x, e.x) << label;
        EXPECT_EQ(c.y, e.y) << label;
        EXPECT_EQ(c.cx, e.cx) << label;
        EXPECT_EQ(c.cy, e.cy) << label;
        EXPECT_EQ(c.style, e.style) << label;
        EXPECT_EQ(c.exStyle, e.exStyle) << label;
    }
}

TEST(Resources, ToneControlDialogTemplate102)
{
    const DialogResource* d = FindTemplate(IDD_HUMBIRD_DIALOG);
    ASSERT_NE(d, nullptr);
    // Pins the number itself. The lookup uses the constant, so it would still succeed if constant
    // and resource were renumbered together.
    EXPECT_EQ(IDD_HUMBIRD_DIALOG, 102);
    // The fourth value, 130, is the id of the menu that MenuBar130 examines.
    ExpectTemplate(*d, {"Humbird 1.1", 152, 129, 130,
                        WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME | DS_SETFONT |
                            DS_FIXEDSYS,
                        WS_EX_APPWINDOW});
    const DWORD tab = WS_TABSTOP, group = WS_GROUP;
    // The rows follow the template's order, not the ids: 1007 comes last. Read downwards, the rows
    // with the tab-stop style are 1, 2, 1000, 1002, 1005, 1006 and 1015; the radio buttons 1007 to
    // 1011 have none.
    ExpectControls(*d, {
        {WC_BUTTON, 1, "Play", 13, 109, 21, 14, BS_DEFPUSHBUTTON | tab, 0},
        {WC_BUTTON, 2, "Close", 113, 109, 22, 14, BS_PUSHBUTTON | tab, 0},
        {WC_BUTTON, 1000, "Stop", 43, 109, 22, 14, BS_PUSHBUTTON | tab, 0},
        {WC_EDIT, 1002, "", 70, 3, 45, 13, tab | WS_BORDER | ES_AUTOHSCROLL, 0},
        {WC_STATIC, -1, "Frequency (Hz):", 12, 5, 53, 8, SS_RIGHT | group, 0},
        {WC_BUTTON, 1005, "Up", 72, 48, 20, 14, BS_PUSHBUTTON | tab, 0},
        {WC_BUTTON, 1006, "Dn", 72, 71, 20, 14, BS_PUSHBUTTON | tab, 0},
        {WC_BUTTON, 1008, "1 Hz", 19, 54, 30, 10, BS_AUTORADIOBUTTON | group, 0},
        {WC_BUTTON, 1009, "10 Hz", 19, 65, 34, 10, BS_AUTORADIOBUTTON | group, 0},
        {WC_BUTTON, 1010, "100 Hz", 19, 76, 38, 10, BS_AUTORADIOBUTTON | group, 0},
        {WC_BUTTON, 1011, "1000 Hz", 19, 87, 42, 10, BS_AUTORADIOBUTTON | group, 0},
        {WC_BUTTON, -1, "Step size", 13, 30, 53, 69, BS_GROUPBOX | group, 0},
        {WC_BUTTON, -1, "Frequency control", 7, 18, 91, 87, BS_GROUPBOX, 0},
        {TRACKBAR_CLASS, 1015, "", 110, 25, 30, 77, tab | TBS_VERT | TBS_BOTH | TBS_AUTOTICKS, 0},
        {WC_BUTTON, -1, "Volume", 104, 18, 40, 87, BS_GROUPBOX, 0},
        {WC_BUTTON, 1007, "0.1 Hz", 19, 42, 37, 10, BS_AUTORADIOBUTTON, 0},
    });
}

TEST(Resources, AboutBoxTemplate100)
{
    const DialogResource* d = FindTemplate(IDD_ABOUTBOX);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(IDD_ABOUTBOX, 100);
    // Unlike template 102, this one has no menu, so its menu id is 0, and its style lacks
    // WS_VISIBLE.
    ExpectTemplate(*d, {"About Humbird", 163, 113, 0,
                        WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS, 0});
    const DWORD group = WS_GROUP;
    // In the last row the text "#140" is not a caption: a static control with SS_ICON takes it as
    // the number of an icon resource, the one StringsAndIcon checks.
    ExpectControls(*d, {
        {WC_STATIC, -1, "Humbird (Version 1.1)", 32, 3, 118, 8, SS_LEFT | SS_NOPREFIX | group, 0},
        {WC_STATIC, -1, nullptr, 32, 14, 116, 17, SS_LEFT | group, 0},  // the author line
        {WC_BUTTON, 1, "Close", 130, 89, 28, 19, BS_DEFPUSHBUTTON | WS_TABSTOP | group, 0},
        {WC_EDIT, 1002, "", 4, 33, 155, 50, ES_LEFT | ES_MULTILINE | ES_READONLY, WS_EX_STATICEDGE},
        {WC_STATIC, -1, "Credits:", 7, 85, 26, 8, SS_CENTER | group, 0},
        {WC_STATIC, -1, nullptr, 7, 93, 110, 8, SS_CENTER | group, 0},   // the first credit line
        {WC_STATIC, -1, nullptr, 7, 101, 81, 8, SS_CENTER | group, 0},  // the second credit line
        {WC_STATIC, -1, "#140", 5, 5, 21, 20, SS_ICON | SS_CENTERIMAGE, 0},
    });
}

// Menu 130: two pop-ups, their items in order with their mnemonics, no separators.
TEST(Resources, MenuBar130)
{
    const MenuResource* menu = nullptr;
    for (const MenuResource& m : AfxGetResourceTable().menus)
        if (m.id == 130)
            menu = &m;
    // The pointer stays null when no menu has the id, and everything below dereferences it.
    ASSERT_NE(menu, nullptr);
    struct Item {
        std::string text;
        UINT id;
    };
    struct Popup {
        std::string text;
        std::vector<Item> items;
    };
    const std::vector<Popup> expected = {
        {"&File", {{"E&xit", 32771}}},
        {"&Help", {{"&Contents...", 32773}, {"&About Humbird...", 32772}}},
    };
    ASSERT_EQ(menu->items.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const MenuItemResource& popup = menu->items[i];
        // Comparing a null pointer with a std::string is undefined, so this check must be fatal
        // and come first.
        ASSERT_NE(popup.text, nullptr);
        // The expected side is a std::string, so this compares characters, including the ampersand
        // that marks the mnemonic.
        EXPECT_EQ(popup.text, expected[i].text);
        ASSERT_EQ(popup.popup.size(), expected[i].items.size()) << popup.text;
        for (std::size_t j = 0; j < expected[i].items.size(); ++j) {
            const MenuItemResource& item = popup.popup[j];
            ASSERT_NE(item.text, nullptr) << popup.text << " item " << j << " is a separator";
            EXPECT_EQ(item.text, expected[i].items[j].text);
            EXPECT_EQ(item.id, expected[i].items[j].id) << item.text;
            // An item with entries of its own would be a nested pop-up; the menu is only one level
            // deep.
            EXPECT_TRUE(item.popup.empty()) << item.text;
        }
    }
}

TEST(Resources, StringsAndIcon)
{
    // The texts are copied into std::string so that comparing the vectors compares contents. Order
    // and number of entries count too.
    std::vector<std::pair<UINT, std::string>> strings;
    for (const StringResource& s : AfxGetResourceTable().strings)
        strings.emplace_back(s.id, s.text);
    EXPECT_EQ(strings, (std::vector<std::pair<UINT, std::string>>{
                           {101, "&About..."}, {61716, "Please enter no more than %1 characters."}}));
    // Icon 140: one 32 x 32 picture of at most 16 colours.
    ASSERT_EQ(AfxGetResourceTable().icons.size(), 1u);
    const IconResource& icon = AfxGetResourceTable().icons[0];
    EXPECT_EQ(icon.id, 140u);
    int width = 0, height = 0, colours = 0, perPixel = 0;
    // The first XPM row holds width, height, number of colours and characters per pixel. A result
    // of 4 means that all were read; the last is needed only for that.
    ASSERT_EQ(std::sscanf(icon.xpm[0], "%d %d %d %d", &width, &height, &colours, &perPixel), 4);
    EXPECT_EQ(width, 32);
    EXPECT_EQ(height, 32);
    EXPECT_LE(colours, 17);  // 16 and the transparent "None"
}

}  // namespace
