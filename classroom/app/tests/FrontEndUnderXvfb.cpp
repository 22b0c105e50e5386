// The GTK front end on a virtual display (run by xvfb-run): the material host's native view shows a page
// from nginx and its title reaches the owner as GBK, a right-click on the page shows no menu, and the
// start tip closed with its box ticked writes DontShowStartTip=1. Then a teacher's and a member's
// classroom, two real programs on this display, in one room of the test classroom server: what each
// sends is typed and clicked with xdotool as the user would. Exit 77 when a tool, nginx or the
// front-end module is missing.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <cstring>
#include <vector>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "ChatColumn.h"
#include "FrontEnd.h"
#include "StartTip.h"
#include "WebBrowserHost.h"
#include "platform/dynlib.h"
#include "platform/gbk.h"
#include "platform/process.h"
#include "platform/window.h"
#include "testsupport/ClassroomServer.h"
#include "testsupport/ClassroomVoiceServer.h"
#include "testsupport/FileContents.h"
#include "testsupport/NginxServer.h"

namespace fs = std::filesystem;
namespace ct = classroomtest;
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

// The chat texts the column sent, whether the user is a teacher, the members whose voice it opened.
std::vector<std::string> g_sent;
bool g_teacher = false;
std::vector<std::uint32_t> g_opened;

room::RoomControl roomTable() {
    room::RoomControl control{};
    control.IsInRoom = [] { return 1; };
    control.SendChat = [](const char* text) {
        g_sent.emplace_back(text);
        return 1;
    };
    control.GetSelf = [](room::RoomUser*) { return 0; };
    control.IsTeacher = [] { return g_teacher ? 1 : 0; };
    control.OpenUserVoice = [](std::uint32_t id) {
        g_opened.push_back(id);
        return 1;
    };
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

// A 24-bit bitmap file (rows bottom up, each padded to four bytes), field by field; colour(x, y) with y
// from the top.
std::string bitmapOf(int width, int height, const std::function<std::uint32_t(int x, int y)>& colour) {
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
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t rgb = colour(x, y);
            out.push_back(static_cast<char>(rgb & 0xFF));
            out.push_back(static_cast<char>(rgb >> 8 & 0xFF));
            out.push_back(static_cast<char>(rgb >> 16 & 0xFF));
        }
        out.append(static_cast<std::size_t>(rowBytes - width * 3), '\0');
    }
    return out;
}

std::string solidBitmap(int width, int height, std::uint32_t rgb) {
    return bitmapOf(width, height, [rgb](int, int) { return rgb; });
}

// The screen's colours (0xRRGGBB, rows top down) of an area of an X window, as shown.
bool screenArea(const std::string& windowId, int x, int y, int width, int height, std::vector<std::uint32_t>& rgb) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    const Window root = DefaultRootWindow(display);
    int rootX = 0, rootY = 0;
    Window child = 0;
    bool done = false;
    if (XTranslateCoordinates(display, std::strtoul(windowId.c_str(), nullptr, 10), root, x, y, &rootX, &rootY, &child)) {
        if (XImage* image = XGetImage(display, root, rootX, rootY, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                      AllPlanes, ZPixmap)) {
            rgb.clear();
            for (int row = 0; row < height; ++row) {
                for (int column = 0; column < width; ++column) rgb.push_back(XGetPixel(image, column, row) & 0xFFFFFF);
            }
            XDestroyImage(image);
            done = true;
        }
    }
    XCloseDisplay(display);
    return done;
}

