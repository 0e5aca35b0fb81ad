// The steady clock the sound buffers read, in nanoseconds: the play cursor's pacing and
// the first take's wait. Any thread. Defined in a file of its own, so that a program
// may link a clock of its own in its place (the tests set time by hand).
#pragma once

#include <cstdint>

namespace platform::sound {

std::int64_t steady_nanoseconds() noexcept;

} // namespace platform::sound
