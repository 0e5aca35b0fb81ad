// The application framework: application object, dialogs from templates, message maps,
// data exchange, control wrappers, menus, message boxes, strings.
#pragma once

#include "platform/framework/app.h"
#include "platform/framework/cstring.h"
#include "platform/framework/ddx.h"
#include "platform/framework/messages.h"
#include "platform/framework/msgmap.h"
#include "platform/framework/resources.h"
#include "platform/framework/window.h"
