#pragma once
// Every library of the project builds with hidden visibility; each exports only what other libraries use.
#define QEL_EXPORT __attribute__((visibility("default")))

// The platform library's own export macro.
#define PLATFORM_API QEL_EXPORT
