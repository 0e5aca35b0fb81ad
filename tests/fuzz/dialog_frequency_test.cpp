// Random texts through the real dialog offscreen (scripted sound service): every seed
// of the fuzz corpus and a stream of pseudo-random texts of up to 7 characters (what
// the box lets a user type) from the characters the number's grammar cares about.
// For each text:
//   GetFrequency: the frequency lies within 10 to 20000; the box and m_strFrequency
//                 then hold the text as typed or "1000.0", "10.0", "20000.0", as the
//                 number read from the text says;
//   Up and Dn:    (every few texts, with each step in turn) the box ends with the
//                 stepped text or the limit it was corrected to, and the tone that
//                 was started lies within 10 to 20000 Hz.
// Deterministic (fixed seed); HUMBIRD_DIALOG_CASES sets the number of random texts.
#include "platform/framework/testing.h"
#include "tests/fakes/scripted_sound.h"
#include "ui/FrequencyText.h"
#include "ui/HumbirdDlg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Seeds()
{
    std::vector<std::string> seeds;
    for (const auto& entry : std::filesystem::directory_iterator(HUMBIRD_FUZZ_CORPUS)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text.size() <= 7 && text.find('\0') == std::string::npos)
            seeds.push_back(text);
    }
    return seeds;
}

std::string RandomText(std::mt19937& rng)
{
    static const char kAlphabet[] = "0123456789012345678901234567890123456789..+-eEdD ,\txinfa";
    std::uniform_int_distribution<int> length(0, 7);
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
    std::string text(static_cast<std::size_t>(length(rng)), ' ');
    for (char& ch : text)
        ch = kAlphabet[pick(rng)];
    return text;
}

std::string BoxText(CHumbirdDlg& dlg)
{
    CString text;
    dlg.GetDlgItem(IDC_FREQUENCY)->GetWindowText(text);
    return std::string(text.GetString());
}

void SetBox(CHumbirdDlg& dlg, const std::string& text)
{
    dlg.GetDlgItem(IDC_FREQUENCY)->SetWindowText(text.c_str());
}

void CheckGetFrequency(CHumbirdDlg& dlg, const std::string& typed)
{
    SCOPED_TRACE("typed \"" + typed + "\"");
    SetBox(dlg, typed);
    const float fFrequency = dlg.GetFrequency();
    const std::string box = BoxText(dlg);

    EXPECT_GE(fFrequency, 10.0f);
    EXPECT_LE(fFrequency, 20000.0f);
    EXPECT_EQ(box, std::string(dlg.m_strFrequency.GetString()));

    const double dRead = ReadFrequencyNumber(typed);
    if (typed.empty()) {
        EXPECT_EQ(box, "1000.0");
        EXPECT_EQ(fFrequency, 1000.0f);
    } else if (dRead < 10.0) {
        EXPECT_EQ(box, "10.0");
        EXPECT_EQ(fFrequency, 10.0f);
    } else if (dRead > 20000.0) {
        EXPECT_EQ(box, "20000.0");
        EXPECT_EQ(fFrequency, 20000.0f);
    } else {
        EXPECT_EQ(box, typed);
        EXPECT_EQ(fFrequency, static_cast<float>(dRead));
    }
}

struct Step {
    int id;
    CButton CHumbirdDlg::*button;
    float step;
};
const Step kSteps[] = {
    {IDC_STEP_01, &CHumbirdDlg::m_btnStep01, 0.1f},
    {IDC_STEP_1, &CHumbirdDlg::m_btnStep1, 1.0f},
    {IDC_STEP_10, &CHumbirdDlg::m_btnStep10, 10.0f},
    {IDC_STEP_100, &CHumbirdDlg::m_btnStep100, 100.0f},
    {IDC_STEP_1000, &CHumbirdDlg::m_btnStep1000, 1000.0f},
};

void CheckStep(CHumbirdDlg& dlg, CWnd* pWnd, const std::string& typed, const Step& step, bool bUp)
{
    const double dRead = ReadFrequencyNumber(typed);
    const double dStepped = bUp ? (dRead < 20000.0 ? dRead + static_cast<double>(step.step) : dRead)
                                : (dRead > 10.0 ? dRead - static_cast<double>(step.step) : dRead);
    const std::string stepped = FormatSteppedText(dStepped);
    if (stepped.size() > 7)
        return;  // the length warning's message box: the application tests' case
    SCOPED_TRACE("typed \"" + typed + "\", " + (bUp ? "Up" : "Dn") + " by " + std::to_string(step.step));

    for (const Step& s : kSteps)
        (dlg.*s.button).SetCheck(s.id == step.id ? BST_CHECKED : BST_UNCHECKED);
    SetBox(dlg, typed);
    pWnd->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(bUp ? IDC_UP : IDC_DN), BN_CLICKED));

    const std::string box = BoxText(dlg);
    const double dBox = ReadFrequencyNumber(stepped);
    const std::string want = dBox < 10.0 ? "10.0" : dBox > 20000.0 ? "20000.0" : stepped;
    EXPECT_EQ(box, want);
    ASSERT_NE(dlg.m_pTonePlayer, nullptr);
    EXPECT_GE(dlg.m_pTonePlayer->m_fFrequency, 10.0f);
    EXPECT_LE(dlg.m_pTonePlayer->m_fFrequency, 20000.0f);
    EXPECT_TRUE(dlg.m_bPlaying);
}

TEST(DialogFrequency, RandomTextsKeepTheFrequencyWithinTheLimitsAndTheTextAsTheRulesSay)
{
    scripted::Reset();
    scripted::SetJournalling(false);
    const char* szCases = std::getenv("HUMBIRD_DIALOG_CASES");
    const int nCases = szCases != nullptr ? std::atoi(szCases) : 10000;

    CHumbirdDlg dlg;
    bool bRan = false;
    AfxWhenModal([&](QWidget* w) {
        CWnd* pWnd = CWnd::FromHandle(AfxHandleFromWidget(w));
        ASSERT_NE(pWnd, nullptr);
        std::vector<std::string> texts = Seeds();
        ASSERT_FALSE(texts.empty());
        std::mt19937 rng(20261215);
        for (int i = 0; i < nCases; ++i)
            texts.push_back(RandomText(rng));

        int n = 0;
        for (const std::string& text : texts) {
            CheckGetFrequency(dlg, text);
            if (n % 16 == 0) {
                const Step& step = kSteps[(n / 16) % 5];
                CheckStep(dlg, pWnd, text, step, (n / 16) % 2 == 0);
            }
            ++n;
            if (::testing::Test::HasFailure())
                break;  // the first failing text is the one to read
        }
        bRan = true;
        pWnd->SendMessage(WM_COMMAND, IDCANCEL);
    });
    dlg.DoModal();
    EXPECT_TRUE(bRan);
    scripted::SetJournalling(true);
}

}  // namespace

int main(int argc, char** argv)
{
    AfxTestInit(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
