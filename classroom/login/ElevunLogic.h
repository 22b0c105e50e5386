#pragma once
// Elevun's decisions that need no window and no library: the login dialog's check, the accounts the
// dialog offers, the answers to the account events, and the online-classroom address. Texts are GBK.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace elevun {

inline constexpr std::size_t kAccountMax = 15;
inline constexpr std::size_t kAccountMin = 6;
inline constexpr std::size_t kPasswordMax = 40;

// The dialog's message for an entry it refuses (caption "提示"), and whether it carries the error icon.
struct LoginRefusal {
    std::string text;
    bool errorIcon = false;
    bool operator==(const LoginRefusal&) const = default;
};
// Nothing when the account and password may go to the login.
std::optional<LoginRefusal> checkLogin(std::string_view account, std::string_view password);
// The check a login dialog runs on its entry (GBK account and password) before it gives it back.
using LoginCheck = std::function<std::optional<LoginRefusal>(const std::string& account, const std::string& password)>;
// A refusal's message box: caption "提示", over the dialog.
inline constexpr const char* kRefusalCaption = "提示";

// The sub-folders of the library's folder whose names are all digits (none beginning with '.'), in
// name order so the first offered is the same on every run.
std::vector<std::string> listAccounts(const std::filesystem::path& folder);

// The message box of an account event (code, sub-code, data), or nothing.
struct AccountBox {
    std::string text;
    bool errorIcon = false;  // with task-modal and top-most
    bool operator==(const AccountBox&) const = default;
};
std::optional<AccountBox> accountEventBox(std::uint32_t code, std::uint32_t subCode, std::uint32_t data);

// Web base + "/OlClassroom.asp?cour=" + course code + user number. The course code is percent-encoded
// outside the characters a service code uses; a base that is not http or https gives nothing.
std::optional<std::string> classroomAddress(std::string_view webBase, std::string_view courseCode,
                                            std::uint32_t userNumber);
// "%u%u" of the own record's 16-bit and 32-bit numbers: the window's title.
std::string accountTitle(std::uint16_t high, std::uint32_t low);

}  // namespace elevun

#include <condition_variable>
#include <functional>
#include <mutex>

namespace elevun {

// Where the library's event callback hands its events: to the frame's window once it exists. The login
// is asked for before the frame is made, so an answer may come first: the callback then waits (at most
// the limit) for the frame, the event record staying lent to it meanwhile, instead of dropping it.
class EventGate {
public:
    using Deliver = std::function<std::intptr_t(const void* event)>;
    explicit EventGate(std::chrono::milliseconds limit = std::chrono::seconds(10)) : limit_(limit) {}
    // The frame exists (deliver sends to its window) or is gone (null).
    void open(Deliver deliver);
    // On the library's thread: the frame's answer, or 0 when no frame came within the limit.
    std::intptr_t pass(const void* event);

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    Deliver deliver_;
    bool closed_ = false;
    std::chrono::milliseconds limit_;
};

}  // namespace elevun
