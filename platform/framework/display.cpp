// Whether the display the toolkit will open answers, asked before the toolkit starts:
// Qt aborts the process when its platform cannot connect. The display libraries are
// opened at run time, as the toolkit's platform plugins open them, so the framework links
// neither; each probe connects and disconnects at once.
#include "platform/framework/toolkit.h"

#include <dlfcn.h>

#include <cstdlib>
#include <string>

namespace platform::framework {
namespace {

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Runs use with the shared library name opened (false when it cannot be opened).
template <class Use>
bool WithLibrary(const char* name, Use use)
{
    void* lib = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return false;
    const bool result = use(lib);
    dlclose(lib);
    return result;
}

template <class Function>
Function Symbol(void* lib, const char* name)
{
    return reinterpret_cast<Function>(dlsym(lib, name));
}

// True when an X server answers on $DISPLAY (the full connection set-up, as Qt's does).
bool X11Answers()
{
    return WithLibrary("libxcb.so.1", [](void* lib) {
        auto connect = Symbol<void* (*)(const char*, int*)>(lib, "xcb_connect");
        auto hasError = Symbol<int (*)(void*)>(lib, "xcb_connection_has_error");
        auto disconnect = Symbol<void (*)(void*)>(lib, "xcb_disconnect");
        if (!connect || !hasError || !disconnect)
            return false;
        void* c = connect(nullptr, nullptr);
        const bool answers = c && hasError(c) == 0;
        if (c)
            disconnect(c);  // also frees a connection that failed
        return answers;
    });
}

// True when a Wayland compositor answers on $WAYLAND_DISPLAY (default wayland-0).
bool WaylandAnswers()
{
    return WithLibrary("libwayland-client.so.0", [](void* lib) {
        auto connect = Symbol<void* (*)(const char*)>(lib, "wl_display_connect");
        auto roundtrip = Symbol<int (*)(void*)>(lib, "wl_display_roundtrip");
        auto disconnect = Symbol<void (*)(void*)>(lib, "wl_display_disconnect");
        if (!connect || !roundtrip || !disconnect)
            return false;
        void* d = connect(nullptr);
        if (!d)
            return false;
        const bool answers = roundtrip(d) >= 0;
        disconnect(d);
        return answers;
    });
}

}  // namespace

bool HasDisplay()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (!Env(name).empty())
            return true;
    return false;
}

std::string DisplayProblem()
{
    if (!HasDisplay())
        return "a graphical desktop is needed, but no display was found";
    const std::string platform = Env("QT_QPA_PLATFORM");
    const std::string first = platform.substr(0, platform.find(';'));
    const bool wayland = first.rfind("wayland", 0) == 0;
    const bool x11 = first == "xcb";
    if (!first.empty() && !wayland && !x11)
        return {};  // offscreen and the other platforms need no display server
    if (wayland) {
        if (WaylandAnswers())
            return {};
        const std::string name = Env("WAYLAND_DISPLAY").empty() ? "wayland-0" : Env("WAYLAND_DISPLAY");
        return "the Wayland display \"" + name + "\" does not answer";
    }
    if (!Env("DISPLAY").empty() && X11Answers())
        return {};
    if (!x11 && !Env("WAYLAND_DISPLAY").empty() && WaylandAnswers()) {
        // Only Wayland answers: the toolkit's Wayland platform, not its failing X11 one.
        setenv("QT_QPA_PLATFORM", "wayland", 1);
        return {};
    }
    if (!Env("DISPLAY").empty())
        return "the X display \"" + Env("DISPLAY") + "\" does not answer";
    if (!Env("WAYLAND_DISPLAY").empty())
        return "the Wayland display \"" + Env("WAYLAND_DISPLAY") + "\" does not answer";
    return "a graphical desktop is needed, but no display was found";
}

}  // namespace platform::framework
