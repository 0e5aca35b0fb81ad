// The test binary's own resources: a test dialog, a child dialog, a menu, strings, an icon.
#pragma once

#include "platform/framework/framework.h"

inline constexpr UINT IDD_TEST = 200;
inline constexpr UINT IDD_CHILD = 201;
inline constexpr UINT IDD_PLACED = 202;
inline constexpr UINT IDR_TESTMENU = 300;
inline constexpr UINT IDI_TEST = 400;
inline constexpr UINT IDS_EXTRA = 500;

inline constexpr int IDC_NAME = 1001;
inline constexpr int IDC_OTHER = 1003;
inline constexpr int IDC_ALPHA = 1004;
inline constexpr int IDC_BETA = 1005;
inline constexpr int IDC_GAMMA = 1006;
inline constexpr int IDC_DELTA = 1007;
inline constexpr int IDC_LEVEL = 1010;
inline constexpr int IDC_NOTICE = 1020;

inline constexpr UINT ID_FILE_EXIT = 40001;
inline constexpr UINT ID_HELP_CONTENTS = 40002;

// Index of each control of IDD_TEST in template order.
enum TestControl { kGo, kQuit, kName, kNameLabel, kOther, kAlpha, kBeta, kGamma, kDelta, kOptions, kLevel, kLevelBox, kCount };
