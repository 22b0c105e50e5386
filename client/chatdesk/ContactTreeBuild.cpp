/*
 * Fills the friend tree from the contact record and the phonebook tree from linked lists the
 * library lends, and finds, sorts, adds and deletes rows in them. Rows are found by key, a group
 * id on the top level and a user id below a friend group, so group rows must exist before their
 * friends are added. Sorting takes its contacts from moduleState(), not from its caller. Adding
 * and deleting pick the library call by the tree's name; a tree with neither known name gets no
 * library call.
 */
#include "chatdesk/ContactTreeBuild.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "chatdesk/Module.h"
#include "im/ImSession.h"

namespace chatdesk {

namespace {

bool named(CV_TreeContainer* tree, const char* name) {
    const char* own = tree ? tree->getName() : nullptr;
    return own && std::strcmp(own, name) == 0;
}

// A count of 40 gives 32, so the loop in buildFriendTree ends at index 31.
int groupCountOf(const wobbin::ContactListRecord* contacts) {
    // The record has room for 32 groups, whatever its count byte says.
    return std::min<int>(contacts->groupCount(), wobbin::ContactListRecord::kMaxGroups);
}

// A list that was never filled still has its initial null release and is passed over.
void releaseList(wobbin::ImList& list) {
    if (list.release) list.release(&list);
}

}  // namespace

CV_PeerCtrl* FindFriendRow(CV_TreeCtrl* tree, const wobbin::ContactListRecord* contacts, std::uint32_t userId) {
    const wobbin::PeerRecord* peer = FindFriend(contacts, userId);
    if (!tree || !peer) return nullptr;
    // Only the group named in the record is searched, so a row lying under another group is not
    // found.
    CV_TreeCtrl* group = tree->findChild(peer->group());
    return group ? dynamic_cast<CV_PeerCtrl*>(group->findChild(static_cast<std::intptr_t>(userId))) : nullptr;
}

CV_PeerCtrl* FindFriendRow(CV_TreeCtrl* tree, std::uint32_t userId) {
    return FindFriendRow(tree, moduleState().contacts, userId);
}

void sortFriendGroups(CV_TreeContainer* tree) {
    if (!tree) return;
    // Every group row present, whatever its id: user groups take ids up to 31.
    const CV_GroupCtrl::FriendIndex index = CV_GroupCtrl::indexFriends(moduleState().contacts);
    // One index serves all the groups, and the layout waits until the last of them is sorted.
    for (CV_TreeCtrl* row : tree->children()) {
        if (auto* group = dynamic_cast<CV_GroupCtrl*>(row)) group->sortByPresence(index);
    }
    tree->relayout();
}

void buildFriendTree(CV_TreeContainer* tree, const wobbin::ContactListRecord* contacts) {
    if (!tree || !contacts) return;
    tree->removeAllChildren();
    // Only the first two values change; the adjust values are carried over from the present
    // geometry.
    tree->setChildGeometry({100, 16, tree->childGeometry().adjustWidth, tree->childGeometry().adjustHeight});
    tree->addChild(0, "好友", nullptr, "CV_GroupCtrl", nullptr);
    for (int i = 0; i < groupCountOf(contacts); ++i) {
        tree->addChild(contacts->groupId(i), contacts->groupName(i), nullptr, "CV_GroupCtrl", nullptr);
    }
    const wobbin::PeerRecord* friends = contacts->friends();
    for (int i = 0; i < contacts->friendCount(); ++i) {
        const wobbin::PeerRecord& peer = friends[i];
        CV_TreeCtrl* group = tree->findChild(peer.group());
        if (!group) continue;
        // Set before the friend's row is added; a group without friends keeps its own child
        // geometry.
        CV_TreeCtrl::Geometry geometry = group->childGeometry();
        geometry.width = 180;
        geometry.height = 24;
        group->setChildGeometry(geometry);
        CV_TreeCtrl* row = group->addChild(static_cast<std::intptr_t>(peer.userId()), peer.nickname(), nullptr,
                                           "CV_PeerCtrl", nullptr);
        if (auto* friendRow = dynamic_cast<CV_PeerCtrl*>(row)) friendRow->refresh();
    }
    // The order follows moduleState().contacts, so it fits these rows when that is the record
    // passed in.
    sortFriendGroups(tree);
}

void buildPhonebookTree(CV_TreeContainer* tree, wobbin::ImSession* im) {
    // Leaving here comes before the clearing, so the rows already in the tree stay.
    if (!tree || !im || !im->GetPhonebookGroups || !im->GetPhonebookContacts) return;
    tree->removeAllChildren();
    tree->setChildGeometry({100, 16, tree->childGeometry().adjustWidth, tree->childGeometry().adjustHeight});
    wobbin::ImList groups{nullptr, nullptr};
    im->GetPhonebookGroups(im, &groups);
    for (wobbin::ImListNode* node = groups.first; node; node = node->next) {
        auto* record = static_cast<const wobbin::PhonebookGroupRecord*>(node->payload);
        if (!record) continue;
        CV_TreeCtrl* group = tree->addChild(record->id(), record->name(), nullptr, "CV_GroupCtrl", nullptr);
        // The contacts are fetched only once the group has its row, so this skip leaves no list to
        // release.
        if (!group) continue;
        wobbin::ImList contacts{nullptr, nullptr};
        im->GetPhonebookContacts(im, record->id(), &contacts);
        for (wobbin::ImListNode* entryNode = contacts.first; entryNode; entryNode = entryNode->next) {
            auto* entry = static_cast<wobbin::PhonebookEntry*>(entryNode->payload);
            if (!entry) continue;
            // The entry's address is the key, so two contacts with the same name still have
            // different keys.
            CV_TreeCtrl* contact =
                group->addChild(reinterpret_cast<std::intptr_t>(entry), entry->name(), nullptr, "CV_LinkMan", nullptr);
            if (!contact) continue;
            contact->setData(entry);
            const char* labels[3] = {"手机:%s", "固话:%s", "小灵通:%s"};
            const char* numbers[3] = {entry->mobile(), entry->fixedLine(), entry->phs()};
            for (int k = 0; k < 3; ++k) {
                char text[64];
                std::snprintf(text, sizeof text, labels[k], numbers[k]);
                contact->addChild(k, text, nullptr, "CV_PhoneNumCtrl", nullptr);
            }
        }
        // The rows keep pointers to these entries (key and data), and the library frees them with
        // the list: it is let go when the rows are.
        tree->keepUntilCleared([contacts]() mutable { releaseList(contacts); });
    }
    releaseList(groups);
    tree->relayout();
}

int freeFriendGroupId(CV_TreeCtrl* tree) {
    // Rows 0, 6, 7 and 9 give 8: a gap left by a deleted group is used again.
    for (int id = 6; id <= 31; ++id) {
        if (!tree->findChild(id)) return id;
    }
    return -1;
}

CV_GroupCtrl* addContactGroup(CV_TreeContainer* tree, const char* name, wobbin::ImSession* im) {
    if (!tree) return nullptr;
    CV_GroupCtrl* group = nullptr;
    if (named(tree, kFriendTreeName)) {
        const int id = freeFriendGroupId(tree);
        if (id < 0) return nullptr;
        group = dynamic_cast<CV_GroupCtrl*>(tree->addChild(id, name, nullptr, "CV_GroupCtrl", nullptr));
        if (!group) return nullptr;
        tree->relayout();
        // The id goes in and out through this byte: 8 is offered, and if the library answers
        // negatively and leaves 12, the row's key becomes 12. Without a library the row keeps the
        // id found above.
        std::uint8_t given = static_cast<std::uint8_t>(id);
        // A negative result is how the library says it chose another id (the one it left here) and
        // asked the server for that one: the row follows it and stays.
        if (im && im->ModifyFriendGroup && im->ModifyFriendGroup(im, 0, name, &given) < 0) group->setKey(given);
    } else if (named(tree, kPhonebookTreeName)) {
        // The library chooses phonebook ids, so key 0 only holds the place until record.id() is
        // known.
        group = dynamic_cast<CV_GroupCtrl*>(tree->addChild(0, name, nullptr, "CV_GroupCtrl", nullptr));
        if (!group) return nullptr;
        tree->relayout();
        wobbin::PhonebookGroupRecord record{};
        if (!im || !im->AddPhonebookGroup || im->AddPhonebookGroup(im, name, &record) < 0) {
            tree->removeChild(group);
            tree->relayout();
            return nullptr;
        }
        group->setKey(record.id());
    } else {
        return nullptr;
    }
    group->setRenaming(true);
    return group;
}

int deleteContactGroup(CV_TreeContainer* tree, int groupId, wobbin::ImSession* im) {
    if (!tree) return 0;
    auto* group = dynamic_cast<CV_GroupCtrl*>(tree->findChild(groupId));
    if (!group) return 0;
    // The name is needed after the row is gone.
    char name[21];
    std::snprintf(name, sizeof name, "%s", group->text());
    // The row goes first, and the library hears of it only if a row was really removed. Its answer
    // is not looked at, so the result speaks for the row alone.
    const int removed = tree->removeChild(group);
    if (removed && im) {
        if (named(tree, kFriendTreeName) && im->ModifyFriendGroup) {
            // Operation 1 deletes where addContactGroup passes 0 to add.
            std::uint8_t id = static_cast<std::uint8_t>(groupId);
            im->ModifyFriendGroup(im, 1, name, &id);
        } else if (named(tree, kPhonebookTreeName) && im->DeletePhonebookGroup) {
            im->DeletePhonebookGroup(im, static_cast<std::uint8_t>(groupId));
        }
    }
    tree->relayout();
    return removed;
}

}  // namespace chatdesk
