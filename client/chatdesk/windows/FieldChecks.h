#pragma once
// The field checks of the client's dialogs as plain functions of the typed texts: each gives the first
// failing field and its message, or nothing. Lengths are bytes, as the dialogs' buffers count them.
// They read only the texts they are given (each up to its terminator) and never wrap a number.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/export.h"

#ifndef CHATDESK_API
#define CHATDESK_API QEL_EXPORT
#endif

namespace chatdesk {

struct FieldProblem {
    const char* field;    // the element to focus, or null
    std::string message;  // GBK
};
using CheckResult = std::optional<FieldProblem>;

// Whole decimal text that fits in 32 bits (no sign, no blanks); false otherwise.
CHATDESK_API bool ParseUnsigned32(const char* text, std::uint32_t* value);

// The proxy fields of the network dialog (settingsPage false) or of the settings dialog's proxy page.
struct ProxyFields {
    const char* address;
    const char* port;
    const char* user;
    const char* password;
};
CHATDESK_API CheckResult CheckProxyFields(const ProxyFields& fields, bool settingsPage);

// Registration: the account alone ("CheckAccount"), and everything before submitting.
CHATDESK_API CheckResult CheckRegistrationAccount(const char* account);
struct RegistrationFields {
    const char* account;
    const char* nickname;
    const char* password;
    const char* confirmation;
    std::uint16_t zone;
};
CHATDESK_API CheckResult CheckRegistration(const RegistrationFields& fields);
// The account's zone (its first three digits) and number (the rest), both range-checked.
CHATDESK_API bool SplitAccount(const char* account, std::uint16_t* zone, std::uint32_t* number);

// Settings pages.
struct BaseInfoFields {
    const char* nickname;
    const char* phone;
    const char* email;
};
CHATDESK_API CheckResult CheckBaseInfo(const BaseInfoFields& fields);
struct DetailFields {
    const char* age;
    const char* realName;
    const char* work;
    const char* hobbies;
    const char* city;
    const char* postalCode;
    const char* description;
};
CHATDESK_API CheckResult CheckDetailInfo(const DetailFields& fields);

// Account dialogs. A mismatch of the two new passwords empties both.
inline constexpr const char* kPasswordMismatch = "两次输入的密码不一致,请重新输入";
CHATDESK_API CheckResult CheckPasswordChange(const char* current, const char* new1, const char* new2);
CHATDESK_API CheckResult CheckTopUp(const char* card, const char* password);

// "%u.%02u 元" of a balance in hundredths.
CHATDESK_API std::string BalanceText(std::uint32_t hundredths);

}  // namespace chatdesk
