// Any bytes as a contact list that passes the library's record check, a friend tree built from it,
// then a sequence of presence pushes and group changes. Every friend row must stand for a friend of the
// list in the group of its row.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "chatdesk/Classes.h"
#include "chatdesk/ContactTreeBuild.h"
#include "chatdesk/ImEvents.h"
#include "chatdesk/Module.h"
#include "core/items/Item.h"
#include "core/system/System.h"
#include "im/ImSession.h"
#include "qel2ex/Scroll.h"
#include "render/images/Images.h"
#include "render/textelements/Text.h"

namespace {

void ensureClasses() {
    if (!System::getClassModl("item")) System::addClass("item", new Item());
    if (!System::getClassModl("img")) System::addClass("img", new Images());
    registerTextClasses();
    if (!System::getClassModl("CV_TreeContainer")) chatdesk::registerClientClasses();
}

std::int32_t acceptGroupChange(wobbin::ImSession*, std::int32_t action, const char*, std::uint8_t* id) {
    // Refuse every third add, and hand out another id now and then.
    static int calls = 0;
    ++calls;
    if (action == 0 && calls % 3 == 0) return -1;
    if (action == 0 && calls % 5 == 0) *id = static_cast<std::uint8_t>(*id + 1);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ensureClasses();
    if (size < 2) return 0;
    const std::size_t friends = (data[0] | data[1] << 8) % 300;
    data += 2;
    size -= 2;
    std::vector<std::uint8_t> bytes(wobbin::ContactListRecord::sizeFor(friends), 0);
    const std::size_t recordBytes = std::min(size, bytes.size());
    std::memcpy(bytes.data(), data, recordBytes);
    data += recordBytes;
    size -= recordBytes;
    auto* list = reinterpret_cast<wobbin::ContactListRecord*>(bytes.data());
    list->setFriendCount(static_cast<std::uint16_t>(friends));
    // The library's record check: its length matches its friend count and it has at most 32 groups.
    if (list->groupCount() > wobbin::ContactListRecord::kMaxGroups) return 0;

    chatdesk::ModuleState& module = chatdesk::moduleState();
    const wobbin::ContactListRecord* saved = module.contacts;
    module.contacts = list;
    wobbin::ImSession session{};
    session.ModifyFriendGroup = acceptGroupChange;
    {
        Item root;
        auto* tree = dynamic_cast<chatdesk::CV_TreeContainer*>(root.NEW("CV_TreeContainer", nullptr, true));
        if (!tree) std::abort();
        tree->setName(chatdesk::kFriendTreeName);
        chatdesk::buildFriendTree(tree, list);
        for (std::size_t i = 0; i + 3 <= size && i < 3 * 200; i += 3) {
            const std::uint8_t op = data[i], a = data[i + 1], b = data[i + 2];
            switch (op % 4) {
                case 0:
                case 1: {
                    std::uint32_t id = friends ? list->friends()[(a | b << 8) % friends].userId() : a;
                    chatdesk::applyPresenceEvent(tree, list, {1229, b % 7, reinterpret_cast<std::intptr_t>(&id)});
                    break;
                }
                case 2:
                    chatdesk::addContactGroup(tree, "g", &session);
                    break;
                case 3:
                    chatdesk::deleteContactGroup(tree, a % 34, &session);
                    break;
            }
        }
        for (chatdesk::CV_TreeCtrl* group : tree->children()) {
            for (chatdesk::CV_TreeCtrl* row : group->children()) {
                // A list may name a user twice: some entry of that user must be in this group.
                bool found = false;
                for (std::size_t f = 0; f < friends && !found; ++f) {
                    const wobbin::PeerRecord& peer = list->friends()[f];
                    found = peer.userId() == static_cast<std::uint32_t>(row->key()) && peer.group() == group->key();
                }
                if (!found) std::abort();
            }
        }
        tree->relayout();
    }
    module.contacts = saved;
    return 0;
}
