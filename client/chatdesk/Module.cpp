#include "chatdesk/Module.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "chatdesk/Classes.h"
#include "chatdesk/DeviceLists.h"
#include "core/items/Item.h"
#include "platform/gbk.h"
#include "platform/msgbox.h"
#include "platform/opener.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/window.h"
#include "render/windows/Window.h"

namespace chatdesk {

namespace {

constexpr const char* kCaption = "Quillora";
constexpr std::uint16_t kWinsock22 = 0x0202;
std::uint16_t g_winsockVersion = kWinsock22;

// Windows error codes the registry fallback gives.
constexpr int kErrorFileNotFound = 2;

// COM and Windows Sockets have nothing to start on Linux; their calls keep the module's order.
void coInitialize() {}
void coUninitialize() {}
bool winsockStart(std::uint16_t* version) {
    *version = g_winsockVersion;
    return true;
}
void winsockStop() {}

void releaseFailedBox() { platform::messageBox(nullptr, "释放Parlee库失败", kCaption, MB_OK); }

// Splits a registered command by the desktop-entry rules: blanks separate arguments; inside double
// quotes, a backslash escapes '"', '`', '$' and '\'. None when a quote is left open.
std::optional<std::vector<std::string>> splitCommand(const std::string& command) {
    std::vector<std::string> args;
    std::string current;
    bool inWord = false, quoted = false;
    for (std::size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < command.size() && std::strchr("\"`$\\", command[i + 1])) {
                current += command[++i];
            } else {
                current += c;
            }
        } else if (c == ' ' || c == '\t') {
            if (inWord) args.push_back(current);
            current.clear();
            inWord = false;
        } else if (c == '"') {
            quoted = inWord = true;
        } else {
            current += c;
            inWord = true;
        }
    }
    if (quoted) return std::nullopt;
    if (inWord) args.push_back(current);
    return args;
}

// The documents the registered-command fallback may hand on: web addresses and local files.
bool fallbackMayOpen(const std::string& file) {
    const std::string lower = platform::gbkLower(file);
    if (lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0 || lower.rfind("file:", 0) == 0) return true;
    const std::size_t colon = lower.find(':');
    // A drive letter ("c:\...") or no scheme at all: a file name.
    return colon == std::string::npos || colon == 1;
}

}  // namespace

ModuleState& moduleState() {
    static ModuleState state;
    return state;
}

wobbin::ImSession* im() { return moduleState().im; }

bool online() { return im() && im()->IsOnline(im()) > 0; }

std::string webBase() {
    char base[260] = {};
    if (im()) im()->GetWebBaseUrl(im(), base, sizeof base);
    return base;
}

void setWinsockVersionForTesting(std::uint16_t version) { g_winsockVersion = version; }

int ImLibraryStart() {
    ModuleState& m = moduleState();
    if (!m.im && (_GetParleeClassObject(&wobbin::kImSessionId, &m.im) < 0 || !m.im)) {
        m.im = nullptr;
        return 0;
    }
    if (m.im->GetLibraryFolder(m.im, m.folder, sizeof m.folder) >= 0) {
        if (::chdir(platform::mapName(m.folder).c_str()) != 0) {
            // The folder stays the library's; relative names then resolve elsewhere, as on Windows.
        }
    }
    std::string config = std::string(m.folder) + "\\Config.ini";
    m.configMissing = !IsExistingFile(config.c_str());
    if (m.im->Initialize(m.im) < 0) {
        platform::messageBox(nullptr, "加载配置文件失败,\n 配置文件可能不存在或者已经损坏", kCaption, MB_OK);
        return 0;
    }
    std::snprintf(m.soundFolder, sizeof m.soundFolder, "%s", "Sounds");
    m.im->SetSoundFolder(m.im, m.soundFolder);
    m.im->SetStartupValue(m.im, 10);
    // The device lists are made when first read, not here: the start runs from the library's
    // constructor, inside the loader's lock, and listing SDL's audio devices starts SDL's device
    // threads and waits for them to end as it stops SDL's audio. A device thread that needs the
    // loader meanwhile (ALSA looks up its plug-ins' symbols) would wait for the lock forever, and the
    // client would hang before its first window.
    return 1;
}

void ImLibraryRelease() {
    deviceLists().Clear();
    ModuleState& m = moduleState();
    if (m.im && m.im->Shutdown(m.im) < 0) releaseFailedBox();
    m.im = nullptr;
}

