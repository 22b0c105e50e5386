// "LoadAllChatLog" of 10 000 history lines (GBK text in three fonts) into the chat window's history
// pane, beside appending the same texts with plain appentString to a pane of the same kind: the
// markup reader and the header of each line are the difference. Goal: under 1 s and within 3x.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "chatdesk/Classes.h"
#include "chatdesk/Module.h"
#include "core/script/ClassLib.h"
#include "core/script/Zml.h"
#include "entry/Screen.h"
#include "im/ImSession.h"
#include "richtext/Typeset.h"

namespace {

// Times a chat window loading its saved history against a bare pane taking the same sentences.
// Library owns the records and the saved lines, and fills a session struct with callbacks that
// answer from that memory. loadAllChatLog publishes it through instance() and the module state
// before it creates the window, so the window's library calls land there. Both benchmarks create
// their item on the one shared screen and keep that work outside the timed loop.
constexpr int kLines = 10000;
const char* const kFaces[] = {"宋体", "黑体", "楷体"};

std::string text(int i) { return "你好，世界 line " + std::to_string(i) + " 学习英语"; }
std::string markup(int i) {
    return std::string("font=\"") + kFaces[i % 3] + ",-1," + std::to_string(12 + 2 * (i % 3)) + "\";appstr=\"" + text(i) + "\";";
}

// The library's side: a friend, the own record and the saved lines, as the library lends them.
struct Library {
    std::vector<std::uint8_t> contacts = std::vector<std::uint8_t>(wobbin::ContactListRecord::sizeFor(1), 0);
    wobbin::OwnUserRecord own{};
    wobbin::ImSession session{};
    std::vector<std::vector<std::uint8_t>> lines;

    Library() {
        auto* list = reinterpret_cast<wobbin::ContactListRecord*>(contacts.data());
        list->setFriendCount(1);
        // The same id that loadAllChatLog passes to setPeer, so the window's peer is in the
        // contact list.
        list->friends()[0].setUserId(2);
        list->friends()[0].setNickname("Bob");
        list->friends()[0].setStatus(1);
        own.setUserId(1);
        own.setNickname("Ann");
        for (int i = 0; i < kLines; ++i) {
            const std::string m = markup(i);
            // A 12-byte header, the text, and one last byte that stays zero from the fill and so
            // terminates the text. The header's numbers go in at offsets 4 and 8.
            std::vector<std::uint8_t> line(12 + m.size() + 1, 0);
            wobbin::detail::put32(line.data() + 4, 1700000000u + static_cast<std::uint32_t>(i));
            wobbin::detail::put32(line.data() + 8, static_cast<std::uint32_t>(i % 2));
            std::memcpy(line.data() + 12, m.data(), m.size());
            lines.push_back(std::move(line));
        }
        // The callbacks capture nothing and find their data through instance(), which therefore
        // has to be set before the first call.
        session.GetMyInfo = [](wobbin::ImSession*, const wobbin::OwnUserRecord** out) -> std::int32_t {
            *out = &instance()->own;
            return 0;
        };
        session.GetPeerState = [](wobbin::ImSession*, const wobbin::PeerRecord*, std::int32_t* state) -> std::int32_t {
            *state = 1;
            return 0;
        };
        session.GetChatHistory = [](wobbin::ImSession*, const char*, std::int32_t, std::int32_t, wobbin::ImList* out) -> std::int32_t {
            // tail points at the link to fill next, so the nodes keep the order of the lines and
            // the first one needs no special case.
            wobbin::ImListNode** tail = &out->first;
            out->first = nullptr;
            for (auto& line : instance()->lines) {
                *tail = new wobbin::ImListNode{nullptr, line.data(), nullptr};
                tail = &(*tail)->next;
            }
            // Frees the nodes alone: the text belongs to Library::lines and can be lent again by
            // the next load. next is read before its node is deleted.
            out->release = [](wobbin::ImList* list) {
                for (wobbin::ImListNode* n = list->first; n;) {
                    wobbin::ImListNode* next = n->next;
                    delete n;
                    n = next;
                }
                list->first = nullptr;
            };
            return 0;
        };
    }
    static Library*& instance() {
        static Library* library = nullptr;
        return library;
    }
};

Item* screen() {
    static Item* made = [] {
        if (!Screen::screen) new Screen(nullptr, 640, 480, 0);
        ClassLib::registerClass();
        Zml::run("class BenchChat CV_DlgChat{size(300,300);new myrichedit{name=nChatInputEdit;size(280,60)}"
                 "new mytypeset{name=nChatNoteEdit;size(280,100)}new mytypeset{name=nAllChatNoteEdit;size(280,100)}}",
                 nullptr, Screen::screen);
        return static_cast<Item*>(Screen::screen);
    }();
    return made;
}

void loadAllChatLog(benchmark::State& state) {
    Library library;
    Library::instance() = &library;
    chatdesk::ModuleState& module = chatdesk::moduleState();
    module.im = &library.session;
    module.contacts = reinterpret_cast<const wobbin::ContactListRecord*>(library.contacts.data());
    auto* chat = dynamic_cast<chatdesk::CV_DlgChat*>(screen()->NEW("BenchChat", nullptr, true));
    chat->setPeer(2);
    Screen::screen->update();
    for (auto _ : state) {
        // The history callback ignores its range arguments, so a load gets all 10 000 lines
        // whatever is asked for.
        chat->loadHistory(-1);
    }
    // library is a local, so the window is deleted first and the module's pointers into it are
    // cleared before the function returns.
    chat->del();
    screen()->__tidy();
    module.im = nullptr;
    module.contacts = nullptr;
}

void appendPlainTexts(benchmark::State& state) {
    std::vector<std::string> texts;
    // Built before the clock starts, so joining the strings isn't counted; the line break ends
    // each text as its own line.
    for (int i = 0; i < kLines; ++i) texts.push_back(text(i) + "\r\n");
    auto* pane = dynamic_cast<Typeset*>(screen()->NEW("mytypeset", nullptr, true));
    Screen::screen->update();
    for (auto _ : state) {
        // Emptied on each pass, so that a pass never appends to the text of the one before.
        pane->ClearAll();
        for (std::string& t : texts) pane->appentString(t.data());
    }
    pane->del();
    screen()->__tidy();
}

}  // namespace

BENCHMARK(loadAllChatLog)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(appendPlainTexts)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
