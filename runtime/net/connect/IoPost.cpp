// The connection element's web posts, the checks on a peer's calls, the debug figures it reports and
// its address texts.
#include "net/connect/Io.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "core/system/String.h"
#include "core/system/System.h"
#include "net/connect/IoDetail.h"
#include "platform/paths.h"

namespace {

std::string& debugMarkerOverride() {
    static std::string path;
    return path;
}

// A peer's text enters a reply only as a quoted literal: with the quote character it lacks, and
// never with line breaks, ';', braces or parentheses.
bool quotedLiteral(const std::string& text, std::string& out) {
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F || c == ';' || c == '{' || c == '}' || c == '(' || c == ')') {
            return false;
        }
    }
    const bool hasDouble = text.find('"') != std::string::npos;
    const bool hasSingle = text.find('\'') != std::string::npos;
    if (hasDouble && hasSingle) {
        return false;
    }
    const char quote = hasDouble ? '\'' : '"';
    out = quote + text + quote;
    return true;
}

}  // namespace

using namespace io_detail;

std::intptr_t Io::webPostFun(int, std::map<std::string, std::string>& params) {
    std::string reply = "index_list.htm,target=MAINFM,";
    std::string name;
    if (quotedLiteral(params["username"], name)) {
        reply += "var _username=" + name + ";";
    }
    reply += "alert(test passed)";
    ItemIo::too("href", reply.c_str(), static_cast<int>(reply.size()), nullptr);
    return 0;
}

bool Io::chkWebPost(const char*, std::map<std::string, std::string>&) { return true; }

bool Io::chkNetCall(char kind, const char* target, const char*, int methodCode, Io*) {
    if (!isAcceptedPeer()) {
        return true;
    }
    if (!isClientCallable(methodCode)) {
        return false;
    }
    if (kind == 'c' && (!target || std::strcmp(target, ".") != 0)) {
        return false;
    }
    return true;
}

bool Io::isAcceptedPeer() const { return m_connectDriver && m_connectDriver->isAccepted(); }

bool Io::debugMarkerExists() {
    std::string path = debugMarkerOverride();
    if (path.empty()) {
        path = platform::programPath().string();
        const std::size_t dot = path.rfind('.');
        const std::size_t slash = path.rfind('/');
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
            path = "debug";
        } else {
            path = path.substr(0, dot + 1) + "debug";
        }
    }
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

void Io::setDebugMarkerPath(const std::string& path) { debugMarkerOverride() = path; }
void Io::setScreenFiguresSource(ScreenFigures (*source)()) { screenFiguresSource = source; }
void Io::setDebugTextSource(std::string (*source)(Item*)) { debugTextSource = source; }

void Io::buildSystemRecord(unsigned char out[56]) {
    std::memset(out, 0, 56);
    char* bytes = reinterpret_cast<char*>(out);
    const ScreenFigures figures = screenFiguresSource ? screenFiguresSource() : ScreenFigures{};
    putU64(bytes, nowMs());
    putU32(bytes + 8, static_cast<std::uint32_t>(ItemSystem::OBJECTCOUNT));
    putU32(bytes + 12, figures.maxActiveObjects);
    putU32(bytes + 16, READLENGTH);
    putU32(bytes + 20, average_READLENGTH);
    putU32(bytes + 24, SENDLENGTH);
    putU32(bytes + 28, average_SENDLENGTH);
    putU32(bytes + 32, SOCKETCOUNT);
    putU32(bytes + 48, figures.fps);
}

String Io::getIPaddress() {
    if (!m_connectDriver) {
        return String("");
    }
    return getIPaddress(*m_connectDriver->__getIpAddress());
}

String Io::getIPaddress(IPADDRESS& address) {
    if (address.port == 0) {
        return String("");
    }
    const auto* b = reinterpret_cast<const unsigned char*>(&address.ip);
    char text[32];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d:%d", b[0], b[1], b[2], b[3], address.port);
    return String(text);
}

IPADDRESS Io::getIPaddress(char* text) {
    // Works on a copy: the caller's text is never written.
    IPADDRESS out;
    const std::string copy = text ? text : "";
    auto* bytes = reinterpret_cast<unsigned char*>(&out.ip);
    std::size_t start = 0;
    for (int piece = 0; piece < 6 && start <= copy.size(); ++piece) {
        std::size_t end = copy.find_first_of(".:", start);
        if (end == std::string::npos) end = copy.size();
        const int value = std::atoi(copy.substr(start, end - start).c_str());
        if (piece < 4) {
            bytes[piece] = static_cast<unsigned char>(value);
        } else if (piece == 4) {
            out.port = static_cast<std::uint16_t>(value);
        }
        if (end >= copy.size()) break;
        start = end + 1;
    }
    return out;
}

void Io::parsePostText(const std::string& text, std::string& name, std::map<std::string, std::string>& params) {
    std::size_t start = 0;
    std::string key;
    bool hasKey = false;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : '\0';
        if (c == '?') {
            name = text.substr(start, i - start);
            start = i + 1;
        } else if (c == '=') {
            key = text.substr(start, i - start);
            hasKey = true;
            start = i + 1;
        } else if (c == '&' || c == '\0') {
            if (!hasKey) {
                return;
            }
            params[key] = text.substr(start, i - start);
            hasKey = false;
            start = i + 1;
            if (c == '\0') {
                return;
            }
        }
    }
}

bool Io::postMyWebHttp(const char* target, const char* text) {
    std::string name;
    std::map<std::string, std::string> params;
    parsePostText(text ? text : "", name, params);
    if (!chkWebPost(target, params)) {
        System::Print("chkWebPost err\n");
        return false;
    }
    if (!isConnected()) {
        System::Print("网络未连接，无法发送 post消息\n");
        return false;
    }
    ItemIo::too("@POST", text ? text : "", -1, nullptr);
    return true;
}

void Io::__acceptpost(const char* text) {
    std::string name;
    std::map<std::string, std::string> params;
    parsePostText(text ? text : "", name, params);
    webPostFun(codeOf(name.c_str()), params);
}
