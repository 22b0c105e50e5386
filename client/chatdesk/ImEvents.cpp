/*
 * Turns the library's events into message texts or into changes to the friend tree. Fixed texts
 * come from tables searched by sub-code, while a successful registration is formatted with its
 * account name. Two handlers also act: friendAnswerMessage adds the friend through the library,
 * and applyPresenceEvent writes the status into the contact record before it redraws and sorts.
 * The handlers read event.data as a pointer without knowing its length, so eventBytesWhole has to
 * accept an event before it reaches them.
 */
#include "chatdesk/ImEvents.h"

#include <cstdio>
#include <cstring>

#include "im/ImSession.h"

namespace chatdesk {

namespace {

struct SubCodeText {
    std::intptr_t subCode;
    const char* text;
};

// The text of a sub-code in a table; the row with sub-code -1 (when present) answers every other one.
const char* lookup(const SubCodeText* rows, std::size_t count, std::intptr_t subCode) {
    // The -1 row is only remembered, so an exact match further down still wins. In kTopUp, 255
    // finds its own text and 9 gets the -1 text; a table without that row gives null.
    const char* other = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        if (rows[i].subCode == subCode) return rows[i].text;
        if (rows[i].subCode == -1) other = rows[i].text;
    }
    return other;
}

// The row count comes from the array type, so adding a row needs no other change.
template <std::size_t N>
const char* lookup(const SubCodeText (&rows)[N], std::intptr_t subCode) {
    return lookup(rows, N, subCode);
}

// There is no -1 row, so a sub-code such as 0 or 3 shows no message.
const SubCodeText kLoginFailures[] = {
    {1, "用户不存在"}, {2, "密码错误"}, {4, "获得列表数据失败"}, {5, "操作错误"}, {255, "服务器异常错误"}};
const SubCodeText kTopUp[] = {
    {0, "充值成功"},   {1, "您所输入的充值卡密码有误"}, {2, "无效的卡"}, {3, "充值失败"}, {4, "该卡已被充值"},
    {255, "充值超时"}, {-1, "充值失败,请重试!"}};
const SubCodeText kTimeOuts[] = {
    {3, "注册账号超时"}, {4, "获取局号列表超时"}, {5, "检查账号是否可注册超时"}, {6, "获取系统提供的账号超时"}};
// Sub-code 0 is missing because imEventMessage handles it before the lookup; here it would fall to
// the -1 row and read as a failure.
const SubCodeText kRegistration[] = {{1, "账号已经存在"}, {2, "注册的电话号码非法"}, {3, "局号错误"}, {-1, "注册失败"}};
const SubCodeText kPassword[] = {
    {0, "修改密码成功"}, {1, "修改密码失败,请重试"}, {255, "修改密码超时,请稍后再试"}, {-1, "修改密码失败"}};
// The -1 row holds the timeout text, so 255 needs no row of its own.
const SubCodeText kProfileChange[] = {{0, "修改个人信息成功"},
                                      {1, "电话不合法,请修改后再试"},
                                      {2, "修改个人信息失败"},
                                      {-1, "修改个人信息超时,请稍后再试"}};

}  // namespace

bool imEventMessage(const wobbin::ImEvent& event, char* out, std::size_t size) {
    // On false, out is left as it was; on true, it holds a terminated text, cut to size - 1 bytes
    // if longer.
    if (!out || size == 0) return false;
    const char* text = nullptr;
    switch (event.code) {
        case wobbin::kEventLoginResult:
            text = lookup(kLoginFailures, event.subCode);
            break;
        case wobbin::kEventLoggedOut:
            if (event.data == 1) text = "你的账号已经从另外一个地方登陆\n请重新登陆";
            break;
        case wobbin::kEventUpdate:
            text = "客户端需要更新";
            break;
        case wobbin::kEventTopUp:
            text = lookup(kTopUp, event.subCode);
            break;
        case wobbin::kEventTimeOut:
            text = lookup(kTimeOuts, event.subCode);
            break;
        case wobbin::kEventRegistration:
            if (event.subCode == 0) {
                // For sub-code 0, data is the address of the account name; a null one leaves the
                // name blank.
                const char* account = reinterpret_cast<const char*>(event.data);
                std::snprintf(out, size, "恭喜您,账号%s注册成功", account ? account : "");
                return true;
            }
            text = lookup(kRegistration, event.subCode);
            break;
        case wobbin::kEventAccountFree:
            text = "所查看的账号可以注册";
            break;
        case wobbin::kEventAccountCheck:
            text = "所查看的账号失败，不可以注册";
            break;
        case wobbin::kEventPassword:
            text = lookup(kPassword, event.subCode);
            break;
        case wobbin::kEventProfileChange:
            text = lookup(kProfileChange, event.subCode);
            break;
        default:
            break;
    }
    if (!text) return false;
    std::snprintf(out, size, "%s", text);
    return true;
}

