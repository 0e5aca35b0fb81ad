// A failed allocation of the tone player, through the real dialog. This binary replaces
// the global operator new to make that one allocation fail; it runs apart from the other
// application tests because the replacement hides the toolkit's own synchronisation of
// memory from ThreadSanitizer.
#include "tests/app/app_fixture.h"

#include <QLineEdit>
#include <QMessageBox>

#include <atomic>
#include <cstdlib>
#include <new>

using scripted::Op;

namespace {

std::atomic<bool> g_bFailPlayer{false};
std::atomic<int> g_nPlayerFailures{0};

// The next allocation of a tone player's size on the user-interface thread fails.
void FailNextPlayerAllocation()
{
    g_bFailPlayer.store(true);
}

int PlayerAllocationsFailed()
{
    return g_nPlayerFailures.load();
}

}  // namespace

void* operator new(std::size_t nSize)
{
    if (nSize == sizeof(CTonePlayer) && g_bFailPlayer.load(std::memory_order_relaxed) &&
        std::this_thread::get_id() == UiThread() && g_bFailPlayer.exchange(false)) {
        g_nPlayerFailures.fetch_add(1);
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(nSize ? nSize : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

class Playback : public HumbirdAppTest {};

// A failed allocation of the player: the box, no player left (the old one is gone too),
// the frequency text not read; a later Play succeeds.
TEST_F(Playback, AFailedStartShowsItsBoxAndLeavesNoPlayer)
{
    Run([this] {
        Click(IDOK);
        ASSERT_TRUE(AwaitPumpPasses(1));
        TypeFrequency("");
        const int failedBefore = PlayerAllocationsFailed();
        std::shared_ptr<SeenBox> box = AnswerNextBox();
        FailNextPlayerAllocation();
        // Sent straight to the dialog, so that nothing else is allocated on the way.
        m_dlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        ASSERT_EQ(PlayerAllocationsFailed(), failedBefore + 1);

        ASSERT_TRUE(box->shown);
        EXPECT_EQ(box->text, "Unknown error. [PL 05]");
        EXPECT_EQ(box->title, "Humbird 1.0 :: PlayTone");
        EXPECT_EQ(box->icon, QMessageBox::NoIcon);
        EXPECT_EQ(box->buttons, static_cast<int>(QMessageBox::Ok));
        EXPECT_EQ(m_dlg->m_strError, "Unknown error. [PL 05]");
        EXPECT_EQ(m_dlg->m_pTonePlayer, nullptr);
        EXPECT_EQ(scripted_threads::RunningThreads(), 0);
        EXPECT_EQ(FrequencyBox()->text().toStdString(), "") << "the text is read only after the allocation";
        EXPECT_TRUE(scripted::Buffer().playing) << "the buffer goes on looping what it holds";

        Click(IDOK);
        ASSERT_NE(m_dlg->m_pTonePlayer, nullptr);
        EXPECT_EQ(FrequencyBox()->text().toStdString(), "1000.0");
        EXPECT_EQ(scripted_threads::RunningThreads(), 1);
        EXPECT_TRUE(AwaitPumpPasses(1));
    });
}

}  // namespace
