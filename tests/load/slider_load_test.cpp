// Load: 10,000 volume-slider notifications in a row while a tone plays, through the
// real dialog offscreen with the scripted sound service. Each one restarts the tone;
// never more than one pump thread may be alive, each must leave a running player on
// the one buffer, the service must see no breach of its contract, and the heap must
// not grow with the notifications (leaks as such are the LeakSanitizer run's to find).
#include "platform/framework/testing.h"
#include "tests/fakes/scripted_sound.h"
#include "tests/fakes/scripted_threads.h"
#include "ui/HumbirdDlg.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

constexpr int kNotifications = 10000;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kPlainHeap = false;  // the sanitizers' allocators keep their own books
#else
constexpr bool kPlainHeap = true;
#endif

long HeapInUse()
{
    return static_cast<long>(mallinfo2().uordblks);
}


TEST(SliderLoad, TenThousandNotificationsWhilePlayingKeepOnePumpAndAFlatHeap)
{
    scripted::Reset();
    scripted_threads::Reset();
    scripted::SetJournalling(false);

    CHumbirdDlg dlg;
    bool bRan = false;
    AfxWhenModal([&](QWidget* w) {
        CWnd* pWnd = CWnd::FromHandle(AfxHandleFromWidget(w));
        ASSERT_NE(pWnd, nullptr);
        struct EndDialog {
            CWnd* p;
            ~EndDialog() { p->SendMessage(WM_COMMAND, IDCANCEL); }
        } end{pWnd};

        pWnd->SendMessage(WM_COMMAND, IDOK);  // Play
        ASSERT_TRUE(dlg.m_bPlaying);
        const int nCreatedBefore = scripted_threads::CreateCalls();
        const LPARAM slider = reinterpret_cast<LPARAM>(dlg.m_sliderVolume.GetSafeHwnd());

        scripted_threads::MaxRunningWatch watch;
        int nNotRunning = 0;
        long nHeapAtTenth = 0;
        for (int i = 0; i < kNotifications; ++i) {
            const WORD code = (i % 2 == 0) ? SB_LINEDOWN : SB_ENDSCROLL;
            pWnd->SendMessage(WM_VSCROLL, MAKEWPARAM(code, 0), slider);
            watch.Note(scripted_threads::RunningThreads());
            if (dlg.m_pTonePlayer == nullptr || !dlg.m_pTonePlayer->m_bRunning.load())
                ++nNotRunning;
            if (i + 1 == kNotifications / 10)
                nHeapAtTenth = HeapInUse();
        }
        const long nHeapAtEnd = HeapInUse();

        EXPECT_EQ(watch.Max(), 1);
        EXPECT_EQ(nNotRunning, 0);
        EXPECT_EQ(scripted_threads::CreateCalls() - nCreatedBefore, kNotifications);
        EXPECT_EQ(scripted_threads::RunningThreads(), 1);
        EXPECT_EQ(scripted::LiveBuffers(), 1);
        EXPECT_EQ(scripted::LiveDevices(), 1);
        EXPECT_TRUE(scripted::Buffer().playing);
        EXPECT_EQ(scripted::Faults(), std::vector<std::string>{});
        if (kPlainHeap) {
            // 9,000 notifications: a player or a string kept per restart would be
            // hundreds of KiB.
            EXPECT_LT(nHeapAtEnd - nHeapAtTenth, 64 * 1024) << "heap grew with the notifications";
        }
        bRan = true;
    });
    dlg.DoModal();

    EXPECT_TRUE(bRan);
    EXPECT_EQ(scripted_threads::RunningThreads(), 0);  // the teardown ended the last pump
    EXPECT_EQ(scripted::LiveBuffers(), 0);
    EXPECT_EQ(scripted::LiveDevices(), 0);
    scripted::SetJournalling(true);
}

}  // namespace

int main(int argc, char** argv)
{
    AfxTestInit(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
