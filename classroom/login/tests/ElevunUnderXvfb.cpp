// Elevun's windows on a virtual display (run by xvfb-run): the login dialog typed into as a user would
// (xdotool; Esc leaves it open, Enter gives the entry with the first account chosen) and the frame
// showing a page, titled by the program; then the program itself, installed without the front-end
// module, saying so in a box on the display. Exit 77 when a tool or the front-end module is missing.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ElevunFrontEnd.h"
#include "platform/dynlib.h"
#include "platform/process.h"
#include "testsupport/FileContents.h"

namespace fs = std::filesystem;

namespace {

std::string run(const std::string& command) {
    std::string out;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
        ::pclose(pipe);
    }
    return out;
}

int fail(const char* what) {
    std::fprintf(stderr, "FAILED: %s\n", what);
    return 1;
}

struct TitleListener final : platform::web::ViewListener {
    void onNavigate(const std::string&, const std::string&, bool, bool&) override {}
    void onLoadStarted() override {}
    void onProgress(int) override {}
    void onTitle(const std::string& text) override { title = text; }
    void onLoadFinished(const std::string&, bool) override {}
    std::string title;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const fs::path module = fs::path(argv[1]) / "libqelclassroomui.so";
    if (std::getenv("DISPLAY") == nullptr || !fs::exists(module) || run("command -v xdotool").empty()) {
        std::fprintf(stderr, "skipped: no display, xdotool or %s\n", module.c_str());
        return 77;
    }
    void* library = platform::loadLibrary(module);
    auto create = library ? reinterpret_cast<elevun::CreateElevunFrontEndFunction>(
                                platform::findSymbol(library, elevun::kElevunFrontEndEntry))
                          : nullptr;
    std::unique_ptr<elevun::ElevunFrontEnd> front(create ? create() : nullptr);
    if (!front) return fail("the front end did not open the display");
    int result = 0;

    // A user at the dialog: Esc first (nothing happens), then a password too short and Enter: the
    // refusal shows over the dialog; its OK, and the dialog still holds what was typed, so one more
    // character and Enter give the entry.
    std::string refusalBox;
    std::thread user([&refusalBox] {
        const std::string found = run("timeout 30 xdotool search --sync --name '^ElevunXvfb$' | head -n1");
        const std::string window = found.substr(0, found.find('\n'));
        run("xdotool windowfocus --sync " + window + " key Escape");
        run("xdotool windowfocus --sync " + window + " type --delay 30 ab");
        run("xdotool windowfocus --sync " + window + " key Return");
        const std::string box = run("timeout 30 xdotool search --sync --name '^\xE6\x8F\x90\xE7\xA4\xBA$' | head -n1");  // 提示
        refusalBox = box.substr(0, box.find('\n'));
        if (!refusalBox.empty()) run("xdotool windowfocus --sync " + refusalBox + " key Return");
        run("sleep 0.5; xdotool windowfocus --sync " + window + " type --delay 30 c");
        run("xdotool windowfocus --sync " + window + " key Return");
    });
    int checks = 0;
    const auto entered = front->loginDialog({"101234", "101235"}, "ElevunXvfb", [&checks](const std::string&, const std::string& password) {
        ++checks;
        return password.size() < 3 ? std::optional<elevun::LoginRefusal>({"\xC3\xDC\xC2\xEB too short", true})
                                   : std::nullopt;
    });
    user.join();
    if (!entered || entered->first != "101234" || entered->second != "abc" || checks != 2 || refusalBox.empty()) {
        std::fprintf(stderr, "entered: %s / %s after %d checks, box %s\n", entered ? entered->first.c_str() : "(closed)",
                     entered ? entered->second.c_str() : "", checks, refusalBox.c_str());
        result = fail("the login dialog's entry after a refusal");
    } else {
        std::printf("the login dialog showed the refusal over itself, kept the typed text and gave the first account "
                    "with the password completed (Esc left it open)\n");
    }

    // No account folders: the user types the account. One too short is refused; after the box's OK the
    // dialog still holds it, so one more digit and Enter give it.
    {
        std::string box;
        std::thread typing([&box] {
            const std::string found = run("timeout 30 xdotool search --sync --onlyvisible --name '^ElevunXvfb$' | head -n1");
            const std::string window = found.substr(0, found.find('\n'));
            run("xdotool windowfocus --sync " + window + " type --delay 30 10123");
            run("xdotool windowfocus --sync " + window + " key Return");
            const std::string shown = run("timeout 30 xdotool search --sync --onlyvisible --name '^\xE6\x8F\x90\xE7\xA4\xBA$' | head -n1");  // 提示
            box = shown.substr(0, shown.find('\n'));
            if (!box.empty()) run("xdotool windowfocus --sync " + box + " key Return");
            run("sleep 0.5; xdotool windowfocus --sync " + window + " type --delay 30 4");
            run("xdotool windowfocus --sync " + window + " key Return");
        });
        std::vector<std::string> checked;
        const auto typed = front->loginDialog({}, "ElevunXvfb", [&checked](const std::string& account, const std::string&) {
            checked.push_back(account);
            return account.size() < 6 ? std::optional<elevun::LoginRefusal>({"short", false}) : std::nullopt;
        });
        typing.join();
        if (!typed || typed->first != "101234" || checked != std::vector<std::string>{"10123", "101234"} || box.empty()) {
            std::fprintf(stderr, "entered: %s after %zu checks, box %s\n", typed ? typed->first.c_str() : "(closed)",
                         checked.size(), box.c_str());
            result = fail("the typed account after a refusal");
        } else {
            std::printf("the login dialog kept the typed account after a refusal\n");
        }
    }

