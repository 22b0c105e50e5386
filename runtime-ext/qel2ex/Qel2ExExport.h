#pragma once
#include "platform/export.h"

// What the extension library exports to plug-ins and outside callers.
#define QEL2EX_API QEL_EXPORT
