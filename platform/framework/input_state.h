// The state of the input while the framework dispatches a key of the user.
#pragma once

#include <Qt>

namespace platform::framework {

// The modifiers of the key being dispatched, else the keyboard's present ones.
Qt::KeyboardModifiers CurrentModifiers();

}  // namespace platform::framework
