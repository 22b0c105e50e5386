#pragma once
// What the frames of the classroom server build: the own member id and role, the login token, the
// RoomInfo block and the member list in the order received. One lock serialises the receive
// thread's changes with the caller's reads.
#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "RoomProtocol.h"

namespace room {

class RoomState {
public:
    // Clears the own id, token, role, members and the in-room flag; RoomInfo's bytes stay but are no
    // longer handed out.
    void reset();

    void setOwnId(std::uint32_t id);
    std::uint32_t ownId() const;
    void setToken(std::string token);
    std::string token() const;
    int role() const;
    bool inRoom() const;
    bool isTeacher() const;  // in a room with role 1
    // A successful enter reply: the RoomInfo block (557 bytes) and the role; sets the in-room flag.
    void enter(const std::uint8_t* roomInfo, int role);

    // The RoomInfo block while in a room, else null. One NUL follows the block, so a text read from
    // any offset of it ends inside the buffer.
    const std::uint8_t* roomInfo() const;

    void replaceMembers(std::vector<RoomUser> members);
    void appendMember(const RoomUser& user);
    std::optional<RoomUser> findMember(std::uint32_t id) const;
    // Removes the first record of that id; false when none is listed.
    bool removeMember(std::uint32_t id);
    // Attribute 1 changes the state byte; false when the id is not listed.
    bool setMemberState(std::uint32_t id, std::uint8_t state);
    std::vector<RoomUser> members() const;

    // The list GetUserList hands out: the own record first, then teachers and members with a state
    // set in the reverse of their list order, then the others in list order. A null-terminated array
    // of record pointers, valid until the next call or reset.
    const RoomUser* const* buildOrderedList();
    void freeOrderedList();

private:
    mutable std::mutex lock_;
    std::uint32_t ownId_ = 0;
    std::string token_;
    int role_ = 0;
    bool inRoom_ = false;
    std::array<std::uint8_t, kRoomInfoSize + 1> roomInfo_{};
    std::vector<RoomUser> members_;
    std::vector<RoomUser> ordered_;
    std::vector<const RoomUser*> orderedPointers_;
};

}  // namespace room
