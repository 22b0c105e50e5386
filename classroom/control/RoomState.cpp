/*
 * Holds the session's identity and its room's members for the receive thread and the program's
 * calls alike. Each method takes the one lock for its whole length, and none calls another. Member
 * lookups return copies that stay valid after the lock is released, while roomInfo and
 * buildOrderedList return pointers into this object, whose contents later calls replace.
 */
#include "RoomState.h"

#include <cstring>
#include <deque>

namespace room {

// Also ends the life of the list last returned by buildOrderedList. The room info bytes remain,
// but roomInfo returns null once inRoom_ is false.
void RoomState::reset() {
    std::lock_guard guard(lock_);
    ownId_ = 0;
    token_.clear();
    role_ = 0;
    inRoom_ = false;
    members_.clear();
    ordered_.clear();
    orderedPointers_.clear();
}

void RoomState::setOwnId(std::uint32_t id) {
    std::lock_guard guard(lock_);
    ownId_ = id;
}

std::uint32_t RoomState::ownId() const {
    std::lock_guard guard(lock_);
    return ownId_;
}

void RoomState::setToken(std::string token) {
    std::lock_guard guard(lock_);
    token_ = std::move(token);
}

std::string RoomState::token() const {
    std::lock_guard guard(lock_);
    return token_;
}

int RoomState::role() const {
    std::lock_guard guard(lock_);
    return role_;
}

bool RoomState::inRoom() const {
    std::lock_guard guard(lock_);
    return inRoom_;
}

bool RoomState::isTeacher() const {
    std::lock_guard guard(lock_);
    return inRoom_ && role_ == 1;
}

void RoomState::enter(const std::uint8_t* roomInfo, int role) {
    std::lock_guard guard(lock_);
    std::memcpy(roomInfo_.data(), roomInfo, kRoomInfoSize);
    // The buffer has one byte beyond the copied 557, so a text running to the very end of the info
    // is still terminated.
    roomInfo_[kRoomInfoSize] = 0;
    role_ = role;
    inRoom_ = true;
}

const std::uint8_t* RoomState::roomInfo() const {
    std::lock_guard guard(lock_);
    return inRoom_ ? roomInfo_.data() : nullptr;
}

// The ordered list is a separate copy and stays unchanged until it is built again.
void RoomState::replaceMembers(std::vector<RoomUser> members) {
    std::lock_guard guard(lock_);
    members_ = std::move(members);
}

void RoomState::appendMember(const RoomUser& user) {
    std::lock_guard guard(lock_);
    members_.push_back(user);
}

std::optional<RoomUser> RoomState::findMember(std::uint32_t id) const {
    std::lock_guard guard(lock_);
    for (const RoomUser& user : members_) {
        if (user.id == id) return user;
    }
    return std::nullopt;
}

bool RoomState::removeMember(std::uint32_t id) {
    std::lock_guard guard(lock_);
    for (auto it = members_.begin(); it != members_.end(); ++it) {
        if (it->id == id) {
            members_.erase(it);
            return true;
        }
    }
    return false;
}

bool RoomState::setMemberState(std::uint32_t id, std::uint8_t state) {
    std::lock_guard guard(lock_);
    for (RoomUser& user : members_) {
        if (user.id == id) {
            user.state = state;
            return true;
        }
    }
    return false;
}

std::vector<RoomUser> RoomState::members() const {
    std::lock_guard guard(lock_);
    return members_;
}

// Own record first, then teachers and members with a non-zero state, then the rest. Pushing to the
// front reverses the middle group: with own id 7 and members 1, 2 (state 1), 7, 3 (teacher), 4,
// the result is 7, 3, 2, 1, 4.
const RoomUser* const* RoomState::buildOrderedList() {
    std::lock_guard guard(lock_);
    std::deque<const RoomUser*> order;
    const RoomUser* own = nullptr;
    for (const RoomUser& user : members_) {
        if (user.id == ownId_ && own == nullptr) {
            own = &user;
        } else if (user.state != 0 || user.role == 1) {
            order.push_front(&user);
        } else {
            order.push_back(&user);
        }
    }
    if (own != nullptr) order.push_front(own);
    ordered_.clear();
    ordered_.reserve(order.size());
    // The records are copied so that members coming and going do not disturb a list the caller is
    // still reading.
    for (const RoomUser* user : order) ordered_.push_back(*user);
    orderedPointers_.clear();
    orderedPointers_.reserve(ordered_.size() + 1);
    // Addresses are taken once ordered_ is complete, when no further growth can move its records.
    for (const RoomUser& user : ordered_) orderedPointers_.push_back(&user);
    // The null marks the end, so even an empty room yields a valid array rather than a null
    // pointer.
    orderedPointers_.push_back(nullptr);
    return orderedPointers_.data();
}

// Pointers from the last buildOrderedList are invalid after this; the members themselves stay.
void RoomState::freeOrderedList() {
    std::lock_guard guard(lock_);
    ordered_.clear();
    orderedPointers_.clear();
}

}  // namespace room
