/*
 * Tries a fixed table of sound backends in order and returns the first that opens, or tries just
 * the one picked by name. The pick and the latest result are atomic pointers, and a new pick
 * affects later opens only.
 */
#include "platform/sound/outputs.h"

#include "platform/sound/pipewire/pipewire_output.h"
#include "platform/sound/pulse/pulse_output.h"
#include "platform/sound/sdl/sdl_output.h"

#include <atomic>
#include <cstring>
#include <iterator>

namespace platform::sound {
namespace {

const OutputEntry kOutputs[] = {
    {"pipewire", &PipeWireOutput::open_default},
    {"pulse", &PulseOutput::open_default},
    {"sdl", &SdlOutput::open_default},
};

// Both point at the table's own strings, or at nothing.
std::atomic<const char*> g_choice{nullptr};
std::atomic<const char*> g_current{nullptr};

const char* table_name(const char* name)
{
    if (!name)
        return nullptr;
    for (const OutputEntry& entry : kOutputs)
        if (std::strcmp(entry.name, name) == 0)
            return entry.name;
    // Not null, which would mean table order: this pointer equals no row's name, so open_output()
    // skips every row and gives null.
    return "";  // no such output
}

} // namespace

void set_output_choice(const char* name)
{
    g_choice.store(name && *name ? table_name(name) : nullptr, std::memory_order_relaxed);
}

std::unique_ptr<Output> open_output()
{
    const char* choice = g_choice.load(std::memory_order_relaxed);
    for (const OutputEntry& entry : kOutputs) {
        // Compares addresses, not text, which works because table_name() turned the caller's
        // string into the row's own pointer.
        if (choice && choice != entry.name)
            continue;
        if (auto output = entry.open()) {
            g_current.store(entry.name, std::memory_order_relaxed);
            return output;
        }
    }
    g_current.store(nullptr, std::memory_order_relaxed);
    return nullptr;
}

const char* current_output_name() { return g_current.load(std::memory_order_relaxed); }

} // namespace platform::sound