    char folderPattern[] = "/tmp/qel-elevun-XXXXXX";
    if (::mkdtemp(folderPattern) == nullptr) return fail("no temporary folder");
    const fs::path page = fs::path(folderPattern) / "class.htm";
    testsupport::writeFile(page, "<html><head><title>online class</title></head><body>class</body></html>");
    {
        TitleListener listener;
        auto view = front->showFrame(10, 10, "Quillora", &listener);
        view->navigate("file://" + page.string());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (listener.title != "online class" && std::chrono::steady_clock::now() < deadline) front->loop().runOnce(200);
        front->setTitle("101234");
        for (int i = 0; i < 20; ++i) front->loop().runOnce(0);
        const std::string titled = run("xdotool search --sync --name '^101234$' | head -n1");
        if (listener.title != "online class") {
            result = fail("the frame's page");
        } else if (titled.empty()) {
            result = fail("the frame's title");
        } else {
            std::printf("the frame shows the page and takes the account as its title\n");
        }
        // No maximize box: the window asks the manager for every function and decoration but that
        // (the Motif hints: flags, functions, decorations, with "all but" the bits given).
        const std::string frameWindow = titled.substr(0, titled.find('\n'));
        const std::string hints = run("xprop -id " + frameWindow + " _MOTIF_WM_HINTS");
        if (hints.find("= 0x3, 0x11, 0x41") == std::string::npos) {
            std::fprintf(stderr, "hints: %s", hints.c_str());
            result = fail("the frame offers a maximize box");
        } else {
            std::printf("the frame has no maximize box\n");
        }
        // Help, About: the about box over the frame; its OK closes it.
        int commands = 0;
        bool aboutClosed = false;
        front->setCommandHandler([&](int command) {
            commands = command;
            front->showAbout("\xB9\xD8\xD3\xDA ElevunXvfb", "Elevun\nline two");  // 关于
            aboutClosed = true;
        });
        std::thread clicker([frameWindow] {
            run("xdotool windowfocus --sync " + frameWindow + " key alt+h");
            run("sleep 0.5; xdotool key Return");
            const std::string box = run("timeout 15 xdotool search --sync --onlyvisible --name '^\xE5\x85\xB3\xE4\xBA\x8E ElevunXvfb$' | head -n1");
            if (!box.empty()) run("xdotool windowfocus --sync " + box.substr(0, box.find('\n')) + " key Return");
        });
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!aboutClosed && std::chrono::steady_clock::now() < until) front->loop().runOnce(100);
        clicker.join();
        front->setCommandHandler(nullptr);
        if (commands != 57664 || !aboutClosed) {
            result = fail("Help, About did not show and close the about box");
        } else {
            std::printf("Help, About showed the about box and its OK closed it\n");
        }
    }
    front.reset();

    // Elevun installed without the front-end module, on this display: a box captioned with the program
    // title says the installation is incomplete (where it ended silently before); its OK ends it with 1.
    {
        const fs::path program = fs::path(folderPattern) / "program";
        fs::create_directories(program);
        for (const char* name : {"Elevun.exe", "Wobbin.dll", "Schemereg.dll", "libqelplatform.so"}) {
            fs::copy_file(fs::path(argv[1]) / name, program / name);
        }
        const fs::path home = fs::path(folderPattern) / "home";
        fs::create_directories(home);
        auto process = platform::Process::start("/usr/bin/env", {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + home.string(),
                                                                 "XDG_RUNTIME_DIR=" + home.string(), "QEL_HEADLESS=0",
                                                                 (program / "Elevun.exe").string()});
        if (!process) return fail("Elevun did not start");
        // The platform's box: a child of the root window without a class (xdotool's name search does not
        // read its UTF-8 name).
        std::string box;
        for (int tries = 0; tries < 300 && box.empty(); ++tries) {
            const std::string found = run("xwininfo -root -tree | awk '$2 == \"\\\"Elevun\\\":\" && $3 == \"()\" { print $1 }'");
            box = found.substr(0, found.find('\n'));
            if (box.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        const bool waiting = !process->waitFor(0);
        if (!box.empty()) run("xdotool windowfocus --sync " + box + " key Return");
        const std::optional<int> ended = process->waitFor(15000);
        if (!ended) {
            process->signal(SIGKILL);
            process->wait();
        }
        if (box.empty() || !waiting || ended != 1) {
            std::fprintf(stderr, "box '%s', waiting %d, ended with %d\n", box.c_str(), waiting, ended.value_or(-1));
            result = fail("Elevun without its front end did not show its box and end with 1");
        } else {
            std::printf("without its front-end module Elevun showed its box on the display and ended with 1\n");
        }
    }
    std::error_code ignored;
    fs::remove_all(folderPattern, ignored);
    return result;
}
