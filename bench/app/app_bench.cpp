// What restarting the tone costs the user-interface thread, through the real dialog
// offscreen:
//   restart: the Play command (the Play button's route), N times while playing: the
//            time each one blocks, beside its bound of one 10 ms sleep plus one pass;
//            back to back (the new pump is still in its first pass) and after a pause
//            of 0 to 20 ms (the pump caught anywhere in its cycle, as a user's click);
//   load:    M volume-slider notifications (WM_VSCROLL) in a row while playing: the
//            time per notification, the most pump threads alive at once (sampled on
//            another thread, and after every notification), heap in use and resident
//            memory before, after the first tenth and at the end.
// Prints a table and, with --json FILE, writes the figures. Exits non-zero when more
// than one pump thread was ever seen or a restart left no player running.
//
// Usage: app_bench [--restarts N] [--notifications M] [--json FILE]
#include "platform/framework/testing.h"
#include "tests/fakes/scripted_threads.h"
#include "ui/HumbirdDlg.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Percentiles {
    double p50, p99, max;
};

Percentiles Summarise(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))]; };
    return {at(0.5), at(0.99), v.back()};
}

long ResidentKiB()
{
    long pages = 0, resident = 0;
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f != nullptr) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long HeapInUseKiB()
{
    return static_cast<long>(mallinfo2().uordblks / 1024);
}

struct Memory {
    long heap, rss;
};

Memory Now() { return {HeapInUseKiB(), ResidentKiB()}; }


struct Figures {
    Percentiles restart{};
    Percentiles paused{};
    Percentiles notification{};
    int restarts = 0;
    int notifications = 0;
    int maxPumpThreads = 0;
    int notRunningAfter = 0;
    Memory before{}, tenth{}, end{};
    double loadSeconds = 0;
};

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

void Run(CHumbirdDlg& dlg, CWnd* pWnd, Figures& fig)
{
    scripted_threads::MaxRunningWatch watch(std::chrono::microseconds(100));
    auto running = [&] { return dlg.m_pTonePlayer != nullptr && dlg.m_pTonePlayer->m_bRunning.load(); };

    pWnd->SendMessage(WM_COMMAND, IDOK);  // Play: from here on a tone plays
    std::vector<double> restart;
    restart.reserve(static_cast<std::size_t>(fig.restarts));
    for (int i = 0; i < fig.restarts; ++i) {
        const auto t0 = Clock::now();
        pWnd->SendMessage(WM_COMMAND, IDOK);
        restart.push_back(Ms(Clock::now() - t0));
        watch.Note(scripted_threads::RunningThreads());
        fig.notRunningAfter += running() ? 0 : 1;
    }

    const LPARAM slider = reinterpret_cast<LPARAM>(dlg.m_sliderVolume.GetSafeHwnd());
    std::vector<double> notification;
    notification.reserve(static_cast<std::size_t>(fig.notifications));
    fig.before = Now();
    const auto tLoad = Clock::now();
    for (int i = 0; i < fig.notifications; ++i) {
        const WPARAM code = (i % 2 == 0) ? SB_LINEDOWN : SB_ENDSCROLL;
        const auto t0 = Clock::now();
        pWnd->SendMessage(WM_VSCROLL, MAKEWPARAM(static_cast<WORD>(code), 0), slider);
        notification.push_back(Ms(Clock::now() - t0));
        watch.Note(scripted_threads::RunningThreads());
        fig.notRunningAfter += running() ? 0 : 1;
        if (i + 1 == fig.notifications / 10)
            fig.tenth = Now();
    }
    fig.loadSeconds = std::chrono::duration<double>(Clock::now() - tLoad).count();
    fig.end = Now();

    std::vector<double> paused;
    paused.reserve(static_cast<std::size_t>(fig.restarts));
    unsigned seed = 12345;
    for (int i = 0; i < fig.restarts; ++i) {
        seed = seed * 1103515245u + 12345u;
        std::this_thread::sleep_for(std::chrono::microseconds((seed >> 8) % 20000));
        const auto t0 = Clock::now();
        pWnd->SendMessage(WM_COMMAND, IDOK);
        paused.push_back(Ms(Clock::now() - t0));
        watch.Note(scripted_threads::RunningThreads());
        fig.notRunningAfter += running() ? 0 : 1;
    }

    fig.restart = Summarise(restart);
    fig.paused = Summarise(paused);
    fig.notification = Summarise(notification);
    fig.maxPumpThreads = watch.Max();
}

}  // namespace

