// Resource and command numbers of Humbird: dialog templates, menu, strings, the icon,
// the controls and the commands.
#pragma once

// Numbers by which the resource tables and the dialog code refer to the same dialogs, menus,
// strings and controls.
#define IDM_ABOUTBOX                    0x0010
#define IDD_ABOUTBOX                    100
#define IDS_ABOUTBOX                    101
#define IDD_HUMBIRD_DIALOG              102
#define IDR_MENU                        130
// The About template also spells this number out as the text "#140", so both must change together.
#define IDR_MAINFRAME                   140

#define IDC_STOP                        1000
#define IDC_FREQUENCY                   1002
// Same number as IDC_FREQUENCY: the two sit in different dialogs, and a control is looked up
// within its own.
#define IDC_NOTICE                      1002
#define IDC_UP                          1005
#define IDC_DN                          1006
#define IDC_STEP_01                     1007
#define IDC_STEP_1                      1008
#define IDC_STEP_10                     1009
#define IDC_STEP_100                    1010
#define IDC_STEP_1000                   1011
#define IDC_VOLUME                      1015

#define ID_FILE_EXIT                    32771
#define ID_HELP_ABOUT                   32772
#define ID_HELP_CONTENTS                32773
