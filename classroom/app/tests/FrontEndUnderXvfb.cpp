// The GTK front end on a virtual display (run by xvfb-run): the material host's native view shows a page
// from nginx and its title reaches the owner as GBK, a right-click on the page shows no menu, and the
// start tip closed with its box ticked writes DontShowStartTip=1. Exit 77 when a tool, nginx or the
// front-end module is missing.
#include <poll.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "ChatColumn.h"
#include "FrontEnd.h"
#include "StartTip.h"
#include "WebBrowserHost.h"
#include "platform/dynlib.h"
#include "platform/window.h"
#include "testsupport/FileContents.h"
#include "testsupport/NginxServer.h"

namespace fs = std::filesystem;
using namespace classroom;

namespace {

std::string g_title;
int g_completed = 0;

LRESULT ownerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER + 3025) return 3025;
    if (message == WM_USER + kTitle && wParam != 0) g_title = reinterpret_cast<const char*>(wParam);
    if (message == WM_USER + kDocumentComplete) ++g_completed;
    return platform::defWindowProc(window, message, wParam, lParam);
}

// The room the column shows: three members (one with a name too long for its row) and a teacher.
std::vector<room::RoomUser> g_users;
std::vector<const room::RoomUser*> g_list;

room::RoomUser member(std::uint32_t id, std::uint16_t high, std::uint32_t low, const char* name, std::uint8_t role,
                      std::uint8_t state) {
    room::RoomUser user{};
    user.id = id;
    user.accountHigh = high;
    user.accountLow = low;
    std::memcpy(user.name, name, std::min(std::strlen(name), sizeof user.name));
    user.role = role;
    user.state = state;
    return user;
}

room::RoomControl roomTable() {
    room::RoomControl control{};
    control.IsInRoom = [] { return 1; };
    control.IsTeacher = [] { return 0; };
    control.GetUser = [](std::uint32_t id, room::RoomUser* out) {
        for (const room::RoomUser& user : g_users) {
            if (user.id == id) {
                *out = user;
                return 1;
            }
        }
        return 0;
    };
    control.GetUserList = []() -> const room::RoomUser* const* {
        g_list.clear();
        for (const room::RoomUser& user : g_users) g_list.push_back(&user);
        g_list.push_back(nullptr);
        return g_list.data();
    };
    return control;
}

// A 24-bit bitmap file of one colour (rows bottom up, each padded to four bytes), field by field.
std::string solidBitmap(int width, int height, std::uint32_t rgb) {
    const int rowBytes = (width * 3 + 3) & ~3;
    const std::uint32_t size = 54 + static_cast<std::uint32_t>(rowBytes * height);
    std::string out;
    auto u16 = [&](std::uint32_t v) { out.push_back(static_cast<char>(v & 0xFF)); out.push_back(static_cast<char>(v >> 8 & 0xFF)); };
    auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
    out += "BM";
    u32(size);
    u32(0);
    u32(54);
    u32(40);
    u32(static_cast<std::uint32_t>(width));
    u32(static_cast<std::uint32_t>(height));
    u16(1);
    u16(24);
    for (int i = 0; i < 6; ++i) u32(0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            out.push_back(static_cast<char>(rgb & 0xFF));
            out.push_back(static_cast<char>(rgb >> 8 & 0xFF));
            out.push_back(static_cast<char>(rgb >> 16 & 0xFF));
        }
        out.append(static_cast<std::size_t>(rowBytes - width * 3), '\0');
    }
    return out;
}

int fail(const char* what) {
    std::fprintf(stderr, "FAILED: %s\n", what);
    return 1;
}