int main(int argc, char** argv)
{
    AfxTestInit(argc, argv);
    Figures fig;
    fig.restarts = 1000;
    fig.notifications = 10000;
    const char* szJson = nullptr;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--restarts") == 0)
            fig.restarts = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--notifications") == 0)
            fig.notifications = std::max(10, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--json") == 0)
            szJson = argv[i + 1];
    }

    CHumbirdDlg dlg;
    bool bRan = false;
    AfxWhenModal([&](QWidget* w) {
        CWnd* pWnd = CWnd::FromHandle(AfxHandleFromWidget(w));
        if (pWnd != nullptr && dlg.m_pDSBuffer8 != nullptr) {
            Run(dlg, pWnd, fig);
            bRan = true;
        }
        if (pWnd != nullptr)
            pWnd->SendMessage(WM_COMMAND, IDCANCEL);
    });
    dlg.DoModal();
    if (!bRan) {
        std::fprintf(stderr, "app_bench: the dialog did not come up with a sound buffer\n");
        return 2;
    }

    std::printf("| user-interface thread, ms | p50 | p99 | max |\n|---|---|---|---|\n");
    std::printf("| Play while playing, back to back (%d restarts) | %.2f | %.2f | %.2f |\n", fig.restarts,
                fig.restart.p50, fig.restart.p99, fig.restart.max);
    std::printf("| Play while playing, 0-20 ms apart (%d restarts) | %.2f | %.2f | %.2f |\n", fig.restarts,
                fig.paused.p50, fig.paused.p99, fig.paused.max);
    std::printf("| slider notification while playing (%d in a row) | %.2f | %.2f | %.2f |\n",
                fig.notifications, fig.notification.p50, fig.notification.p99, fig.notification.max);
    std::printf("\nbound of one restart: one 10 ms sleep plus one pass\n");
    std::printf("%d notifications in %.1f s; pump threads alive at once: at most %d; "
                "restarts that left no running player: %d\n",
                fig.notifications, fig.loadSeconds, fig.maxPumpThreads, fig.notRunningAfter);
    std::printf("heap in use KiB: %ld before, %ld after %d, %ld after %d; resident KiB: %ld, %ld, %ld\n",
                fig.before.heap, fig.tenth.heap, fig.notifications / 10, fig.end.heap, fig.notifications,
                fig.before.rss, fig.tenth.rss, fig.end.rss);

    if (szJson != nullptr) {
        std::ofstream out(szJson);
        out << "{\"restarts\":" << fig.restarts << ",\"restart_ms\":{\"p50\":" << fig.restart.p50
            << ",\"p99\":" << fig.restart.p99 << ",\"max\":" << fig.restart.max << "},"
            << "\"paused_restart_ms\":{\"p50\":" << fig.paused.p50 << ",\"p99\":" << fig.paused.p99
            << ",\"max\":" << fig.paused.max << "},"
            << "\"notifications\":" << fig.notifications << ",\"notification_ms\":{\"p50\":"
            << fig.notification.p50 << ",\"p99\":" << fig.notification.p99 << ",\"max\":"
            << fig.notification.max << "},\"load_seconds\":" << fig.loadSeconds
            << ",\"max_pump_threads\":" << fig.maxPumpThreads << ",\"not_running_after\":"
            << fig.notRunningAfter << ",\"heap_kib\":[" << fig.before.heap << "," << fig.tenth.heap
            << "," << fig.end.heap << "],\"rss_kib\":[" << fig.before.rss << "," << fig.tenth.rss
            << "," << fig.end.rss << "]}\n";
    }
    return (fig.maxPumpThreads <= 1 && fig.notRunningAfter == 0) ? 0 : 1;
}