// Whether an area (width pixels a row) shows blue text underlined: one row holds a run of blue as long
// as nine tenths of all the blue's extent (a stroke of a glyph never is), at least 20 pixels.
bool hasBlueUnderline(const std::vector<std::uint32_t>& rgb, int width) {
    if (width <= 0) return false;
    const std::size_t rows = rgb.size() / static_cast<std::size_t>(width);
    auto blue = [&](std::size_t row, int x) {
        const std::uint32_t p = rgb[row * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
        // An underline may fall between two rows and show half as strong in each.
        const int r = static_cast<int>(p >> 16 & 0xFF), g = static_cast<int>(p >> 8 & 0xFF), b = static_cast<int>(p & 0xFF);
        return b >= 0xC0 && b - r >= 0x60 && b - g >= 0x60;
    };
    int left = width, right = -1;
    for (std::size_t row = 0; row < rows; ++row) {
        for (int x = 0; x < width; ++x) {
            if (blue(row, x)) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    const int extent = right - left + 1;
    if (extent < 20) return false;
    for (std::size_t row = 0; row < rows; ++row) {
        int run = 0;
        for (int x = left; x <= right; ++x) {
            run = blue(row, x) ? run + 1 : 0;
            if (run * 10 >= extent * 9) return true;
        }
    }
    return false;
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

bool waitFor(const std::function<bool()>& condition, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The message boxes on the display with that caption, as ids: the platform's boxes are children of the
// root window without a class (xdotool's name search does not read their UTF-8 names).
std::vector<std::string> boxesCaptioned(const std::string& caption) {
    std::istringstream ids(run("xwininfo -root -tree | awk '$2 == \"\\\"" + caption + "\\\":\" && $3 == \"()\" { print $1 }'"));
    std::vector<std::string> found;
    for (std::string id; std::getline(ids, id);) {
        if (!id.empty()) found.push_back(id);
    }
    return found;
}

// One user's classroom: the real program on this display with the GTK front end, its own runtime
// folder (so it is its user's one instance), home, UI log and box log.
struct Classroom {
    fs::path folder;
    std::optional<platform::Process> process;
    std::string window;  // the main window's X id
    int originX = 0;     // where the column starts in the window
    int originY = 0;     // below the menu bar
    int width = 0, height = 0;  // the column's, when it was found
    ColumnLayout layout{};

    std::string log() const { return testsupport::readFile(folder / "ui.log"); }
    bool logHas(const std::string& utf8) const { return log().find(utf8) != std::string::npos; }
    bool logHasGbk(const std::string& prefix, const std::string& gbk) const { return logHas(prefix + platform::gbkToUtf8(gbk)); }
    // The column's last size line: "column size W H T".
    bool columnSize(int& width, int& height, int& toolRow) const {
        const std::string text = log();
        const std::size_t at = text.rfind("column size ");
        return at != std::string::npos && std::sscanf(text.c_str() + at, "column size %d %d %d", &width, &height, &toolRow) == 3;
    }
    // A click at a point of the window below its menu bar, brought up first (the two windows overlap at
    // 0,0 without a window manager).
    void click(int x, int y, int button = 1) const {
        run("xdotool windowraise " + window + " mousemove --window " + window + " " + std::to_string(x) + " " +
            std::to_string(originY + y) + " click " + std::to_string(button));
    }
    // A click in the middle of a child of the column.
    void clickCentre(const RECT& r) const { click(originX + (r.left + r.right) / 2, (r.top + r.bottom) / 2); }
    // Typed into the chat input (no Enter).
    void type(const std::string& text) const {
        clickCentre(layout.input);
        // Without a window manager a click does not move the keyboard's focus to the window.
        run("xdotool windowfocus " + window + " type --delay 20 '" + text + "'");
    }
    // Typed into the chat input, then Enter.
    void say(const std::string& text) const {
        type(text);
        run("xdotool key Return");
    }
};

// The program started through env (the process becomes the program), with this user's settings.
bool startClassroom(Classroom& user, const fs::path& program, const std::string& launch,
                    const std::vector<std::string>& settings) {
    fs::create_directories(user.folder / "run");
    fs::create_directories(user.folder / "home");
    std::vector<std::string> args{"XDG_RUNTIME_DIR=" + (user.folder / "run").string(),
                                  "HOME=" + (user.folder / "home").string(),
                                  "QEL_UI_LOG=" + (user.folder / "ui.log").string(),
                                  "QEL_MSGBOX_LOG=" + (user.folder / "boxes.log").string(),
                                  "QEL_HEADLESS=0"};
    args.insert(args.end(), settings.begin(), settings.end());
    args.push_back((program / "ClassRoom.exe").string());
    args.push_back("zqclassroom://start/?" + launch);
    user.process = platform::Process::start("/usr/bin/env", args);
    return user.process.has_value();
}

// The user's main window (waited for), and where the column's children are: its last size, the skin
// sizes read from the program folder's img.
bool findColumn(Classroom& user, const ColumnMetrics& skin, int toolRow) {
    const std::string pid = std::to_string(user.process->pid());
    if (!waitFor([&] {
            const std::string found = run("xdotool search --all --onlyvisible --pid " + pid + " --name '^ClassRoom$' 2>/dev/null");
            user.window = found.substr(0, found.find('\n'));
            return !user.window.empty();
        }, 30000)) {
        return false;
    }
    int width = 0, height = 0, tools = -1;
    if (!waitFor([&] { return user.columnSize(width, height, tools) && tools == toolRow && width > 0; }, 30000)) return false;
    const std::string geometry = run("xdotool getwindowgeometry --shell " + user.window);
    const std::size_t at = geometry.find("WIDTH=");
    if (at == std::string::npos) return false;
    user.originX = std::atoi(geometry.c_str() + at + 6) - width;
    const std::size_t high = geometry.find("HEIGHT=");
    if (high == std::string::npos) return false;
    user.originY = std::atoi(geometry.c_str() + high + 7) - height;
    user.width = width;
    user.height = height;
    ColumnMetrics metrics = skin;
    metrics.width = width;
    metrics.height = height;
    metrics.toolRow = toolRow;
    user.layout = layoutColumn(metrics);
    return true;
}

// The windows of a process that stand on the display by themselves: mapped, children of the root
// window, larger than 1 x 1. Each as "id name WxH".
std::vector<std::string> shownTopWindows(const Classroom& user) {
    const std::string root = run("xwininfo -root | awk '/Window id:/ { print $4; exit }'");
    std::vector<std::string> shown;
    std::istringstream ids(run("xdotool search --all --onlyvisible --pid " + std::to_string(user.process->pid()) + " 2>/dev/null"));
    for (std::string id; std::getline(ids, id);) {
        if (id.empty()) continue;
        const std::string info = run("xwininfo -children -id " + id + " 2>/dev/null | awk '/Parent window id:/ { print $4 }'");
        if (info.substr(0, info.find('\n')) != root.substr(0, root.find('\n'))) continue;
        const std::string size = run("xwininfo -id " + id + " | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w \"x\" h }'");
        if (size.rfind("1x1", 0) == 0) continue;
        const std::string name = run("xdotool getwindowname " + id);
        shown.push_back(id + " '" + name.substr(0, name.find('\n')) + "' " + size.substr(0, size.find('\n')));
    }
    return shown;
}

std::size_t requests(const testsupport::NginxServer& nginx, const std::string& path) {
    const std::string log = nginx.accessLog();
    std::size_t count = 0;
    for (std::size_t at = log.find("GET " + path + " "); at != std::string::npos; at = log.find("GET " + path + " ", at + 1)) ++count;
    return count;
}

bool sent(ct::ClassroomServer& server, std::size_t client, std::uint8_t category, std::uint8_t type,
          const std::function<bool(const ct::Received&)>& which) {
    for (const ct::Received& r : server.frames(client)) {
        if (r.category == category && r.type == type && which(r)) return true;
    }
    return false;
}

// A teacher's and a member's classroom in one room of the test classroom server, which relays chat and
// teacher text. Everything either side sends is the user's typing and clicking; what arrives is read
// at the server, at the voice side and in the other program's UI log.
int twoClassrooms(const fs::path& programFolder, const fs::path& folder) {
    const fs::path program = folder / "program";
    fs::create_directories(program);
    for (const char* name : {"ClassRoom.exe", "Roomlink.dll", "Voicelink.dll", "Schemereg.dll", "libqelplatform.so", kFrontEndModule}) {
        fs::copy_file(programFolder / name, program / name);
    }
    fs::copy(programFolder / "img", program / "img", fs::copy_options::recursive);
    fs::copy_file(PELLVID_STUB_FILE, program / "Pellvid.dll");
    testsupport::writeFile(program / "Classroom.ini", "[options]\r\nDontShowStartTip=1\r\nTrustedServers=127.0.0.1\r\n");
    ColumnMetrics skin;
    {
        std::error_code ignored;
        const fs::path previous = fs::current_path();
        fs::current_path(program);
        readSkinSizes(skin);
        fs::current_path(previous, ignored);
    }

    // The material page is one link, as large as the page, that opens in a new window (the column's
    // second view); the page the teacher then shares.
    testsupport::NginxServer nginx(folder / "nginx", true);
    if (!nginx.running()) return 77;
    const std::string shared = nginx.base() + "/shared.htm";
    testsupport::writeFile(nginx.root() / "class.htm",
                           "<html><body style='margin:0'><a href='" + shared +
                               "' target='_blank' style='display:block;height:2000px'>open</a></body></html>");
    testsupport::writeFile(nginx.root() / "shared.htm", "<html><body>shared</body></html>");

    // The microphone is SDL's disk driver reading a tone; the voice ports answer the Voicelink
    // processes' logins; the voice target, where the member's microphone goes, is a port of its own.
    std::string tone;
    for (int i = 0; i < 8000 * 60; ++i) {
        const auto sample = static_cast<std::int16_t>(8000 * std::sin(i * 2 * 3.14159265 * 440 / 8000));
        tone.push_back(static_cast<char>(sample & 0xFF));
        tone.push_back(static_cast<char>((static_cast<std::uint16_t>(sample) >> 8) & 0xFF));
    }
    testsupport::writeFile(folder / "mic.raw", tone);
    ct::ClassroomVoiceServer voicePorts(3);
    voicePorts.answerLogins(0);
    ct::ClassroomVoiceServer microphone;

    ct::ClassroomServer server;
    server.relay(true);
    server.answerPings(true);  // as the service does: a classroom that hears nothing for 30 s drops the room
    server.answerMembers({{1, 12, 5, "Wang", 1, 0}, {2, 101, 234567, "Li", 0, 0}});
    auto entry = [&](std::uint8_t role) {
        ct::EnterAnswer answer;
        answer.role = role;
        for (int i = 0; i < 3; ++i) answer.ports[i] = voicePorts.voicePort(static_cast<std::size_t>(i));
        answer.classPage = nginx.base() + "/class.htm";
        return answer;
    };
    const std::string launch = "addr=127.0.0.1&port=" + std::to_string(server.port()) + "&room=12&token=";
    Classroom teacher{folder / "teacher"}, member{folder / "member"};
    std::vector<Classroom*> both{&teacher, &member};
    int result = 0;
    auto check = [&](bool good, const char* what) {
        if (!good) result = fail(what);
        return good;
    };
    auto end = [&] {
        for (Classroom* user : both) {
            if (user->process && !user->process->waitFor(0)) {
                user->process->signal(SIGKILL);
                user->process->wait();
            }
        }
    };
    // What each program showed, and the named windows on the display (a box there waits for a click).
    auto dump = [&] {
        for (Classroom* user : both) {
            std::fprintf(stderr, "--- %s\n%s--- boxes\n%s", user->folder.c_str(), user->log().c_str(),
                         testsupport::readFile(user->folder / "boxes.log").c_str());
        }
        std::fprintf(stderr, "--- windows\n%s",
                     run("for w in $(xdotool search --onlyvisible --name . 2>/dev/null); do xdotool getwindowname $w; done").c_str());
    };
    auto give = [&](const char* what) {
        dump();
        fail(what);
        end();
        return 1;
    };

    server.answerLogin(0, 1);
    server.answerEnter(entry(1));
    const std::vector<std::string> quiet{"SDL_AUDIODRIVER=dummy"};
    if (!startClassroom(teacher, program, launch + "teacher", quiet)) return fail("the teacher's classroom did not start");
    if (!waitFor([&] { return teacher.logHas("column members 1") && teacher.logHas("material 259 " + nginx.base() + "/class.htm"); }, 60000) ||
        !findColumn(teacher, skin, kTeacherTools)) {
        return give("the teacher's classroom did not show its room");
    }
    server.answerLogin(0, 2);
    server.answerEnter(entry(0));
    const std::vector<std::string> withMicrophone{"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILEIN=" + (folder / "mic.raw").string(),
                                                  "SDL_DISKAUDIOFILE=/dev/null"};
    if (!startClassroom(member, program, launch + "member", withMicrophone)) return give("the member's classroom did not start");
    if (!waitFor([&] { return server.clientCount() >= 2 && member.logHas("column members 1"); }, 60000) ||
        !findColumn(member, skin, 0)) {
        return give("the member's classroom did not show its room");
    }
    // The teacher's connection is the server's client 0, the member's client 1.
    if (server.clientCount() != 2) return give("a classroom connected more than once");
    // In its room each classroom shows its main window alone: the runtime's helper windows and the
    // children of hidden windows map nothing of their own.
    for (Classroom* user : both) {
        const std::vector<std::string> shown = shownTopWindows(*user);
        if (shown.size() != 1) {
            for (const std::string& line : shown) std::fprintf(stderr, "shown: %s\n", line.c_str());
            return give("a classroom in its room shows a window besides its main window");
        }
    }

    // Chat both ways, typed: the teacher's line in the teacher's form at both; the member's with its
    // name and account a link.
    teacher.say("good morning");
    if (!check(server.waitFor([&] {
                   return sent(server, 0, 3, 1, [](const ct::Received& r) { return ct::getLe(r.bytes, 7, 4) == 1 && r.text(11) == "good morning"; });
               }, 10000), "the teacher's typed chat did not reach the room")) {
        return give("chat");
    }
    for (const Classroom* user : both) {
        check(waitFor([&] { return user->logHasGbk("column append 1 ", "  教师 Wang: good morning  "); }, 10000),
              "the teacher's line is not shown in the teacher's form");
    }
    member.say("hello");
    check(server.waitFor([&] {
              return sent(server, 1, 3, 1, [](const ct::Received& r) { return ct::getLe(r.bytes, 7, 4) == 2 && r.text(11) == "hello"; });
          }, 10000), "the member's typed chat did not reach the room");
    for (const Classroom* user : both) {
        if (!waitFor([&] { return user->logHas("column append 3 : hello  "); }, 10000)) {
            result = fail("the member's line is not shown");
            continue;
        }
        const std::string log = user->log();
        const std::size_t link = log.find("column append 3 link Li(101234567)\n");
        check(link != std::string::npos && log.find("column append 3   \n") < link && link < log.find("column append 3 : hello  "),
              "the member's line is not in the member's form");
    }
    if (result == 0) std::printf("chat typed at each side shows at both in its form\n");

    // The input's undo: Ctrl+Z takes back a typed run; so does the first item of the input's own menu
    // (right click), which is greyed while nothing can be undone. What is sent afterwards shows it.
    auto memberSent = [&](const std::string& text) {
        return server.waitFor([&] {
            return sent(server, 1, 3, 1, [&](const ct::Received& r) { return ct::getLe(r.bytes, 7, 4) == 2 && r.text(11) == text; });
        }, 10000);
    };
    member.type("xyz");
    run("xdotool key ctrl+z");
    member.say("ok");
    check(memberSent("ok"), "Ctrl+Z did not take back the typed text (\"ok\" was not sent alone)");
    member.type("12");
    const std::string memberWindows = "xdotool search --onlyvisible --pid " + std::to_string(member.process->pid()) + " 2>/dev/null | wc -l";
    const std::string withoutMenu = run(memberWindows);
    member.click(member.originX + (member.layout.input.left + member.layout.input.right) / 2,
                 (member.layout.input.top + member.layout.input.bottom) / 2, 3);
    if (check(waitFor([&] { return run(memberWindows) != withoutMenu; }, 10000), "the input's menu did not open")) {
        run("xdotool key Home Return");
        member.say("fine");
        check(memberSent("fine"), "the menu's undo did not take back the typed text (\"fine\" was not sent alone)");
    }
    if (result == 0) std::printf("the input's typed text is taken back by Ctrl+Z and by its menu\n");

    // Over a button the pointer shows the program's own button cursor: 20 x 20, the classroom's blue.
    {
        const RECT& sendButton = member.layout.sendButton;
        run("xdotool mousemove --window " + member.window + " " + std::to_string(member.originX + (sendButton.left + sendButton.right) / 2) +
            " " + std::to_string(member.originY + (sendButton.top + sendButton.bottom) / 2));
        bool ours = false;
        if (Display* display = XOpenDisplay(nullptr)) {
            ours = waitFor([&] {
                XFixesCursorImage* image = XFixesGetCursorImage(display);
                if (image == nullptr) return false;
                // Inside the arrow, one pixel right of its left edge, well below its tip.
                const bool found = image->width == 20 && image->height == 20 &&
                                   (image->pixels[8 * 20 + 2] & 0xFFFFFF) == ((46u << 16) | (109u << 8) | 180u);
                XFree(image);
                return found;
            }, 5000);
            XCloseDisplay(display);
        }
        if (check(ours, "the pointer over the send button is not the program's button cursor")) {
            std::printf("the send button shows the program's button cursor\n");
        }
    }

    // The teacher's right click beside the rows (the list's lower part, no row there) opens nothing.
    const RECT& list = teacher.layout.memberList;
    const std::string visible = "xdotool search --onlyvisible --pid " + std::to_string(teacher.process->pid()) + " 2>/dev/null | wc -l";
    // The window is raised and the pointer put there first, and what that shows or hides (a tip) has
    // settled before the windows are counted: only the click may change the count.
    const int besideX = teacher.originX + (list.left + list.right) / 2, besideY = teacher.originY + list.bottom - 8;
    run("xdotool windowraise " + teacher.window + " mousemove --window " + teacher.window + " " + std::to_string(besideX) +
        " " + std::to_string(besideY) + " sleep 1");
    std::string before = run(visible);
    run("xdotool click 3");
    if (check(!waitFor([&] { return run(visible) != before; }, 1500) && !teacher.logHas("column menu"),
              "a right click beside the member rows opened a menu")) {
        std::printf("a right click beside the member rows opens nothing\n");
    }
    before = run(visible);
    // Mike On from the teacher's menu on the member's row (right click, the first item). The keys wait
    // for the menu's window: before its grab they would go to the window that has the focus.
    teacher.click(teacher.originX + (list.left + list.right) / 2, list.top + 8, 3);
    check(waitFor([&] { return run(visible) != before; }, 10000), "the member menu did not open");
    run("xdotool key Home Return");
    if (check(server.waitFor([&] { return sent(server, 0, 4, 1, [](const ct::Received& r) { return ct::getLe(r.bytes, 6, 4) == 2; }); }, 10000),
              "Mike On did not ask for the member's voice")) {
        std::printf("Mike On sent [4][1] with the member's id\n");
    }

    // The room opens the member's voice: its microphone reaches the voice side. The member's button
    // stops it (the count settles, a block on its way may still arrive, then stays) and starts it again.
    server.push(1, ct::voiceTarget("127.0.0.1", microphone.voicePort(0)));
    auto datagrams = [&] { return microphone.received().size(); };
    if (check(microphone.waitFor([&] { return datagrams() >= 10; }, 15000), "no voice from the member's microphone")) {
        member.clickCentre(member.layout.micButton);
        if (check(waitFor([&] { return member.logHas("column microphone 1"); }, 10000), "the microphone button did not turn off")) {
            std::size_t settled = datagrams();
            for (int i = 0; i < 30; ++i) {
                const std::size_t before = datagrams();
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                settled = datagrams();
                if (settled == before) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            check(datagrams() == settled, "datagrams went on with the microphone off");
            member.clickCentre(member.layout.micButton);
            check(waitFor([&] { return member.logHas("column microphone 0"); }, 10000) &&
                      microphone.waitFor([&] { return datagrams() >= settled + 5; }, 10000),
                  "the microphone button did not start the datagrams again");
            if (result == 0) std::printf("the member's microphone button stopped its datagrams and started them again\n");
        }
    }

    // The teacher opens the material's link (it shows in the second view), then the page button: the
    // address goes through the room and the member's second view fetches it.
    teacher.click(100, 300);  // the material column: the logo, then the page
    if (check(waitFor([&] { return requests(nginx, "/shared.htm") >= 1; }, 15000), "the material's link did not open")) {
        const std::size_t fetched = requests(nginx, "/shared.htm");
        teacher.clickCentre(teacher.layout.pageButton);
        check(server.waitFor([&] { return sent(server, 0, 4, 3, [&](const ct::Received& r) { return r.text(6) == shared; }); }, 10000),
              "the page button did not send the second view's address");
        check(waitFor([&] { return member.logHas("column page " + shared) && requests(nginx, "/shared.htm") > fetched; }, 15000),
              "the member's second view did not open the teacher's page");
        check(!teacher.logHas("column page "), "the teacher's own page came back to it");
        if (result == 0) std::printf("the teacher's page button opened its page in the member's second view\n");
    }

    // The column asks for no more than its window has: each kept the size the clicks were aimed by.
    for (const Classroom* user : both) {
        int width = 0, height = 0, tools = 0;
        check(user->columnSize(width, height, tools) && width == user->width && height == user->height,
              "a classroom window changed its size during the scenario");
    }
    if (result != 0) dump();
    // The member's menu: System, 音频设置 shows a box of that text over the window (its OK closes it);
    // Help, About shows the about box over the window (OK closes it); System, Exit ends the program as
    // the close box does. The teacher ends on its signal.
    // An item chosen from the keyboard: the menu's key, then the item's. On a loaded machine the menu
    // may open after the item's key has gone to the window; then Esc closes it and the choice is made
    // again.
    auto choose = [&](const char* menuKey, const char* itemKey, const std::function<bool()>& chosen) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            run("xdotool windowraise " + member.window + " windowfocus --sync " + member.window + " key " + menuKey);
            run("sleep 0.5; xdotool key " + std::string(itemKey));
            if (waitFor(chosen, 10000)) return true;
            run("xdotool windowfocus --sync " + member.window + " key Escape");
        }
        return false;
    };
    // A program asked to end: 15 s, then (slow on a loaded machine, with the leak check at exit, or
    // stuck) its log's end and where each thread is, and up to 45 s more.
    auto endOf = [&](Classroom& user, const char* who) {
        const auto asked = std::chrono::steady_clock::now();
        std::optional<int> code = user.process->waitFor(15000);
        if (!code) {
            const std::string log = user.log();
            std::fprintf(stderr, "the %s has not ended after 15 s; its log ends:\n%s\n%s", who,
                         log.substr(log.size() > 600 ? log.size() - 600 : 0).c_str(),
                         run("timeout 60 gdb -batch -p " + std::to_string(user.process->pid()) +
                             " -ex 'thread apply all bt 12' 2>/dev/null | grep -E '^(Thread|#)'").c_str());
            code = user.process->waitFor(45000);
            std::fprintf(stderr, "the %s ended %lld s after it was asked\n", who,
                         static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - asked).count()));
        }
        return code;
    };
    {
        std::string box;
        choose("alt+f", "Return", [&] {
            const std::vector<std::string> shown = boxesCaptioned("ClassRoom");
            if (!shown.empty()) box = shown.front();
            return !box.empty();
        });
        if (check(!box.empty(), "System, audio settings did not show its box")) {
            run("xdotool windowfocus --sync " + box + " key Return");
            check(waitFor([&] { return boxesCaptioned("ClassRoom").empty(); }, 10000),
                  "the audio settings box's OK did not close it");
            if (result == 0) std::printf("the menu's audio settings showed its box and OK closed it\n");
        }
    }
    std::string about;
    choose("alt+h", "Return", [&] {
        about = run("xdotool search --onlyvisible --name '^" + platform::gbkToUtf8("关于 ClassRoom") + "$' 2>/dev/null | head -n1");
        return !about.empty();
    });
    if (check(!about.empty() && member.logHas("menu about"), "Help, About did not show the about box")) {
        run("xdotool windowfocus --sync " + about.substr(0, about.find('\n')) + " key Return");
        check(waitFor([&] { return run("xdotool search --onlyvisible --name '^" + platform::gbkToUtf8("关于 ClassRoom") + "$' 2>/dev/null").empty(); }, 10000),
              "the about box's OK did not close it");
    }
    choose("alt+f", "x", [&] { return member.logHas("menu exit") || member.process->waitFor(0).has_value(); });
    std::optional<int> ended = endOf(member, "member");
    if (check(ended == 0 && member.logHas("menu exit") && member.logHas("exit 0"), "System, Exit did not end the program with 0")) {
        std::printf("the menu's About showed the about box and its Exit ended the program with 0\n");
    } else {
        std::fprintf(stderr, "the member ended with %d\n", ended.value_or(-1));
    }
    teacher.process->signal(SIGTERM);
    ended = endOf(teacher, "teacher");
    if (!check(ended == 0 && teacher.logHas("exit 0"), "a classroom did not end on SIGTERM with exit 0")) {
        std::fprintf(stderr, "the teacher ended with %d\n", ended.value_or(-1));
    }
    end();
    return result;
}

// A display but an installation without the front-end module: the classroom says so in a box on the
// display, captioned with the program title, and connects nowhere; the box's OK ends it with 1.
int incompleteInstallation(const fs::path& programFolder, const fs::path& folder) {
    const fs::path program = folder / "program";
    fs::create_directories(program);
    for (const char* name : {"ClassRoom.exe", "Roomlink.dll", "Schemereg.dll", "libqelplatform.so"}) {
        fs::copy_file(programFolder / name, program / name);
    }
    fs::copy_file(PELLVID_STUB_FILE, program / "Pellvid.dll");
    testsupport::writeFile(program / "Classroom.ini", "[options]\r\nDontShowStartTip=1\r\nTrustedServers=127.0.0.1\r\n");
    ct::ClassroomServer server;
    Classroom user{folder / "user"};
    if (!startClassroom(user, program, "addr=127.0.0.1&port=" + std::to_string(server.port()) + "&room=12&token=t", {})) {
        return fail("the classroom did not start");
    }
    std::string box;
    waitFor([&] {
        const std::vector<std::string> shown = boxesCaptioned("ClassRoom");
        if (!shown.empty()) box = shown.front();
        return !box.empty();
    }, 30000);
    int result = 0;
    if (box.empty()) {
        result = fail("no box said that the installation is incomplete");
    } else {
        // The box waits for its OK: the program is still there, and has connected nowhere.
        if (user.process->waitFor(0) || server.clientCount() != 0) result = fail("the classroom went on past its box");
        run("xdotool windowfocus --sync " + box + " key Return");
    }
    const std::optional<int> ended = user.process->waitFor(15000);
    if (!ended) {
        user.process->signal(SIGKILL);
        user.process->wait();
    }
    if (ended != 1 || server.clientCount() != 0 || user.logHas("connect")) {
        std::fprintf(stderr, "ended with %d, %zu connections\n%s", ended.value_or(-1), server.clientCount(), user.log().c_str());
        result = fail("the classroom without its front end did not end with 1 before any connection");
    }
    if (result == 0) std::printf("without its front-end module the classroom showed its box on the display and ended with 1\n");
    return result;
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
    char folderPattern[] = "/tmp/qel-ui-XXXXXX";
    if (::mkdtemp(folderPattern) == nullptr) return fail("no temporary folder");
    const fs::path folder = folderPattern;
    // The logo of the front end's img folder (relative to the working folder): 100 x 40, its left half
    // magenta, its right half blue-green.
    constexpr std::uint32_t kLogoColour = 0x3080F0;
    fs::create_directories(folder / "img");
    testsupport::writeFile(folder / "img" / "logo.bmp",
                           bitmapOf(100, 40, [](int x, int) { return x < 50 ? 0xFF00FFu : kLogoColour; }));
    const fs::path started = fs::current_path();
    fs::current_path(folder);
    std::unique_ptr<FrontEnd> front(create ? create() : nullptr);
    fs::current_path(started);
    if (!front) return fail("the front end did not open the display");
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
        const std::string windowId = window.substr(0, window.find('\n'));

        // The logo is centred at the top of the 200-pixel material column, its magenta left transparent:
        // on the rows it covers, x 100 to 149 show it and x 50 to 99 show what is beside it (x 25).
        {
            int logoRows = 0;
            bool placed = false;
            runUntil(*front, host, [&] {
                std::vector<std::uint32_t> shown;
                logoRows = 0;
                placed = screenArea(windowId, 0, 0, 200, 200, shown);
                for (int y = 0; placed && y < 200; ++y) {
                    const auto at = [&](int x) { return shown[static_cast<std::size_t>(y) * 200 + static_cast<std::size_t>(x)]; };
                    if (at(125) != kLogoColour) continue;
                    ++logoRows;
                    placed = at(100) == kLogoColour && at(149) == kLogoColour && at(99) != kLogoColour &&
                             at(150) != kLogoColour && at(75) == at(25) && at(50) == at(25) && at(75) != 0xFF00FF;
                }
                return logoRows == 40 && placed;
            }, 10);
            if (logoRows != 40 || !placed) {
                std::fprintf(stderr, "logo rows %d, placed %d\n", logoRows, placed ? 1 : 0);
                result = fail("the logo is not centred with its magenta transparent");
            } else {
                std::printf("the logo is centred at the top of the material column, its magenta transparent\n");
            }
        }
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
            testsupport::writeFile(folder / "img" / "jc_lable.bmp", solidBitmap(12, 30, 0x10A040));
            testsupport::writeFile(folder / "img" / "jl_lable.bmp", solidBitmap(12, 30, 0x2050E0));
            testsupport::writeFile(folder / "img" / "m1.bmp", solidBitmap(8, 28, 0xE8E8E8));
            // The send button's three frames, each its left half magenta and its right half red.
            constexpr std::uint32_t kSendColour = 0xC02020;
            testsupport::writeFile(folder / "img" / "fasong.bmp",
                                   bitmapOf(120, 20, [](int x, int) { return x % 40 < 20 ? 0xFF00FFu : kSendColour; }));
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
            column.setSlogan("Learn English with us", "https://127.0.0.1/");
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
            std::uint32_t label = 0, line = 0, lineLeft = 0, beside = 0, background = 0, side = 0;
            const RECT& view = column.layout().secondView;
            const bool probed = surface->probe(W - kR + 3, kRh - 54 + 2, label) && surface->probe(W - kR - 1, H / 2, line) &&
                                surface->probe(W - kR - 2, H / 2, lineLeft) && surface->probe(W - kR - 3, H / 2, beside) &&
                                surface->probe(5, H / 2, background) && surface->probe(4, view.top + 2, side);
            if (!probed || label != 0xDFF1FC || line != 0xA6A7A7 || lineLeft != 0xA6A7A7 || beside != 0xDFF1FC ||
                background != 0xDFF1FC || side != 0x10A040) {
                std::fprintf(stderr, "label %06X line %06X %06X beside %06X background %06X side %06X (height %d)\n", label,
                             line, lineLeft, beside, background, side, H);
                result = fail("the column's colours");
            } else {
                std::printf("the teacher label and background show RGB(223,241,252), the grey edge RGB(166,167,167) is two "
                            "pixels wide at x W - R - 1, the web view's side label is drawn at x 2\n");
            }
            // bob's row, selected by his link, is filled with RGB(3,197,237).
            bool selectionShown = false;
            const RECT& list = column.layout().memberList;
            for (int y = list.top; y < list.top + 120 && !selectionShown; y += 2) {
                std::uint32_t pixel = 0;
                selectionShown = surface->probe(list.right - 3, y, pixel) && pixel == 0x03C5ED;
            }
            if (!selectionShown) {
                result = fail("the selected member row is not filled with RGB(3,197,237)");
            } else {
                std::printf("the selected member row is filled with RGB(3,197,237)\n");
            }
            // The history's side label at x 2; the web view, the history and the input framed in the grey;
            // the input's area white up to 15 pixels short of the members; the send button's magenta clear.
            {
                const RECT& history = column.layout().history;
                const RECT& input = column.layout().input;
                const RECT& send = column.layout().sendButton;
                const int sendY = (send.top + send.bottom) / 2;
                std::uint32_t historySide = 0, historySideEnd = 0, historyBefore = 0, viewBefore = 0, historyFrame = 0,
                              viewFrame = 0, inputFrame = 0, inputWhite = 0, sendClear = 0, sendDrawn = 0;
                // The 12-pixel labels cover x 2 to 13: x 1 is the background.
                const bool read = surface->probe(4, history.top + 2, historySide) &&
                                  surface->probe(13, history.top + 2, historySideEnd) && surface->probe(1, history.top + 2, historyBefore) &&
                                  surface->probe(1, view.top + 2, viewBefore) &&
                                  surface->probe(history.left - 1, (history.top + history.bottom) / 2, historyFrame) &&
                                  surface->probe(view.left - 1, (view.top + view.bottom) / 2, viewFrame) &&
                                  surface->probe(input.left + 5, input.top - 1, inputFrame) &&
                                  surface->probe(W - kR - 20, (input.top + input.bottom) / 2, inputWhite) &&
                                  surface->probe(send.left + 5, sendY, sendClear) && surface->probe(send.right - 5, sendY, sendDrawn);
                if (!read || historySide != 0x2050E0 || historySideEnd != 0x2050E0 || historyBefore != 0xDFF1FC ||
                    viewBefore != 0xDFF1FC || historyFrame != 0xA6A7A7 || viewFrame != 0xA6A7A7 ||
                    inputFrame != 0xA6A7A7 || inputWhite != 0xFFFFFF || sendClear != 0xFFFFFF || sendDrawn != kSendColour) {
                    std::fprintf(stderr, "history side %06X %06X before %06X %06X frames %06X %06X %06X input %06X send %06X %06X\n",
                                 historySide, historySideEnd, historyBefore, viewBefore, historyFrame, viewFrame, inputFrame, inputWhite, sendClear, sendDrawn);
                    result = fail("the column's frames, side label or send button");
                } else {
                    std::printf("the history's side label is at x 2, the frames are RGB(166,167,167), the input's area white, "
                                "the send button's magenta transparent\n");
                }
            }
            // The send button's tip (four characters, narrower than its 100 pixels at most) and the page
            // button's caption.
            int tipWidth = 0;
            if (surface->sendTip(tipWidth) != "发送信息" || tipWidth < 20 || tipWidth >= 100 ||
                surface->pageCaption() != "Text Synchronization") {
                std::fprintf(stderr, "tip %d pixels, page button '%s'\n", tipWidth, surface->pageCaption().c_str());
                result = fail("the send button's tip or the page button's caption");
            } else {
                std::printf("the send button's tip is %d pixels wide (at most 100), the page button reads Text "
                            "Synchronization\n", tipWidth);
            }
            // The input in 宋体 of 12 pixels (9 points at the display's 96 dots an inch) and weight 500 (Medium),
            // the chat lines in 宋体 of 9.5 points.
            {
                const std::string input = surface->inputFont(), history = surface->historyFont();
                auto has = [](const std::string& font, const char* part) { return font.find(part) != std::string::npos; };
                if (!has(input, "宋体") || !has(input, "Medium 9") || !has(history, "宋体") || !has(history, "9.5")) {
                    std::fprintf(stderr, "input font '%s', history font '%s'\n", platform::gbkToUtf8(input).c_str(),
                                 platform::gbkToUtf8(history).c_str());
                    result = fail("the input's or the chat lines' font");
                } else {
                    std::printf("the input and the chat lines are in the column's 宋体\n");
                }
            }
            // The slogan turns to a link under the pointer: a blue underline appears only then.
            {
                const RECT& slogan = column.layout().slogan;
                const int sloganWidth = slogan.right - slogan.left;
                std::vector<std::uint32_t> shown;
                const bool plain = surface->grab(slogan, shown) && !hasBlueUnderline(shown, sloganWidth);
                int x = 0, y = 0;
                surface->originOnScreen(x, y);
                run("xdotool mousemove " + std::to_string(x + (slogan.left + slogan.right) / 2) + " " +
                    std::to_string(y + (slogan.top + slogan.bottom) / 2));
                const bool underlined = runUntil(*front, host, [&] { return surface->grab(slogan, shown) && hasBlueUnderline(shown, sloganWidth); }, 10);
                run("xdotool mousemove " + std::to_string(x + 5) + " " + std::to_string(y + 5));
                if (!plain || !underlined) {
                    result = fail("the slogan is not underlined in blue under the pointer alone");
                } else {
                    std::printf("the slogan is underlined in blue under the pointer\n");
                }
            }
            // An address in the input shows as a link (blue, underlined); plain words do not.
            {
                const RECT& input = column.layout().input;
                const int inputWidth = input.right - input.left;
                std::vector<std::uint32_t> shown;
                surface->setInput("plain words and no address");
                runUntil(*front, host, [] { return false; }, 1);
                const bool plain = surface->grab(input, shown) && !hasBlueUnderline(shown, inputWidth);
                surface->setInput("see http://127.0.0.1/lesson.htm now");
                const bool linked = runUntil(*front, host, [&] { return surface->grab(input, shown) && hasBlueUnderline(shown, inputWidth); }, 10);
                surface->setInput("");
                if (!plain || !linked) {
                    result = fail("an address in the input is not shown as a link, or plain words are");
                } else {
                    std::printf("an address in the input shows as a link\n");
                }
            }
            // Keys anywhere in the column: Tab from the input to the history and back (typing in the
            // read-only history adds nothing), Enter sends from the history, the member list and a tool
            // button (which it does not press).
            {
                int x = 0, y = 0;
                surface->originOnScreen(x, y);
                const RECT& input = column.layout().input;
                g_sent.clear();
                run("xdotool mousemove " + std::to_string(x + (input.left + input.right) / 2) + " " +
                    std::to_string(y + (input.top + input.bottom) / 2) + " click 1");
                run("xdotool windowfocus " + windowId + " type --delay 20 a");
                run("xdotool key Tab");
                run("xdotool type --delay 20 b");
                run("xdotool key Tab");
                run("xdotool type --delay 20 c");
                const bool tabs = runUntil(*front, host, [&] { return column.input() == "ac"; }, 10);
                run("xdotool key Tab");
                run("xdotool key Return");
                const bool fromHistory = runUntil(*front, host, [&] { return g_sent == std::vector<std::string>{"ac"}; }, 10);
                const RECT& list = column.layout().memberList;
                run("xdotool mousemove " + std::to_string(x + (list.left + list.right) / 2) + " " + std::to_string(y + list.top + 8) +
                    " click 1");
                runUntil(*front, host, [] { return false; }, 1);
                column.setInputUtf8("m");
                surface->setInput("m");
                run("xdotool key Return");
                const bool fromList = runUntil(*front, host, [&] { return g_sent.size() == 2 && g_sent[1] == "m"; }, 10);
                column.setTeacherMode(kTeacherTools);
                runUntil(*front, host, [] { return false; }, 1);
                const RECT& timer = column.layout().timerButton;
                run("xdotool mousemove " + std::to_string(x + (timer.left + timer.right) / 2) + " " +
                    std::to_string(y + (timer.top + timer.bottom) / 2) + " click 1");
                const bool started = runUntil(*front, host, [&] { return column.timerRunning(); }, 10);
                column.setInputUtf8("t");
                surface->setInput("t");
                run("xdotool key Return");
                const bool fromButton = runUntil(*front, host, [&] { return g_sent.size() == 3 && g_sent[2] == "t"; }, 10) &&
                                        column.timerRunning();
                if (!tabs || !fromHistory || !fromList || !started || !fromButton) {
                    std::fprintf(stderr, "input '%s', tabs %d history %d list %d timer %d button %d, %zu sent\n", column.input().c_str(),
                                 tabs, fromHistory, fromList, started, fromButton, g_sent.size());
                    result = fail("Tab and Enter in the column");
                } else {
                    std::printf("Tab moves between the input and the history both ways, Enter sends from the history, the "
                                "members and a tool button\n");
                }
            }
            // The teacher's menu: alice's row selected, a right click below the rows opens nothing; one on
            // bob's row opens it, and Mike On asks for bob's voice, not alice's.
            {
                g_teacher = true;
                column.refreshMembers();
                runUntil(*front, host, [] { return false; }, 1);
                int aliceX = 0, aliceY = 0, bobX = 0, bobY = 0, x = 0, y = 0;
                surface->originOnScreen(x, y);
                const RECT& list = column.layout().memberList;
                const bool rows = surface->rowOnScreen(0, aliceX, aliceY) && surface->rowOnScreen(1, bobX, bobY);
                run("xdotool mousemove " + std::to_string(aliceX) + " " + std::to_string(aliceY) + " click 1");
                const bool aliceSelected = runUntil(*front, host, [&] { return column.selectedRow() == 0; }, 10);
                const std::string windows =
                    "xdotool search --onlyvisible --pid " + std::to_string(::getpid()) + " 2>/dev/null | wc -l";
                std::string before = run(windows);
                run("xdotool mousemove " + std::to_string(x + (list.left + list.right) / 2) + " " + std::to_string(y + list.bottom - 8) +
                    " click 3");
                const bool besideOpened = runUntil(*front, host, [&] { return run(windows) != before; }, 2);
                before = run(windows);
                run("xdotool mousemove " + std::to_string(bobX) + " " + std::to_string(bobY) + " click 3");
                const bool opened = runUntil(*front, host, [&] { return run(windows) != before; }, 10);
                if (opened) run("xdotool key Home Return");
                runUntil(*front, host, [&] { return !g_opened.empty(); }, 10);
                runUntil(*front, host, [] { return false; }, 1);
                if (!rows || !aliceSelected || besideOpened || !opened || g_opened != std::vector<std::uint32_t>{2}) {
                    std::fprintf(stderr, "rows %d alice %d beside %d opened %d, %zu voices opened\n", rows, aliceSelected,
                                 besideOpened, opened, g_opened.size());
                    result = fail("the teacher's member menu");
                } else {
                    std::printf("the teacher's menu opens only over a row, and Mike On asks for that row's member\n");
                }
                g_teacher = false;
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
    if (const int incomplete = incompleteInstallation(argv[1], folder / "incomplete"); incomplete != 0) result = incomplete;
    if (result == 0) {
        const int scenario = twoClassrooms(argv[1], folder / "room");
        if (scenario != 0) result = scenario;
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return result;
}
