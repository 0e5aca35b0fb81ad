// What the sound server is told about the program's client and stream, so that the
// desktop mixer shows it under its own name and icon and remembers its own volume.
//
// From the program's identity (platform/base/identity.h); where that is unset, the
// application is named after the executable and the id and icon are left out.
//
// Threads: any; the identity is set before any output opens.
#pragma once

namespace platform::sound {

// The role of the stream. "test": what a test-tone generator plays. Servers key stored
// volumes by role first (PulseAudio's stream-restore, PipeWire's restore-stream), so a
// shared role such as "music" would start the tone at the music players' volume; and
// role-based corking pauses "music" and "video" during calls, which would cut a tone
// someone is measuring or listening to. "test" is one of the roles servers know, and
// none of them corks it or shares it with everyday players.
inline constexpr const char* kMediaRole = "test";

// Strings of the program's identity or of the process, valid for the process's life;
// nothing is copied, so nothing here allocates.
struct StreamIdentity {
    const char* application_name;  // never empty
    const char* application_id;    // empty when unset: left out
    const char* icon_name;         // empty when unset: left out
    const char* media_name;        // the stream's name: the application's
};

StreamIdentity stream_identity() noexcept;

} // namespace platform::sound