template <typename Condition>
bool runUntil(FrontEnd& front, WebBrowserHost& host, Condition condition, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        front.iterate();
        host.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string run(const std::string& command) {
    std::string out;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
        ::pclose(pipe);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const fs::path module = fs::path(argv[1]) / kFrontEndModule;
    if (std::getenv("DISPLAY") == nullptr || !fs::exists(module) || run("command -v xdotool").empty() ||
        !fs::exists(testsupport::NginxServer::kProgram)) {
        std::fprintf(stderr, "skipped: no display, xdotool, nginx or %s\n", module.c_str());
        return 77;
    }
    void* library = platform::loadLibrary(module);
    auto create = library ? reinterpret_cast<CreateFrontEndFunction>(platform::findSymbol(library, kFrontEndEntry)) : nullptr;
    std::unique_ptr<FrontEnd> front(create ? create() : nullptr);
    if (!front) return fail("the front end did not open the display");

    char folderPattern[] = "/tmp/qel-ui-XXXXXX";
    if (::mkdtemp(folderPattern) == nullptr) return fail("no temporary folder");
    const fs::path folder = folderPattern;
    int result = 0;
    {
        testsupport::NginxServer nginx(folder / "nginx");
        if (!nginx.running()) return 77;
        testsupport::writeFile(nginx.root() / "class.htm",
                               "<html><head><meta charset=utf-8><title>\xE4\xB8\xAD\xE6\x96\x87</title></head>"
                               "<body style='background:#3366cc'><p>class</p></body></html>");
        testsupport::writeFile(nginx.root() / "clew.html", "<title>tip</title>");
        ::setenv("QEL_CLASSROOM_SITE", nginx.base().c_str(), 1);

        platform::registerWindowClass("UiOwner", ownerProcedure, nullptr);
        HWND owner = platform::createWindow(0, "UiOwner", "", 0, 0, 0, 200, 500, nullptr);
        front->showMainWindow("ClassRoom xvfb");
        WebBrowserHost host;
        host.SetContextMenuEnabled(false);
        if (!host.Create(owner, owner, [&](int, int, platform::web::ViewListener* listener) {
                return front->createMaterialView(listener);
            })) {
            return fail("the material host was not made");
        }
        host.Navigate(nginx.base() + "/class.htm");
        if (!runUntil(*front, host, [] { return g_completed > 0 && g_title == "\xD6\xD0\xCE\xC4"; }, 60)) {
            std::fprintf(stderr, "title seen: %zu bytes\n", g_title.size());
            result = fail("the class page with its GBK title");
        } else {
            std::printf("the class page shows, its title arrived as GBK D6 D0 CE C4\n");
        }

        // The program's loop on GLib: a message sent from another thread (as Roomlink sends room events)
        // wakes the sleeping pass through the queue's descriptor, and the pass answers it; a timer ticks.
        {
            EventLoop& loop = front->loop();
            std::atomic<bool> woke{false};
            const int watch = loop.watch(platform::messageQueueDescriptor(), POLLIN, [&] { woke = true; });
            int ticks = 0;
            const int timer = loop.every(300, [&] { ++ticks; });
            std::atomic<LRESULT> answer{-1};
            const auto start = std::chrono::steady_clock::now();
            std::thread sender([&] { answer = platform::sendMessage(owner, WM_USER + 3025, 0, 0); });
            while (answer == -1 && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
                loop.runOnce(10000);
                if (woke) {
                    MSG message;
                    while (platform::peekMessage(&message, nullptr, platform::PM_REMOVE)) platform::dispatchMessage(&message);
                }
            }
            const auto waited =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
            if (answer == -1) platform::destroyWindow(owner);  // the sender returns rather than hangs
            sender.join();
            while (ticks < 2 && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) loop.runOnce(-1);
            loop.remove(watch);
            loop.remove(timer);
            if (!woke || answer != 3025) {
                result = fail("a message sent from another thread did not wake GLib's loop");
            } else if (ticks < 2) {
                result = fail("the loop's timer did not tick");
            } else {
                std::printf("a message sent from another thread woke GLib's loop and was answered in %lld ms\n",
                            static_cast<long long>(waited));
            }
        }

        // A right click in the page, as the user would: asked for, no menu shown.
        const std::string window = run("xdotool search --sync --name 'ClassRoom xvfb' | head -n1");
        const std::string before = run("xdotool search --onlyvisible --name '' 2>/dev/null | wc -l");
        run("xdotool mousemove --window " + window.substr(0, window.find('\n')) + " 100 300 click 3");
        runUntil(*front, host, [&] { return front->contextMenuRequests() > 0; }, 20);
        runUntil(*front, host, [] { return false; }, 1);
        const std::string after = run("xdotool search --onlyvisible --name '' 2>/dev/null | wc -l");
        if (front->contextMenuRequests() == 0) {
            result = fail("the right click did not reach the page");
        } else if (before != after) {
            result = fail("a window (a menu) appeared on the right click");
        } else {
            std::printf("a right click on the page shows no menu\n");
        }

        // The classroom column drawn by the front end: skin pictures of our own in img/ (the column reads
        // them relative to the working folder), a member's chat line with its link, the member rows.
        {
            std::error_code ignored;
            const fs::path previous = fs::current_path();
            fs::create_directories(folder / "img");
            constexpr int kR = 150, kRh = 120;
            testsupport::writeFile(folder / "img" / "y1.bmp", solidBitmap(kR, kRh, 0x2040C0));
            testsupport::writeFile(folder / "img" / "y2.bmp", solidBitmap(160, 130, 0xFF00FF));
            fs::current_path(folder);
            g_users = {member(1, 101, 234567, "alice", 0, 1), member(2, 102, 345678, "bob", 0, 0),
                       member(3, 103, 456789, "WWWWWWWWWWWWWWWWWWWWWWWW", 0, 0), member(4, 0, 1, "teach", 1, 0)};
            room::RoomControl control = roomTable();
            ChatColumn column(control, {}, FrameServices{});
            ColumnSurface* surface = front->createColumn(column);
            column.Create(nullptr, [&](int, int, platform::web::ViewListener* listener) {
                return surface->createSecondView(listener);
            });
            column.attach(surface);
            column.refreshMembers();
            column.addChatLine(0, 2, "hello");  // bob's line: "  bob(102345678)" is the link
            fs::current_path(previous, ignored);
            const int W = 600;  // the pane beside the 200-pixel material column of an 800-pixel window
            runUntil(*front, host, [&] { return column.layout().memberList.right == W && !surface->shownRowText(2).empty(); }, 20);
            runUntil(*front, host, [] { return false; }, 1);  // drawn

            int x = 0, y = 0;
            if (!surface->linkOnScreen(0, x, y)) {
                result = fail("the member link has no place on the screen");
            } else {
                run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
                runUntil(*front, host, [&] { return column.selectedRow() == 1 && surface->shownSelection() == 1; }, 20);
                if (column.selectedRow() != 1 || surface->shownSelection() != 1) {
                    std::fprintf(stderr, "selected %d, shown %d\n", column.selectedRow(), surface->shownSelection());
                    result = fail("a click on bob's link did not select his row");
                } else {
                    std::printf("a click on a member link in the history selected that member's row\n");
                }
            }
            const int H = column.layout().memberList.bottom + 130;  // the list ends at H - Qh - T (Qh 130, T 0)
            std::uint32_t label = 0, line = 0, background = 0;
            const bool probed = surface->probe(W - kR + 3, kRh - 54 + 2, label) && surface->probe(W - kR - 1, H / 2, line) &&
                                surface->probe(5, H / 2, background);
            if (!probed || label != 0xDFF1FC || line != 0x808080 || background != 0xDFF1FC) {
                std::fprintf(stderr, "label %06X line %06X background %06X (height %d)\n", label, line, background, H);
                result = fail("the column's colours");
            } else {
                std::printf("the teacher label and background show RGB(223,241,252), the grey line is at x W - R - 1\n");
            }
            const std::string longName = surface->shownRowText(2);
            if (longName.size() < 4 || longName.compare(longName.size() - 3, 3, "...") != 0 || surface->shownRowText(1) != "bob") {
                std::fprintf(stderr, "rows show '%s' and '%s'\n", longName.c_str(), surface->shownRowText(1).c_str());
                result = fail("a long member name is not shortened with ...");
            } else {
                std::printf("a long member name shows as '%s'\n", longName.c_str());
            }
            column.attach(nullptr);
        }
        front->closeColumn();

        // The start tip: its box ticked and closed by its button.
        const std::string ini = (folder / "Classroom.ini").string();
        testsupport::writeFile(ini, "[options]\r\nWebWindowSize=60\r\n");
        ClassroomSettings settings;
        settings.Load(ini);
        {
            StartTip tip(settings);
            tip.Show(nullptr, front.get());
            if (!runUntil(*front, tip.host(), [&] { return tip.host().view() && tip.host().view()->title() == "tip"; }, 60)) {
                result = fail("the start tip page");
            }
            front->tickStartTipBoxAndClose();
            runUntil(*front, host, [&] { return !tip.shown(); }, 10);
        }
        const std::string written = testsupport::readFile(ini);
        if (written.find("DontShowStartTip=1\r\n") == std::string::npos) {
            result = fail("DontShowStartTip=1 was not written");
        } else {
            std::printf("the start tip closed with its box ticked wrote DontShowStartTip=1\n");
        }
        host.Destroy();
        platform::destroyWindow(owner);
    }
    front.reset();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return result;
}
