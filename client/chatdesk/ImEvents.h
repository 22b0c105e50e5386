#pragma once
// What the main window does with the IM library's events that concern the contact trees, and the
// texts it shows for the others. The main window's procedure routes each event here.
#include <cstddef>
#include <cstdint>

#include "chatdesk/ContactTreeBuild.h"

namespace wobbin {
struct ImEvent;
}

namespace chatdesk {

// The message text an event shows (caption "Quillora") into out; false when the event shows none.
// Friend answers (1286) are answered by friendAnswerMessage, which needs the library.
CHATDESK_API bool imEventMessage(const wobbin::ImEvent& event, char* out, std::size_t size);

// 1286: an accepted request makes the friend ours (ModifyFriend add); the text says whether that
// worked. Null for sub-codes without a text.
CHATDESK_API const char* friendAnswerMessage(const wobbin::ImEvent& event, wobbin::ImSession* im);

// 1228 and 1229: the friend's status byte becomes the sub-code, the row is redrawn and the groups are
// sorted and laid out. The event's data points at the user id (read byte-wise); a null pointer, an
// unknown friend or a status out of 0 to 5's byte range changes nothing. 1 when a row was changed.
CHATDESK_API int applyPresenceEvent(CV_TreeContainer* tree, wobbin::ContactListRecord* contacts,
                                    const wobbin::ImEvent& event);

// Whether the bytes that the event's pointers stand for came with it, lent by the library during its
// callback (wobbin::eventDataBytes, wobbin::eventSubCodeBytes); true for events that carry numbers only.
// A sub-code or data that only looks like a pointer is never read.
CHATDESK_API bool eventBytesWhole(const wobbin::ImEvent& event);

}  // namespace chatdesk