int ClientNetworkStart() {
    ModuleState& m = moduleState();
    if (m.networkStarted) return 1;
    if (!m.im) return 0;
    if (!m.callbackRegistered) {
        std::uint16_t version = 0;
        if (!winsockStart(&version)) return 0;
        if (version != kWinsock22) {
            winsockStop();
            return 0;
        }
        if (m.im->SetEventCallback(m.im, &ImEventCallback, m.mainWindow) < 0) return 0;
        m.callbackRegistered = true;
    }
    if (m.im->StartNetwork(m.im) < 0 || m.im->OpenChannel(m.im, 1) < 0 || m.im->OpenChannel(m.im, 2) < 0) return 0;
    if (!m.im->IsNetworkReady(m.im)) return 0;
    m.networkStarted = true;
    return 1;
}

void ClientNetworkStop() {
    ModuleState& m = moduleState();
    if (m.im && m.im->Shutdown(m.im) < 0) releaseFailedBox();
    winsockStop();
}

std::intptr_t ImEventCallback(const wobbin::ImEvent* event, void* owner) {
    if (!event || !owner) return 0;
    Window* window = static_cast<Item*>(owner)->getWindow();
    HWND handle = window ? window->getHWnd() : nullptr;
    if (!handle) return 0;
    return platform::sendMessage(handle, kImEventMessage, reinterpret_cast<WPARAM>(event), 0);
}

int ShowClientMessage(Item* owner, const char* text, const char* caption) {
    if (!owner || !text || !caption) return 0;
    Item* box = owner->NEW("V_MsgBox", nullptr, true);
    if (!box) return 1;
    static const int msgBoxCode = System::hascord("CV_MsgBox", -1);
    if (box->ISTHISCLASS(msgBoxCode)) {
        auto* messageBox = static_cast<CV_MsgBox*>(box);
        messageBox->setCaption(caption);
        messageBox->setText(text);
        messageBox->showWindow("show");
    }
    return 1;
}

const char* GetImFolder() { return moduleState().folder; }

bool IsExistingFile(const char* path) {
    if (!path) return false;
    std::error_code error;
    return std::filesystem::is_regular_file(platform::mapName(path), error);
}

bool IsAllDigits(const char* text) {
    if (!text) return false;
    for (; *text; ++text)
        if (*text < '0' || *text > '9') return false;
    return true;
}

bool HasQuoteOrBackslash(const char* text) {
    if (!text) return false;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (platform::isGbkLead(*p)) {
            if (!p[1]) return false;  // a lone lead byte ends the text
            ++p;                      // the trail byte may be 0x5C; it is no backslash
            continue;
        }
        if (*p == '\\' || *p == '\'' || *p == '"') return true;
    }
    return false;
}

int ReadRegistryDefault(platform::Hive root, const char* key, char* out) {
    if (!key || !out) return kErrorFileNotFound;
    if (!platform::regKeyExists(root, key)) return kErrorFileNotFound;
    const auto value = platform::regGetString(root, key, "");
    std::snprintf(out, 260, "%s", value ? value->c_str() : "");
    return 0;
}

int OpenDocument(const char* file, const char* extension, int showMode) {
    if (!file) return 0;
    const std::string name = file;
    const bool web = platform::isOpenableUrl(name);
    if (web ? platform::openUrl(name) : platform::openFile(name)) return 33;
    if (!extension || !fallbackMayOpen(name)) return kErrorFileNotFound;
    char type[260] = {};
    if (const int error = ReadRegistryDefault(platform::Hive::ClassesRoot, extension, type)) return error;
    char command[260] = {};
    const std::string commandKey = std::string(type) + "\\shell\\open\\command";
    if (const int error = ReadRegistryDefault(platform::Hive::ClassesRoot, commandKey.c_str(), command)) return error;
    std::string text = command;
    if (std::size_t at = text.find("\"%1\""); at != std::string::npos) text.erase(at);
    else if (std::size_t at1 = text.find("%1"); at1 != std::string::npos) text.erase(at1);
    auto args = splitCommand(text);
    if (!args || args->empty()) return kErrorFileNotFound;
    const std::string program = (*args)[0];
    args->erase(args->begin());
    args->push_back(name);
    (void)showMode;
    return platform::startDetached(platform::mapName(program), *args) ? 33 : kErrorFileNotFound;
}

}  // namespace chatdesk

namespace chatdesk {
namespace {

// Runs when the loader attaches the library, after its own statics: the runtime that loads it is
// complete by then. A failed library start leaves the classes registered.
__attribute__((constructor)) void attach() {
    coInitialize();
    registerClientClasses();
    ImLibraryStart();
}

// Runs at exit, after the runtime has gone: touches no element and no window.
__attribute__((destructor)) void detach() {
    ImLibraryRelease();
    coUninitialize();
}

}  // namespace
}  // namespace chatdesk
