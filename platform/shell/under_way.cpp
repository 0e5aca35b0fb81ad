// What the shell is busy opening, with the framework's starting cursor.
#include "platform/shell/under_way.h"

#include <chrono>
#include <map>
#include <memory>

#include "platform/framework/starting_cursor.h"

namespace shell {
namespace {

// An opener without a viewer takes 1-3 s to try every browser it knows; a viewer that
// starts without taking the activation keeps the cursor no longer than this.
constexpr std::chrono::milliseconds kLookingLimit{10000};

struct Entry {
    unsigned looking = 0;  // the starting cursor's token while the opener looks
    bool box = false;
};

std::map<std::string, Entry> g_entries;

void ForgetIfDone(const std::string& key)
{
    auto it = g_entries.find(key);
    if (it != g_entries.end() && it->second.looking == 0 && !it->second.box)
        g_entries.erase(it);
}

}  // namespace

bool UnderWay(const std::string& key) { return g_entries.count(key) != 0; }

unsigned BeginLooking(const std::string& key)
{
    // The cursor's end, however it comes, clears this opener's mark and no later one's.
    auto own = std::make_shared<unsigned>(0);
    const unsigned token = platform::framework::BeginStartingCursor(kLookingLimit, [key, own] {
        auto it = g_entries.find(key);
        if (it != g_entries.end() && it->second.looking == *own) {
            it->second.looking = 0;
            ForgetIfDone(key);
        }
    });
    if (token != 0) {
        *own = token;
        g_entries[key].looking = token;
    }
    return token;
}

void EndLooking(unsigned token)
{
    if (token != 0)
        platform::framework::EndStartingCursor(token);
}

void BeginBox(const std::string& key) { g_entries[key].box = true; }

void EndBox(const std::string& key)
{
    auto it = g_entries.find(key);
    if (it == g_entries.end())
        return;
    it->second.box = false;
    ForgetIfDone(key);
}

}  // namespace shell
