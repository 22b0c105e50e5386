#pragma once
// Building the friend and phonebook trees from what the IM library lends, and adding and deleting
// their groups. The main window calls these after login, on list changes and from the group rows.
#include <cstdint>

#include "chatdesk/ContactRows.h"

namespace wobbin {
struct ImSession;
}

namespace chatdesk {

// Groups in record order under "好友" (key 0), then every friend under its group's row (a friend
// whose group has no row is left out), each drawn from its record; offline and hidden friends last.
CHATDESK_API void buildFriendTree(CV_TreeContainer* tree, const wobbin::ContactListRecord* contacts);
// Groups, their contacts and each contact's three numbers, from the library's phonebook lists.
CHATDESK_API void buildPhonebookTree(CV_TreeContainer* tree, wobbin::ImSession* im);
// Sorts every group row of the friend tree by presence and lays the tree out again.
CHATDESK_API void sortFriendGroups(CV_TreeContainer* tree);

// The name a group gets when the user adds one; the user renames it at once.
inline constexpr const char* kNewGroupName = "新建组";

// The smallest friend group id from 6 to 31 that no group row has, or -1.
CHATDESK_API int freeFriendGroupId(CV_TreeCtrl* tree);
// Adds a group by the tree's name and starts renaming it; the new row, or null when nothing was added
// (no free friend group id; a phonebook group the library refused is taken out again). A friend group
// the library answers negatively stays, with the id the library left it.
CHATDESK_API CV_GroupCtrl* addContactGroup(CV_TreeContainer* tree, const char* name, wobbin::ImSession* im);
// Removes the group row of that id and tells the library; 1 when a row was removed.
CHATDESK_API int deleteContactGroup(CV_TreeContainer* tree, int groupId, wobbin::ImSession* im);

// The friend's row: its entry, its group's row, the row with its user id; null when one is missing.
CHATDESK_API CV_PeerCtrl* FindFriendRow(CV_TreeCtrl* tree, const wobbin::ContactListRecord* contacts,
                                        std::uint32_t userId);

}  // namespace chatdesk
