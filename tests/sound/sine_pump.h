// Keeps a looping 16-bit mono ring filled with a continuous sine the way the tone
// player does: every 10 ms it locks what the play cursor has passed since the last
// pass and writes fresh samples there; when Lock fails it calls Restore and retries
// after a short pause, until asked to stop.
#pragma once

#include "platform/sound/sound_service.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <thread>

namespace humbird::test {

class SinePump {
public:
    SinePump(IDirectSoundBuffer* buffer, DWORD ring_bytes, double frequency, double amplitude)
        : m_buffer(buffer), m_ring(ring_bytes), m_step(2.0 * std::numbers::pi * frequency / 44100.0), m_amplitude(amplitude)
    {
    }
    ~SinePump() { stop(); }

    void start()
    {
        m_stop = false;
        m_thread = std::thread([this] {
            while (pass() && !m_stop.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        });
    }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // Passes whose Lock failed at least once.
    int lost_passes() const { return m_lost.load(); }

private:
    bool pass()
    {
        DWORD play = 0;
        if (m_buffer->GetCurrentPosition(&play, nullptr) != DS_OK)
            play = 0;
        const DWORD len = m_write < play ? play - m_write : play - m_write + m_ring;
        void* p1 = nullptr;
        void* p2 = nullptr;
        DWORD n1 = 0, n2 = 0;
        bool counted = false;
        while (m_buffer->Lock(m_write, len, &p1, &n1, &p2, &n2, 0) != DS_OK) {
            if (!counted)
                ++m_lost;
            counted = true;
            if (m_stop.load())
                return false;
            m_buffer->Restore();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        fill(static_cast<std::int16_t*>(p1), n1);
        if (p2)
            fill(static_cast<std::int16_t*>(p2), n2);
        m_buffer->Unlock(p1, n1, p2, n2);
        m_write = (m_write + len) % m_ring;
        return true;
    }
    void fill(std::int16_t* samples, DWORD bytes)
    {
        for (DWORD i = 0; i < bytes / 2; ++i) {
            samples[i] = static_cast<std::int16_t>(std::lround(m_amplitude * std::sin(m_phase)));
            m_phase = std::fmod(m_phase + m_step, 2.0 * std::numbers::pi);
        }
    }

    IDirectSoundBuffer* m_buffer;
    DWORD m_ring;
    double m_step;
    double m_amplitude;
    double m_phase = 0.0;
    DWORD m_write = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_lost{0};
    std::thread m_thread;
};

} // namespace humbird::test
