// Who the running program is, as the desktop knows it: the name people see, the
// reverse-DNS application id (the desktop entry's file name without ".desktop", the
// AppStream id, the Wayland app id) and the icon's theme name.
//
// Set once by the framework at start-up, before any window or sound output is made,
// from the application object (its name and SetAppID); read by the stand-ins that tell
// the desktop about the program (the toolkit, the sound server's client and stream
// properties). Unset fields are empty strings, never null; readers then leave the
// property out. Strings are copied; any thread may read after start-up.
#pragma once

#include <string>
#include <utility>

namespace platform {

struct ProgramIdentity {
    std::string name;       // e.g. "Humbird"
    std::string app_id;     // e.g. "org.humbird.Humbird"
    std::string icon_name;  // the icon theme's name for the program's icon
};

namespace detail {
inline ProgramIdentity& program_identity_storage()
{
    static ProgramIdentity identity;
    return identity;
}
} // namespace detail

// Called on the user-interface thread before other threads start.
inline void set_program_identity(ProgramIdentity identity)
{
    detail::program_identity_storage() = std::move(identity);
}

inline const ProgramIdentity& program_identity() { return detail::program_identity_storage(); }

} // namespace platform
