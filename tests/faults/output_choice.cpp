// The program on one output of the table, named at build time, for the faults that
// must reach a server through each output; the program itself never picks one.
#include "platform/sound/outputs.h"

namespace {

const bool g_chosen = (platform::sound::set_output_choice(HUMBIRD_OUTPUT), true);

} // namespace
