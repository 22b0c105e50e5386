// Any bytes as the records the people dialogs show: a user's record, a profile of any length, a list
// of search results with any count, a request text. The dialogs fill their fields from them; every
// text they show must be a terminated text within its field.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "chatdesk/Classes.h"
#include "chatdesk/Module.h"
#include "core/files/File.h"
#include "core/items/Item.h"
#include "core/script/ClassLib.h"
#include "core/script/Zml.h"
#include "core/system/System.h"
#include "entry/Screen.h"
#include "im/ImSession.h"
#include "net/connect/IoConnect.h"
#include "net/connect/UdpsConnect.h"
#include "render/graphics/Graphics.h"

namespace {

// Cuts each input into a user record, four control bytes, a block of raw bytes and a text, and
// runs four dialogs on them. The script classes here give the dialogs the named children that they
// fill and that check looks up later. The screen and these classes are made once and serve every
// input, while the dialogs are made, filled, checked and deleted within one call. A broken rule
// ends in abort, which the fuzzer reports as a crash.
constexpr const char* kSkin = R"(
class FzRow CV_ListItem{size(300,16);new CV_HeadImg{name=c0}new text{name=c1}new text{name=c2}new text{name=c3}}
class FzAccept CV_DlgAcceptFriend{size(200,200);new CV_HeadImg{name=nAddFriend_HeadImg}
  new text{name=nAddFriend_Account}new text{name=nAddFriend_Nickname}new text{name=nAddFriend_Sex}
  new text{name=nAddFriend_Phone}new text{name=nAddFriend_ApplyInfo}}
class FzApply CV_DlgApplyFriend{size(200,200);new text{name=nAddFriend_Account}new text{name=nAddFriend_NikeName}
  new text{name=nAddFriend_Sex}new text{name=nAddFriend_ApplyInfo}}
class FzInfo CV_DlgPeerInfo{size(200,200);new text{name=nPeerInfo_Account}new text{name=nPeerInfo_Nickname}
  new text{name=nPeerInfo_Email}new text{name=nPeerInfo_Age}new text{name=nPeerInfo_Name}new text{name=nPeerInfo_Business}
  new text{name=nPeerInfo_Like}new text{name=nPeerInfo_Province}new text{name=nPeerInfo_City}
  new text{name=nPeerInfo_PostalCode}new text{name=nPeerInfo_SelfDescribe}}
class FzResults CV_DlgSearchResult{size(300,300);new text{name=nSearchResultTitle}
  new CV_ListControl{name=nSearchResult_ListCtrl;size(300,200);init(FzRow,"c0|c1|c2|c3");batch(8)}}
)";

// What the runtime keeps until it shuts down goes with the program.
void releaseRuntime() {
    delete Screen::screen;
    Graphics::releaseAllImages();
    System::releaseSystemMem();
    File::releaseAllMemFile();
    IoConnect::releaseRegistry();
    UdpsConnect::releaseRegistry();
}

Item* root() {
    static Item* made = [] {
        if (!Screen::screen) new Screen(nullptr, 640, 480, 0);
        // Exit handlers run in reverse order with the destructors of statics, so statics completed
        // before this line are still alive when releaseRuntime runs.
        std::atexit(releaseRuntime);
        ClassLib::registerClass();
        Zml::run(kSkin, nullptr, Screen::screen);
        return static_cast<Item*>(Screen::screen);
    }();
    return made;
}

template <typename T>
T* make(const char* scriptClass) {
    auto* made = dynamic_cast<T*>(root()->NEW(scriptClass, nullptr, true));
    // The cast gives null when the script class is unknown or has another native type; stopping
    // here keeps a broken skin from passing as a clean run.
    if (!made) std::abort();
    return made;
}

// A shown text is at most the widest field the dialogs fill (the profile's 251-byte description).
void check(Item* dialog, const char* name) {
    Item* field = dialog->find(name, true);
    const char* text = field ? field->getSrc() : nullptr;
    // A missing field or a null text passes. An unterminated one shows up as too long, or as
    // strlen reading past its buffer.
    if (text && std::strlen(text) > 251) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Item* screen = root();
    // Asks for the record and the four control bytes together, so neither subtraction of size
    // below can wrap around.
    if (size < sizeof(wobbin::PeerRecord) + 4) return 0;
    wobbin::PeerRecord record{};
    std::memcpy(record.bytes, data, sizeof record.bytes);
    data += sizeof record.bytes;
    size -= sizeof record.bytes;
    // Signed, so that negative counts are tried as well: the bytes FF FF give -1.
    const auto count = static_cast<std::int16_t>(data[0] | data[1] << 8);
    // Limited to what follows the control bytes: with 46 bytes left, a requested 256 becomes 46
    // and the text is empty, while 10 leaves 36 for the text.
    const std::size_t split = std::min<std::size_t>(size - 4, static_cast<std::size_t>(data[2] | data[3] << 8));
    data += 4;
    size -= 4;
    // The copy adds the terminator that the raw input lacks; a zero byte inside it ends the text
    // early for a reader of c_str().
    const std::string text(reinterpret_cast<const char*>(data + split), size - split);

    auto* apply = make<chatdesk::CV_DlgApplyFriend>("FzApply");
    apply->setTarget(&record);
    apply->fill();
    check(apply, "nAddFriend_NikeName");
    auto* accept = make<chatdesk::CV_DlgAcceptFriend>("FzAccept");
    accept->show(&record, text.c_str());
    check(accept, "nAddFriend_Nickname");
    auto* info = make<chatdesk::CV_DlgPeerInfo>("FzInfo");
    info->setRecord(&record);
    info->setProfile(data, split);
    info->fill();
    for (const char* name : {"nPeerInfo_Email", "nPeerInfo_Name", "nPeerInfo_Business", "nPeerInfo_Like",
                             "nPeerInfo_Province", "nPeerInfo_City", "nPeerInfo_SelfDescribe"})
        check(info, name);
    auto* results = make<chatdesk::CV_DlgSearchResult>("FzResults");
    // The same block that served as the profile is now read as search results, with a count that
    // need not match its length.
    results->setResults(count, data, split);
    // The division drops a partial record at the end, so whatever count was claimed, only whole
    // records in the block may be listed.
    if (results->resultCount() > static_cast<int>(split / sizeof(wobbin::PeerRecord))) std::abort();
    // The dialogs were handed pointers to the local record and to the input, so they are deleted
    // and tidied away before this call returns.
    for (Item* dialog : {static_cast<Item*>(apply), static_cast<Item*>(accept), static_cast<Item*>(info),
                         static_cast<Item*>(results)})
        dialog->del();
    screen->__tidy();
    return 0;
}
