/*
 * Tests the texts typed into dialog fields and turns the first failure into an element name with a
 * message for the user. Each check runs its tests in a fixed order and returns at once, so that
 * order decides which message appears when several things are wrong. The small helpers at the top
 * measure, scan and convert; the checks combine them, and a null text ends up treated like an
 * empty one. Emptiness is tested before digits where a field is required, because the digit scan
 * accepts an empty text. Nothing is kept between calls.
 */
#include "chatdesk/windows/FieldChecks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/gbk.h"

namespace chatdesk {

namespace {

// Null counts as length zero, so a missing text gets the same result as an empty one. The checks
// also rely on this: a length above zero proves that the pointer may be read.
std::size_t length(const char* text) { return text ? std::strlen(text) : 0; }

// The module's rules for digits and quotes, here too so that the checks stand alone (the fuzz build
// takes this file without the module): a GBK character's trail byte is never a quote or backslash.
bool allDigits(const char* text) {
    // Null fails but an empty text passes, since the loop finds no wrong character. Callers
    // therefore test for emptiness or a minimum length first.
    if (!text) return false;
    for (; *text; ++text)
        if (*text < '0' || *text > '9') return false;
    return true;
}

bool hasQuoteOrBackslash(const char* text) {
    if (!text) return false;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        // The trail byte is skipped together with its lead, because in GBK it may have the value
        // 0x5C, the backslash, while being half of a character. Testing byte by byte would refuse
        // ordinary Chinese text.
        if (platform::isGbkLead(*p)) {
            // A lead byte right before the terminator has no trail. Stopping here keeps the two
            // increments from stepping over the terminator.
            if (!p[1]) return false;
            ++p;
            continue;
        }
        if (*p == '\\' || *p == '\'' || *p == '"') return true;
    }
    return false;
}
const char* orEmpty(const char* text) { return text ? text : ""; }

CheckResult problem(const char* field, std::string message) { return FieldProblem{field, std::move(message)}; }

// A text longer than 255 bytes is cut, still terminated. The pattern must match the argument
// types, as nothing checks them here.
template <typename... Args>
std::string format(const char* pattern, Args... args) {
    char text[256];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

// "<what>中不能含有 \、'、" with a double quote and " 等字符".
std::string quoteMessage(const char* start) { return std::string(start) + "\"" + " 等字符"; }

// The value of the leading digits, saturating above 32 bits.
std::uint64_t leadingValue(const char* text) {
    std::uint64_t value = 0;
    for (const char* p = orEmpty(text); *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + static_cast<unsigned>(*p - '0');
        // Stopping at the first value above 32 bits keeps the 64-bit product from wrapping,
        // however many digits follow. "4294967295" comes back exactly; "4294967296" and anything
        // larger give 0x100000000, which callers recognise by comparing with 0xFFFFFFFF. Null,
        // empty or a text starting with another character gives 0.
        if (value > 0xFFFFFFFFull) return 0x100000000ull;
    }
    return value;
}

}  // namespace

// The result is written only on success, so the caller's variable keeps its old value after false.
// Null for value is allowed and makes this a pure test.
bool ParseUnsigned32(const char* text, std::uint32_t* value) {
    if (!text || !*text || !allDigits(text)) return false;
    const std::uint64_t v = leadingValue(text);
    if (v > 0xFFFFFFFFull) return false;
    if (value) *value = static_cast<std::uint32_t>(v);
    return true;
}

CheckResult CheckProxyFields(const ProxyFields& f, bool settingsPage) {
    const std::size_t address = length(f.address), port = length(f.port), user = length(f.user),
                      password = length(f.password);
    // Both branches refuse the same addresses, empty or above 15 bytes; only the wording of the
    // length message differs.
    if (settingsPage) {
        if (address > 15) return problem("nServerAdress", format("填写的服务器地址不要超过 %d 个字符", 15));
        if (address == 0) return problem("nServerAdress", "服务器地址不能为空");
    } else {
        if (address == 0) return problem("nServerAdress", "服务器地址不能为空");
        if (address > 15) return problem("nServerAdress", format("服务器地址最大 %u 个字符", 15u));
    }
    if (port == 0) return problem("nServerPort", "端口号不能为空");
    if (port > 10) return problem("nServerPort", "端口号最大10个字符");
    if (!allDigits(f.port)) return problem("nServerPort", "端口号只能由数字组成");
    if (user == 0) return problem("nUserName", "用户名不能为空");
    if (user > 128) return problem("nUserName", format("填写的用户名不要超过 %d 个字符", 128));
    if (!settingsPage && hasQuoteOrBackslash(f.user)) return problem("nUserName", quoteMessage("填写的用户名中不能含有 \\、'、"));
    // The password element has a different name in each dialog, and the name returned must be the
    // one in the dialog being checked.
    const char* passwordField = settingsPage ? "nUserPassword" : "nUserPasswd";
    if (password == 0) return problem(passwordField, "密码不能为空");
    if (password > 128) return problem(passwordField, format("填写的密码不要超过 %d 个字符", 128));
    if (!settingsPage && hasQuoteOrBackslash(f.password))
        return problem(passwordField, quoteMessage("填写的密码中不能含有 \\、'、"));
    return std::nullopt;
}

// Splits by position: "01012345678" gives zone 10 and number 12345678. At least four digits are
// needed so that one remains after the zone. Both outputs are written only once every test has
// passed, and either may be null.
bool SplitAccount(const char* account, std::uint16_t* zone, std::uint32_t* number) {
    const std::size_t n = length(account);
    if (n < 4 || n > 15 || !allDigits(account)) return false;
    // Up to twelve digits can follow the zone, more than 32 bits hold, so the saturated value is
    // tested before it is narrowed.
    const std::uint64_t rest = leadingValue(account + 3);
    if (rest > 0xFFFFFFFFull) return false;
    const unsigned z = static_cast<unsigned>((account[0] - '0') * 100 + (account[1] - '0') * 10 + (account[2] - '0'));
    if (zone) *zone = static_cast<std::uint16_t>(z);
    if (number) *number = static_cast<std::uint32_t>(rest);
    return true;
}

// The length limits come before the digit test, so a short text with letters is reported as too
// short.
CheckResult CheckRegistrationAccount(const char* account) {
    const std::size_t n = length(account);
    if (n <= 8) return problem("nRegInfo_Account", "注册帐号不能少于 9 个数字");
    if (n >= 16) return problem("nRegInfo_Account", format("注册帐号最多只能 %u 个数字", 15u));
    if (!allDigits(account)) return problem("nRegInfo_Account", "注册帐号只能由数字组成");
    // Up to twelve digits follow the zone; the service's number is 32 bits.
    if (!SplitAccount(account, nullptr, nullptr)) return problem("nRegInfo_Account", "注册帐号超出范围");
    return std::nullopt;
}

CheckResult CheckRegistration(const RegistrationFields& f) {
    // This test must stay first: it proves that the account is not null and has at least nine
    // bytes before the prefix is compared.
    const std::size_t n = length(f.account);
    if (n <= 8) return problem("nRegInfo_Account", "注册帐号不能少于 9 个数字");
    char zone[16];
    // The zone is printed without leading zeros and at most five digits long, so it fits. Zone 755
    // gives "755": the account "755123456" passes the prefix test and "756123456" fails it. That
    // failure names no element.
    std::snprintf(zone, sizeof zone, "%u", static_cast<unsigned>(f.zone));
    // The account begins with the zone's digits. Compared over three characters, as zones of three
    // digits are, a shorter zone (the IM library's default 10) could never match: every registration was
    // refused.
    if (std::strncmp(f.account, zone, std::min<std::size_t>(3, std::strlen(zone))) != 0) return problem(nullptr, format("注册用户号码请用%u开头", static_cast<unsigned>(f.zone)));
    if (n >= 16) return problem("nRegInfo_Account", format("注册帐号最多只能 %u 个数字", 15u));
    if (!allDigits(f.account)) return problem("nRegInfo_Account", "注册帐号只能由数字组成");
    if (!SplitAccount(f.account, nullptr, nullptr)) return problem("nRegInfo_Account", "注册帐号超出范围");
    // An empty nickname passes here, unlike in the settings page's check.
    if (length(f.nickname) > 20) return problem("nRegInfo_NickName", format("昵称最大只能 %u 个字符", 20u));
    if (hasQuoteOrBackslash(f.nickname)) return problem("nRegInfo_NickName", quoteMessage("昵称中不能含有 \\\\、'、"));
    const std::size_t password = length(f.password);
    if (password == 0) return problem("nRegInfo_PassWord", "密码不能为空");
    if (password >= 41) return problem("nRegInfo_PassWord", format("填写的密码不要超过 %d 个字符", 40));
    if (hasQuoteOrBackslash(f.password)) return problem("nRegInfo_PassWord", quoteMessage("填写的密码中不能含有 \\\\、'、"));
    // The password is known to be non-empty by now; a null confirmation is compared as an empty
    // text and so counts as a mismatch.
    if (std::strcmp(orEmpty(f.password), orEmpty(f.confirmation)) != 0)
        return problem("nRegInfo_PassWord", "密码两次输入不一致，请重新输入");
    return std::nullopt;
}

CheckResult CheckBaseInfo(const BaseInfoFields& f) {
    const std::size_t nickname = length(f.nickname);
    if (nickname == 0) return problem("nBase_EditNikeName", "昵称不能为空");
    if (nickname >= 21) return problem("nBase_EditNikeName", format("昵称最大只能 %u 个字符", 20u));
    if (hasQuoteOrBackslash(f.nickname)) return problem("nBase_EditNikeName", quoteMessage("昵称中不能含有 \\\\、'、"));
    const std::size_t phone = length(f.phone);
    // The phone is optional, and its rules apply only when something was typed. The leading zero
    // is tested before the length, so "5" gets the hint about prefixes and "05" the message about
    // too few digits.
    if (phone > 0) {
        if (f.phone[0] != '0')
            return problem("nBase_EditRegPhone",
                           "注册的电话号码要以0开头\n如果是手机，请在号码前面加0\n如果是固定电话或小灵通，请在号码前面加0+区号（如:北京010）");
        if (phone > 20) return problem("nBase_EditRegPhone", format("电话号码最多只能 %u 个数字", 20u));
        if (phone < 7) return problem("nBase_EditRegPhone", "电话号码不能少于 7 个数字");
        if (!allDigits(f.phone)) return problem("nBase_EditRegPhone", "电话号码只能由数字组成");
    }
    if (length(f.email) >= 64) return problem("nBase_EditEmail", format("邮件地址最多只能 %u 个字符", 63u));
    if (hasQuoteOrBackslash(f.email)) return problem("nBase_EditEmail", quoteMessage("邮件地址中不能含有 \\\\、'、"));
    return std::nullopt;
}

CheckResult CheckDetailInfo(const DetailFields& f) {
    if (length(f.age) >= 4) return problem("nDetailInfo_Age", "请正确输入年龄");
    // Three characters can still exceed the limit: "100" passes and "101" is refused here. An
    // empty age counts as 0 and passes.
    if (leadingValue(f.age) > 100) return problem("nDetailInfo_Age", "请正确输入年龄(0-100)");
    struct Limited {
        const char* field;
        const char* text;
        std::size_t max;  // longest accepted
        const char* tooLong;
        int shown;
        const char* quotes;
    };
    // The rows are checked from top to bottom, so their order is the order in which problems are
    // reported. The limit in max is what is tested and shown is what the message prints; change
    // them together.
    const Limited rows[] = {
        {"nDetailInfo_RealName", f.realName, 20, "填写的真实姓名不要超过 %d 个字符", 20, "填写的真实姓名中不能含有 \\\\、'、"},
        {"nDetailInfo_Work", f.work, 24, "职业描述不能超过 %d 个字符", 24, "职业描述中不能含有 \\\\、'、"},
        {"nDetailInfo_Like", f.hobbies, 63, "个人爱好不能超过 %d 个字符", 63, "个人爱好中不能含有 \\\\、'、"},
        {"nDetailInfo_City", f.city, 20, "市名称不能超过 %d 个字符", 20, "市名称中不能含有 \\\\、'、"},
    };
    // Empty or null texts pass both tests, so these fields are optional.
    for (const Limited& row : rows) {
        if (length(row.text) > row.max) return problem(row.field, format(row.tooLong, row.shown));
        if (hasQuoteOrBackslash(row.text)) return problem(row.field, quoteMessage(row.quotes));
    }
    // The postal code is stored in 32 bits: a larger number is no postal code.
    if (length(f.postalCode) > 10 || leadingValue(f.postalCode) > 0xFFFFFFFFull)
        return problem("nDetailInfo_PostalCode", "请正确填写邮政编码");
    if (length(f.description) > 250) return problem("nDetailInfo_SelfDescribe", format("自我描述不能超过 %d 个字符", 250));
    if (hasQuoteOrBackslash(f.description))
        return problem("nDetailInfo_SelfDescribe", quoteMessage("自我描述中不能含有 \\\\、'、"));
    return std::nullopt;
}

CheckResult CheckPasswordChange(const char* current, const char* new1, const char* new2) {
    const char* fields[3] = {"nCurPasswd", "nNewPasswd1", "nNewPasswd2"};
    const std::size_t lengths[3] = {length(current), length(new1), length(new2)};
    // Each rule runs over all three fields before the next rule starts. With a current password
    // "ab" and an empty first new one, the empty field is reported, not the short one. After these
    // loops no pointer is null, which the comparisons below need.
    for (int i = 0; i < 3; ++i)
        if (lengths[i] == 0) return problem(fields[i], "密码不能为空");
    for (int i = 0; i < 3; ++i)
        if (lengths[i] < 3) return problem(fields[i], "密码长度不能少于3");
    for (int i = 0; i < 3; ++i)
        if (lengths[i] > 40) return problem(fields[i], format("密码最长不能超过 %d 个字符", 40));
    if (std::strcmp(new1, new2) != 0) return problem("nNewPasswd1", kPasswordMismatch);
    // The two new passwords are equal at this point, so comparing one of them with the current
    // password is enough.
    if (std::strcmp(new1, current) == 0) return problem("nNewPasswd1", "您输入的新旧密码完全一样,请重新输入");
    return std::nullopt;
}

// Both texts must have 6 to 24 bytes, and the card number is reported before the password. Their
// characters are not examined.
CheckResult CheckTopUp(const char* card, const char* password) {
    const std::size_t c = length(card), p = length(password);
    if (c == 0) return problem("nDlgChargeValue_CardNum", "请输入您的充值卡卡号");
    if (c <= 5) return problem("nDlgChargeValue_CardNum", "卡号不能少于6个字符\n请重新填写卡号");
    if (c >= 25) return problem("nDlgChargeValue_CardNum", "卡号不能大于24个字符\n请重新填写卡号");
    if (p == 0) return problem("nDlgChargeValue_CardPasswd", "请输入您的充值卡密码");
    if (p <= 5) return problem("nDlgChargeValue_CardPasswd", "密码不能少于6个字符\n请重新填写密码");
    if (p >= 25) return problem("nDlgChargeValue_CardPasswd", "密码不能大于24个字符\n请重新填写密码");
    return std::nullopt;
}

// The remainder is padded to two digits: 1205 gives "12.05" and 5 gives "0.05".
std::string BalanceText(std::uint32_t hundredths) {
    return format("%u.%02u 元", hundredths / 100, hundredths % 100);
}

}  // namespace chatdesk
