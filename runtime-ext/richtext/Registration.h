#pragma once
// Registers the rich-text classes with the runtime's class registry: "myBR", "mytypeset" and
// "myrichedit", in that order.
#include "platform/export.h"

QEL_EXPORT void registerRichTextClasses();
