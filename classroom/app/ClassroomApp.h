#pragma once
// The classroom program from its start to its exit code.
#include <optional>
#include <string_view>

#include "platform/wintypes.h"

namespace classroom {

// The launch text is what followed the first '?' of the program's argument, none without one.
int runClassroomApp(std::optional<std::string_view> launchText);

// The hand-offs still queued for the instance's window once no frame takes them (the start failed, or
// the frame has gone): their blocks are freed, their texts dropped.
void releaseHandOffs(HWND instance);

}  // namespace classroom
