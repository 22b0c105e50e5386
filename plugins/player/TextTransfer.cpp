#include "TextTransfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "Player.h"
#include "core/system/System.h"
#include "platform/paths.h"
#include "render/windows/Window.h"

namespace lessonplayer {

namespace {

std::string& textFolder() {
    static std::string folder;
    return folder;
}

std::string textOf(const char* data, int length) {
    if (data == nullptr || length <= 0) return std::string();
    // The payload is a text with its zero byte: the text ends at the first zero.
    const std::size_t size = strnlen(data, static_cast<std::size_t>(length));
    return std::string(data, size);
}

// A bare name of the text folder ending ".lrc": nothing that could name another folder or device.
bool isBareCaptionName(const std::string& name) {
    if (name.size() < 5 || name.compare(name.size() - 4, 4, ".lrc") != 0) return false;
    if (name.find("..") != std::string::npos) return false;
    for (const char c : name) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || byte < 0x20 || byte == 0x7F) return false;
    }
    return true;
}

}  // namespace

// --- The client ---
// The client is a group of its own, so that its calls to "its own name on the other side" leave through
// its own connection and not that of some element above it.
ReceiveTextClient::ReceiveTextClient() { setGroup(true); }

// Written out rather than through QEL_ELEMENT_DEFINE: the clone answers no element, not an exception,
// when memory runs out.
int ReceiveTextClient::ISTHISCLASS(int code) {
    static const int own = System::hascord("ReceiveTextClient");
    return code == own ? 1 : Io::ISTHISCLASS(code);
}
Item* ReceiveTextClient::clone() { return new (std::nothrow) ReceiveTextClient(); }
const char* ReceiveTextClient::getClassName() { return "ReceiveTextClient"; }
const char* ReceiveTextClient::GetRecordName() { return Io::GetRecordName(); }
void ReceiveTextClient::OnCreated() { Io::OnCreated(); }

std::intptr_t ReceiveTextClient::fun(int code, const char* args, Item* caller) {
    static const int textPath = System::hascord("TextPath");
    if (code == textPath) {
        System::Print("*****设定路径*****");
        return 1;
    }
    return Io::fun(code, args, caller);
}

void ReceiveTextClient::OnConnected() {
    if (requested_.empty()) return;
    tos("ReceiveTextPath", requested_.c_str(), -1);
    tos("SendText", "", -1);
}

std::intptr_t ReceiveTextClient::netFun(int code, const char* data, IOMSG& message) {
    static const int receiveTimeCode = System::hascord("ReceiveTime");
    static const int receiveTextCode = System::hascord("ReceiveText");
    if (code == receiveTimeCode) {
        joiner_.receiveTime(textOf(data, message.len));
        return 1;
    }
    if (code == receiveTextCode) {
        std::optional<std::string> whole = joiner_.receiveText(textOf(data, message.len));
        if (!whole) return 1;
        Window* window = getWindow();
        Item* found = window ? window->find("nPlayer", true) : nullptr;
        if (auto* player = dynamic_cast<Player*>(found)) player->setCaptionText(std::move(*whole));
        return 1;
    }
    return Io::netFun(code, data, message);
}

// --- The server ---
int SendTextServe::ISTHISCLASS(int code) {
    static const int own = System::hascord("SendTextServe");
    return code == own ? 1 : Io::ISTHISCLASS(code);
}
Item* SendTextServe::clone() { return new (std::nothrow) SendTextServe(); }
const char* SendTextServe::getClassName() { return "SendTextServe"; }
const char* SendTextServe::GetRecordName() { return Io::GetRecordName(); }
void SendTextServe::OnCreated() { Io::OnCreated(); }

void SendTextServe::setTextFolder(std::string folder) { textFolder() = std::move(folder); }

std::intptr_t SendTextServe::fun(int code, const char* args, Item* caller) {
    static const int textPath = System::hascord("TextPath");
    if (code == textPath) {
        System::Print("文件路径:%s", args ? args : "");
        setTextFolder(args ? args : "");
        return 1;
    }
    return Io::fun(code, args, caller);
}

bool SendTextServe::readCaptionFile(const std::string& folder, const std::string& name, std::string* text) {
    if (!isBareCaptionName(name)) return false;
    // The folder is a runtime name like any other: a drive letter stands for its folder, the case of
    // a name need not match, and the text is GBK.
    const std::string path = folder + name;
    const int fd = ::open(platform::resolve(path).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > static_cast<off_t>(2 * kMaxCaptionBytes)) {
        if (info.st_size > static_cast<off_t>(2 * kMaxCaptionBytes)) {
            System::Print("SendText: %s is above %zu bytes", path.c_str(), kMaxCaptionBytes);
        }
        ::close(fd);
        return false;
    }
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    bytes.resize(done);
    // Text mode: CR LF becomes LF.
    text->clear();
    text->reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        *text += bytes[i];
    }
    if (text->size() > kMaxCaptionBytes) {
        System::Print("SendText: %s is above %zu bytes", path.c_str(), kMaxCaptionBytes);
        text->clear();
        return false;
    }
    return true;
}

bool SendTextServe::sendText() {
    System::Print("SendText");
    std::string text;
    if (!readCaptionFile(textFolder(), requested_, &text)) {
        System::Print("%s文件不存在!", (textFolder() + requested_).c_str());
        return false;
    }
    System::Print("文件大小为:%d", static_cast<int>(text.size()));
    if (text.size() < kPieceBytes) {
        too("ReceiveText", text.c_str(), -1, nullptr);
        return true;
    }
    System::Print("文件过大，分批发送");
    const std::size_t pieces = (text.size() + kPieceBytes - 1) / kPieceBytes;
    too("ReceiveTime", std::to_string(pieces).c_str(), -1, nullptr);
    for (std::size_t i = 0; i < pieces; ++i) {
        const std::string piece = text.substr(i * kPieceBytes, kPieceBytes);
        too("ReceiveText", piece.c_str(), -1, nullptr);
    }
    return true;
}

std::intptr_t SendTextServe::netFun(int code, const char* data, IOMSG& message) {
    static const int pathCode = System::hascord("ReceiveTextPath");
    static const int sendCode = System::hascord("SendText");
    if (code == pathCode) {
        requested_ = textOf(data, message.len);
        System::Print("接收到文件名称:%s", requested_.c_str());
        return 1;
    }
    // A file that cannot be sent leaves the call to the network element's own handling.
    if (code == sendCode && sendText()) return 1;
    return Io::netFun(code, data, message);
}

}  // namespace lessonplayer
