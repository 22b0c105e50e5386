#include "ElevunLogic.h"

#include <strings.h>

#include <algorithm>

#include "platform/gbk.h"

namespace elevun {
namespace {

// Characters as the dialog counts them: a GBK pair is one.
std::size_t characters(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i, ++count) {
        if (platform::isGbkLead(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) ++i;
    }
    return count;
}

bool allDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::optional<LoginRefusal> checkLogin(std::string_view account, std::string_view password) {
    if (account.empty()) return LoginRefusal{"请输入账号", false};
    const std::size_t length = characters(account);
    if (length < kAccountMin || length > kAccountMax) {
        return LoginRefusal{"用户账号最短 " + std::to_string(kAccountMin) + " 个数字\n最长 " + std::to_string(kAccountMax) + " 个数字",
                            true};
    }
    if (!allDigits(account)) return LoginRefusal{"账号只能是数字\n请重新输入", false};
    if (password.empty()) return LoginRefusal{"请输入密码", false};
    const std::size_t secret = characters(password);
    if (secret < 3) return LoginRefusal{"密码不能少于三个字符", true};
    if (secret > kPasswordMax) return LoginRefusal{"密码最长不能超过 " + std::to_string(kPasswordMax) + " 个字符", true};
    return std::nullopt;
}

std::vector<std::string> listAccounts(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::error_code kind;
        if (!entry.is_directory(kind)) continue;
        const std::string name = entry.path().filename().string();
        if (name.empty() || name[0] == '.' || !allDigits(name)) continue;
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<AccountBox> accountEventBox(std::uint32_t code, std::uint32_t subCode, std::uint32_t data) {
    switch (code) {
        case 1225:
            switch (subCode) {
                case 1: return AccountBox{"用户不存在"};
                case 2: return AccountBox{"密码错误"};
                case 4: return AccountBox{"获得列表数据失败"};
                case 5: return AccountBox{"操作错误"};
                case 255: return AccountBox{"服务器异常错误"};
                default: return std::nullopt;  // 0 opens the page
            }
        case 1226:
            if (subCode == 0 && data == 1) return AccountBox{"你的账号已经从另外一个地方登陆\n请重新登陆", true};
            return std::nullopt;
        case 1231:
            return AccountBox{"客户端需要更新"};
        case 1236:
            switch (subCode) {
                case 3: return AccountBox{"注册账号超时"};
                case 4: return AccountBox{"获取局号列表超时"};
                case 5: return AccountBox{"检查账号是否可注册超时"};
                case 6: return AccountBox{"获取系统提供的账号超时"};
                default: return std::nullopt;
            }
        default:
            return std::nullopt;
    }
}

std::optional<std::string> classroomAddress(std::string_view webBase, std::string_view courseCode,
                                            std::uint32_t userNumber) {
    auto startsWith = [&](std::string_view scheme) {
        return webBase.size() > scheme.size() && ::strncasecmp(webBase.data(), scheme.data(), scheme.size()) == 0;
    };
    if (!startsWith("http://") && !startsWith("https://")) return std::nullopt;
    std::string address(webBase);
    address += "/OlClassroom.asp?cour=";
    static const char hex[] = "0123456789ABCDEF";
    for (unsigned char c : courseCode) {
        const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
                           c == '_' || c == '.' || c == '~';
        if (plain) {
            address += static_cast<char>(c);
        } else {
            address += '%';
            address += hex[c >> 4];
            address += hex[c & 15];
        }
    }
    address += std::to_string(userNumber);
    return address;
}

std::string accountTitle(std::uint16_t high, std::uint32_t low) { return std::to_string(high) + std::to_string(low); }

}  // namespace elevun

namespace elevun {

void EventGate::open(Deliver deliver) {
    {
        std::lock_guard lock(mutex_);
        closed_ = deliver == nullptr;
        deliver_ = std::move(deliver);
    }
    opened_.notify_all();
}

std::intptr_t EventGate::pass(const void* event) {
    if (event == nullptr) return 0;
    Deliver deliver;
    {
        std::unique_lock lock(mutex_);
        if (!opened_.wait_for(lock, limit_, [&] { return deliver_ != nullptr || closed_; })) return 0;
        deliver = deliver_;
    }
    return deliver ? deliver(event) : 0;
}

}  // namespace elevun
