// Faults met through the real dialog offscreen (scripted sound service, scripted
// CreateThread): the user-interface thread must never be left waiting.
//   - Lock failing for good while a tone plays: Stop, a slider restart and Close all
//     return, and no pump thread outlives the dialog;
//   - the pump thread not created: Play returns without a message, no player stays
//     marked running, Stop returns at once, and the next Play starts a pump.
#include "platform/framework/testing.h"
#include "tests/fakes/scripted_sound.h"
#include "tests/fakes/scripted_threads.h"
#include "ui/HumbirdDlg.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <functional>

namespace {

using scripted::Op;

// Runs body inside the dialog's modal loop, then ends the dialog with Close.
void WithDialog(CHumbirdDlg& dlg, const std::function<void(CWnd*)>& body)
{
    bool bRan = false;
    AfxWhenModal([&](QWidget* w) {
        CWnd* pWnd = CWnd::FromHandle(AfxHandleFromWidget(w));
        ASSERT_NE(pWnd, nullptr);
        body(pWnd);
        bRan = true;
        pWnd->SendMessage(WM_COMMAND, IDCANCEL);
    });
    dlg.DoModal();
    EXPECT_TRUE(bRan);
}

class DialogFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        scripted::Reset();
        scripted_threads::Reset();
    }
    void TearDown() override
    {
        // Close ended every pump and released the sound objects.
        EXPECT_EQ(scripted_threads::RunningThreads(), 0);
        EXPECT_EQ(scripted::LiveBuffers(), 0);
        EXPECT_EQ(scripted::LiveDevices(), 0);
        EXPECT_EQ(scripted::Faults(), std::vector<std::string>{});
        scripted::Reset();
        scripted_threads::Reset();
    }
};

TEST_F(DialogFaults, LockFailingForGoodLeavesStopSliderAndCloseWorking)
{
    CHumbirdDlg dlg;
    WithDialog(dlg, [&](CWnd* pWnd) {
        scripted::Fail(Op::Lock, DSERR_BUFFERLOST, scripted::kForGood);
        pWnd->SendMessage(WM_COMMAND, IDOK);  // Play
        ASSERT_TRUE(scripted::AwaitCalls(Op::Restore, 5));
        ASSERT_TRUE(dlg.m_bPlaying);

        pWnd->SendMessage(WM_COMMAND, IDC_STOP);
        EXPECT_EQ(scripted_threads::RunningThreads(), 0);
        EXPECT_FALSE(scripted::Buffer().playing);

        // The slider starts the tone again; the new pump retries the lock in its turn.
        const int nRestores = scripted::Count(Op::Restore);
        pWnd->SendMessage(WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0),
                          reinterpret_cast<LPARAM>(dlg.m_sliderVolume.GetSafeHwnd()));
        ASSERT_TRUE(scripted::AwaitCalls(Op::Restore, nRestores + 5));
        EXPECT_EQ(scripted_threads::RunningThreads(), 1);
        EXPECT_EQ(scripted::Count(Op::Unlock), 0);  // nothing was ever locked
    });
}

TEST_F(DialogFaults, APumpThreadNotCreatedLeavesNoRunningPlayerAndTheNextPlayWorks)
{
    CHumbirdDlg dlg;
    WithDialog(dlg, [&](CWnd* pWnd) {
        scripted_threads::FailCreate();
        pWnd->SendMessage(WM_COMMAND, IDOK);  // Play: no box, the start's result is not shown
        EXPECT_EQ(AfxModalWindow(), AfxWidgetFromHandle(pWnd->GetSafeHwnd()));
        ASSERT_NE(dlg.m_pTonePlayer, nullptr);
        EXPECT_FALSE(dlg.m_pTonePlayer->m_bRunning.load());
        EXPECT_EQ(dlg.m_pTonePlayer->m_hThread, nullptr);
        EXPECT_EQ(scripted_threads::RunningThreads(), 0);

        pWnd->SendMessage(WM_COMMAND, IDC_STOP);  // returns at once: nothing to wait for

        pWnd->SendMessage(WM_COMMAND, IDOK);
        ASSERT_NE(dlg.m_pTonePlayer, nullptr);
        EXPECT_TRUE(dlg.m_pTonePlayer->m_bRunning.load());
        EXPECT_EQ(scripted_threads::RunningThreads(), 1);
        EXPECT_TRUE(scripted::AwaitCalls(Op::Unlock, 1));
        EXPECT_TRUE(scripted::Buffer().playing);
    });
}

}  // namespace

int main(int argc, char** argv)
{
    AfxTestInit(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
