/*
 * Picks the stream's names by fallback: the identity's name, then the executable's, then "sound",
 * so neither application nor media name is empty.
 */
#include "platform/sound/stream_identity.h"

#include "platform/base/identity.h"

#include <errno.h>

namespace platform::sound {

StreamIdentity stream_identity() noexcept
{
    const ProgramIdentity& program = program_identity();
    const char* name = !program.name.empty() ? program.name.c_str() : program_invocation_short_name;
    if (!name || !*name)
        name = "sound";
    return {name, program.app_id.c_str(), program.icon_name.c_str(), name};
}

} // namespace platform::sound
