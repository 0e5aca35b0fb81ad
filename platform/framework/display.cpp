// Whether the display the toolkit will open answers, asked before the toolkit starts:
// Qt aborts the process when its platform cannot connect. The display libraries are
// opened at run time, as the toolkit's platform plugins open them, so the framework links
// neither; each probe connects and disconnects at once.
#include "platform/framework/toolkit.h"

#include <dlfcn.h>

#include <cstdlib>
#include <string>

namespace afx {
namespace {

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// True when an X server answers on $DISPLAY (the full connection set-up, as Qt's does).
bool X11Answers()
{
    void* lib = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return false;
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    using Disconnect = void (*)(void*);
    auto connect = reinterpret_cast<Connect>(dlsym(lib, "xcb_connect"));
    auto hasError = reinterpret_cast<HasError>(dlsym(lib, "xcb_connection_has_error"));
    auto disconnect = reinterpret_cast<Disconnect>(dlsym(lib, "xcb_disconnect"));
    bool answers = false;
    if (connect && hasError && disconnect) {
        void* c = connect(nullptr, nullptr);
        answers = c && hasError(c) == 0;
        if (c)
            disconnect(c);  // also frees a connection that failed
    }
    dlclose(lib);
    return answers;
}

// True when a Wayland compositor answers on $WAYLAND_DISPLAY (default wayland-0).
bool WaylandAnswers()
{
    void* lib = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return false;
    using Connect = void* (*)(const char*);
    using Roundtrip = int (*)(void*);
    using Disconnect = void (*)(void*);
    auto connect = reinterpret_cast<Connect>(dlsym(lib, "wl_display_connect"));
    auto roundtrip = reinterpret_cast<Roundtrip>(dlsym(lib, "wl_display_roundtrip"));
    auto disconnect = reinterpret_cast<Disconnect>(dlsym(lib, "wl_display_disconnect"));
    bool answers = false;
    if (connect && roundtrip && disconnect) {
        if (void* d = connect(nullptr)) {
            answers = roundtrip(d) >= 0;
            disconnect(d);
        }
    }
    dlclose(lib);
    return answers;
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

}  // namespace afx
