#pragma once
// The texts the people dialogs show for another user's record: gender, phone, account number.
#include <cstdio>
#include <string>

#include "im/ImSession.h"

namespace chatdesk {

inline const char* genderText(unsigned gender) { return gender == 1 ? "男" : gender == 2 ? "女" : "保密"; }
inline const char* phoneText(unsigned flags) { return (flags & 0x40) ? "已注册电话" : "未注册电话"; }
// Zone and number side by side, both unsigned: numbers above 2^31 are no negative numbers.
inline std::string accountText(unsigned zone, unsigned number) {
    char text[32];
    std::snprintf(text, sizeof text, "%u%u", zone, number);
    return text;
}
inline std::string accountText(const wobbin::PeerRecord& peer) { return accountText(peer.zone(), peer.number()); }

}  // namespace chatdesk