// Sub-code 1 changes the friend list through the library, so calling this twice for one event
// sends the addition twice.
const char* friendAnswerMessage(const wobbin::ImEvent& event, wobbin::ImSession* im) {
    if (event.code != wobbin::kEventFriendAnswer) return nullptr;
    switch (event.subCode) {
        case 1: {
            // The peer accepted: adding it must work before the user is told so.
            const bool added = im && im->ModifyFriend && im->ModifyFriend(im, 0, event.data, 0) >= 0;
            return added ? "对方接受您的好友邀请" : "加为好友请求失败";
        }
        case 2:
            return "对方拒绝您的好友邀请\n";
        case 3:
            return "加为好友请求失败";
        case 255:
            return "加为好友请求超时";
        default:
            return nullptr;
    }
}

int applyPresenceEvent(CV_TreeContainer* tree, wobbin::ContactListRecord* contacts, const wobbin::ImEvent& event) {
    if (event.code != wobbin::kEventPresenceOnline && event.code != wobbin::kEventPresence) return 0;
    // The range check keeps the cast to a byte exact: 256 would otherwise be stored as status 0.
    if (!contacts || event.data == 0 || event.subCode < 0 || event.subCode > 255) return 0;
    std::uint32_t userId = 0;
    // Copied byte by byte because the address need not be aligned for a 32-bit read.
    std::memcpy(&userId, reinterpret_cast<const void*>(event.data), sizeof userId);
    auto* peer = const_cast<wobbin::PeerRecord*>(FindFriend(contacts, userId));
    if (!peer) return 0;
    peer->setStatus(static_cast<std::uint8_t>(event.subCode));
    CV_PeerCtrl* row = FindFriendRow(tree, contacts, userId);
    if (row) row->refresh();
    sortFriendGroups(tree);
    // A friend without a row still has the new status in the record, though the result is 0.
    return row ? 1 : 0;
}

bool eventBytesWhole(const wobbin::ImEvent& event) {
    const std::size_t data = wobbin::eventDataBytes(&event);
    const std::size_t sub = wobbin::eventSubCodeBytes(&event);
    switch (event.code) {
        case wobbin::kEventPresenceOnline:
        case wobbin::kEventPresence:
            return data >= sizeof(std::uint32_t);  // the friend's user id
        case wobbin::kEventBulletin:
            return data >= 2 * sizeof(std::int32_t) && sub > data;  // width, height; the terminated address
        case wobbin::kEventChat:
            // With 10 data bytes, sub must reach 14.
            return sub >= sizeof(std::uint32_t) + data;  // the sender's user id before the text
        case wobbin::kEventFriendRequest:
            return sub >= sizeof(wobbin::PeerRecord) + data;
        case wobbin::kEventFriendAnswer:
            // Only sub-code 1 hands data on to ModifyFriend, so the other answers need no record
            // behind it.
            return event.subCode != 1 || data >= sizeof(wobbin::PeerRecord);
        case wobbin::kEventSongPage:
            // The sub-code is the number of entries. It is tested for a negative value first,
            // since -1 cast to size_t would become huge. Three songs need four bytes plus three
            // entries.
            return event.subCode >= 0 &&
                   data >= sizeof(std::uint32_t) + static_cast<std::size_t>(event.subCode) * sizeof(wobbin::SongEntry);
        case wobbin::kEventSentences:
            return event.subCode >= 0 && data >= static_cast<std::size_t>(event.subCode) * sizeof(wobbin::SentenceEntry);
        case wobbin::kEventShortMessage:
            return sub > data;  // the terminated number before the content
        default:
            // 1284, 1287 and 1305's account read no more than eventDataBytes gives; the rest are numbers.
            return true;
    }
}

}  // namespace chatdesk
