#pragma once
#include "platform/export.h"

// What qel2 exports to the launcher and the plug-ins.
#define QEL2_API QEL_EXPORT
