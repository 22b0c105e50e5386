#pragma once
// The classroom program from its start to its exit code.
#include <optional>
#include <string_view>

namespace classroom {

// The launch text is what followed the first '?' of the program's argument, none without one.
int runClassroomApp(std::optional<std::string_view> launchText);

}  // namespace classroom
