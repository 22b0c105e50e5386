#include "core/items/ItemIo.h"

#include <strings.h>

#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/items/Child.h"
#include "core/items/Event.h"
#include "core/items/IoMessage.h"
#include "core/items/Item.h"
#include "core/items/Param.h"
#include "core/system/String.h"
#include "core/system/System.h"

namespace {

constexpr std::size_t kFirstSendBufferSize = 512000;
constexpr std::size_t kSendBufferSpare = 10240;

// One buffer for the whole process; a built message is valid until the next one is built.
std::vector<char>& sendBuffer() {
    static std::vector<char> buffer;
    return buffer;
}

char* sendBufferFor(std::size_t needed) {
    std::vector<char>& buffer = sendBuffer();
    if (buffer.empty()) {
        buffer.resize(kFirstSendBufferSize);
    }
    if (needed > buffer.size()) {
        buffer.assign(needed + kSendBufferSpare, '\0');
    }
    return buffer.data();
}

void putU32(char* out, std::uint32_t value) {
    out[0] = static_cast<char>(value & 0xFF);
    out[1] = static_cast<char>((value >> 8) & 0xFF);
    out[2] = static_cast<char>((value >> 16) & 0xFF);
    out[3] = static_cast<char>((value >> 24) & 0xFF);
}

int payloadLength(const char* payload, int length) {
    if (!payload) {
        return 0;
    }
    if (length >= 0) {
        return length;
    }
    return payload[0] ? static_cast<int>(std::strlen(payload)) + 1 : 0;
}

// Builds [-] marker [target NUL] code payload in the send buffer.
const char* buildCall(char marker, const char* target, const char* method, const char* payload, int length,
                      int& outLength) {
    const char* name = method ? method : "";
    const bool hyphen = name[0] == '-';
    if (hyphen) {
        ++name;
    }
    const int bodyLength = payloadLength(payload, length);
    const std::size_t targetLength = target ? std::strlen(target) + 1 : 0;
    const std::size_t total = (hyphen ? 1u : 0u) + 1 + targetLength + 4 + static_cast<std::size_t>(bodyLength);
    char* out = sendBufferFor(total);
    std::size_t at = 0;
    if (hyphen) {
        out[at++] = '-';
    }
    out[at++] = marker;
    if (target) {
        std::memcpy(out + at, target, targetLength);
        at += targetLength;
    }
    putU32(out + at, static_cast<std::uint32_t>(System::hascord(name)));
    at += 4;
    if (bodyLength > 0) {
        std::memcpy(out + at, payload, static_cast<std::size_t>(bodyLength));
    }
    outLength = static_cast<int>(total);
    return out;
}

const std::unordered_set<int>& forbiddenPeerCodes() {
    static const std::unordered_set<int> codes = [] {
        std::unordered_set<int> set;
        for (const char* name : {"zml", "load", "LOADHTTPED", "import", "importone", "inClass", "attach", "run",
                                 "exec", "createProcess", "open", "loadlib", "loaddll", "save", "savefile",
                                 "delfile", "deletefile", "copyfile", "movefile", "writefile", "scriptprcallsub",
                                 "funtoallsub", "setTimer", "settimer"}) {
            set.insert(System::hascord(name));
        }
        return set;
    }();
    return codes;
}

// Methods that follow or run an address: a client's call must never make its server navigate, import
// a file of its own, open a "script:" address or run a procedure.
const std::unordered_set<int>& addressCodes() {
    static const std::unordered_set<int> codes = [] {
        std::unordered_set<int> set;
        for (const char* name : {"href", "HrefDisableCache", "setHrefDisableCache", "setHref", "scriptprc"}) {
            set.insert(System::hascord(name));
        }
        return set;
    }();
    return codes;
}

}  // namespace

ItemIo::ItemIo(const ItemIo& other) : Item2D(other), shareFlags_(other.shareFlags_) {
    setIo(other.connection_);
}

ItemIo& ItemIo::operator=(const ItemIo& other) {
    if (this != &other) {
        Item2D::operator=(other);
        shareFlags_ = other.shareFlags_;
        setIo(other.connection_);
    }
    return *this;
}

ItemIo::~ItemIo() { setIo(nullptr); }

bool ItemIo::isConnected() { return false; }

void ItemIo::send(const char* data, int length, IPADDRESS* to) {
    if (data && connection_) {
        connection_->send(data, length, to);
    }
}

bool ItemIo::getShare(String&) { return false; }
bool ItemIo::getSelfShare(String&) { return false; }
void ItemIo::delshare() { toG("del", nullptr, 0, nullptr); }
bool ItemIo::willDelInClient() { return shareFlags_ == 2; }

void ItemIo::getDelMsg(String& out) {
    out = "r";
    out += ownTarget();
    out += ",del";
}

Item* ItemIo::getIo() { return connection_; }
WebFile* (*ItemIo::loadWebFile)(Item*, const char*, int, int, const char*) = nullptr;

WebFile* ItemIo::download(const char* url, const char* tag, int a, int b, long) {
    if (!loadWebFile) {
        System::Print("download needs the web-file cache [%s]\n", url ? url : "");
        return nullptr;
    }
    return loadWebFile(self(), url, b, a, tag);
}

void ItemIo::OnDownload(WebFile*, const char* url, const char* localFile, int, int percent, const char* tag) {
    if (percent != 100 || !tag || std::strcmp(tag, "import") != 0 || !url || !localFile) return;
    if (strncasecmp(url, "http://", 7) == 0 || strncasecmp(url, "https://", 8) == 0) {
        // The web file's thread calls here: the fetched script runs on the user-interface thread.
        const std::string args = std::string(localFile) + "," + url;
        if (!ItemRuntime::addThreadFun || !ItemRuntime::addThreadFun(self(), "LOADHTTPED", args.c_str())) {
            System::Print("LOADHTTPED dropped [%s]\n", url);
        }
        return;
    }
    self()->import(localFile, 0);
}

std::intptr_t ItemIo::netFun(int code, const char* args, IOMSG&) {
    static const int alertCode = System::hascord("alert");
    static const int posCode = System::hascord("pos");
    static const int setposCode = System::hascord("setpos");
    static const int delCode = System::hascord("del");
    static const int hrefCode = System::hascord("href");
    if (code == alertCode) {
        self()->alert("%s", args ? args : "");
        return 1;
    }
    if (code == posCode || code == setposCode) {
        PARAM values[2];
        if (args && Item::getParamByStr("dd", args, values) == 2) {
            setPos(values[0].value, values[1].value);
        }
        return 1;
    }
    if (code == delCode) {
        del();
        return 1;
    }
    if (code == hrefCode) {
        self()->fun(code, args, self());
        return 1;
    }
    return 0;
}

std::intptr_t ItemIo::netFun(const char* name, IOMSG& message) {
    message.name = name;
    return netFun(System::hascord(name), static_cast<const char*>(message.data), message);
}

const char* ItemIo::ownTarget() const {
    const char* name = getName();
    return name && name[0] ? name : ".";
}

const char* ItemIo::getTooBuf(const char* method, const char* payload, int& length) {
    return buildCall('R', nullptr, method, payload, length, length);
}

const char* ItemIo::getTocBuf(const char* target, const char* method, const char* payload, int& length) {
    return buildCall('r', target && target[0] ? target : ".", method, payload, length, length);
}

void ItemIo::too(const char* method, const char* payload, int length, IPADDRESS* to) {
    const char* message = getTooBuf(method, payload, length);
    send(message, length, to);
}

void ItemIo::toc(const char* method, const char* payload, int length, IPADDRESS* to) {
    const char* message = getTocBuf(ownTarget(), method, payload, length);
    send(message, length, to);
}

void ItemIo::top(const char* target, const char* method, const char* payload, int length, IPADDRESS* to) {
    const char* message = getTocBuf(target, method, payload, length);
    const_cast<char*>(message)[message[0] == '-' ? 1 : 0] = 'P';
    send(message, length, to);
}

void ItemIo::tos(const char* method, const char* payload, int length) {
    const char* message = getTocBuf(ownTarget(), method, payload, length);
    sendlnToS(message, length);
}

void ItemIo::tog(const char* method, const char* payload, int length) { toG(method, payload, length, self()); }

void ItemIo::toG(const char* method, const char* payload, int length, Item* except) {
    const char* message = getTocBuf(ownTarget(), method, payload, length);
    __sendGroup(message, except, length);
}

void ItemIo::toGByClip(const char* method, const char* payload, int length, Item* except, RECT& clip) {
    const char* message = getTocBuf(ownTarget(), method, payload, length);
    Item* group = getGroup();
    if (!group) {
        send(message, length, nullptr);
        return;
    }
    RECT moved = clip;
    moved.left += getLeft();
    moved.right += getLeft();
    moved.top += getTop();
    moved.bottom += getTop();
    Event event(Event::EVENT_SENDUSECLIP, reinterpret_cast<std::intptr_t>(message), length, nullptr, except);
    event.clipRectangle = &moved;
    group->outEventToChild(&event, true, false);
}

void ItemIo::__sendGroup(const char* data, Item* except, int length) {
    if (isDestroyed()) {
        return;
    }
    Item* group = getGroup();
    if (!group) {
        send(data, length, nullptr);
        return;
    }
    if (Child* members = group->getChild()) {
        members->send(data, except, length, nullptr);
    }
}

void ItemIo::sendlnToS(const char* data, int length) {
    Item* group = getGroup();
    Item* connection = group ? group->getIo() : nullptr;
    if (!connection || connection->isDestroyed()) {
        System::Print("sendlnToS no create io!\n");
        return;
    }
    connection->send(data, length, nullptr);
}

void ItemIo::tos_new(const char* room, const char* className, const char* method, const char* payload,
                     int length) {
    std::string text = "c";
    text += room && room[0] ? room : ".";
    text += ",?,";
    text += className ? className : "";
    if (method && method[0]) {
        text += ',';
        text += method;
    }
    int total = static_cast<int>(text.size());
    if (payload) {
        const int bytes = length < 0 ? static_cast<int>(std::strlen(payload)) + 1 : length;
        text += ',';
        ++total;
        text.append(payload, static_cast<std::size_t>(bytes));
        total += bytes;
    }
    sendlnToS(text.data(), total);
}

void ItemIo::updateIo(std::uint32_t passCount) {
    if (passCount == 0 && shareFlags_ == 0) {
        String share;
        if (getSelfShare(share) && share.length() > 0) {
            shareFlags_ = 1;
        }
    }
    Item* connection = connection_;
    if (!connection || connection == self()) {
        return;
    }
    if (connection->isDestroyed() || !connection->isConnected()) {
        if (isGroup()) {
            setIo(nullptr);
        } else {
            del();
        }
    }
}

void ItemIo::outAllShar() {
    Item* group = getGroup();
    if (!group) {
        return;
    }
    String selfShare;
    if (getSelfShare(selfShare)) {
        std::string text = "c.,";
        text += ownTarget();
        text += ',';
        text += selfShare.getString();
        send(text.c_str(), static_cast<int>(text.size()) + 1, nullptr);
    }
    Event event(Event::EVENT_OUTOTHERSHAR, 0, 0, self());
    group->outEvent(&event, true, false);
    String share;
    if (getShare(share)) {
        tog_new(share.c_str(), -1);
    }
}

void ItemIo::toG_new(const char* text, Item* except, int length) {
    if (!text || (!text[0] && length < 1)) {
        return;
    }
    const int bytes = length < 0 ? static_cast<int>(std::strlen(text)) + 1 : length;
    std::string message = "c.,";
    message += ownTarget();
    message += ',';
    message.append(text, static_cast<std::size_t>(bytes));
    __sendGroup(message.data(), except, static_cast<int>(message.size()));
    shareFlags_ = 2;
}

void ItemIo::tog_new(const char* text, int length) { toG_new(text, self(), length); }

bool ItemIo::getNewShare(String& out) {
    if (shareFlags_ == 0) {
        return false;
    }
    String share;
    if (!getShare(share)) {
        return false;
    }
    out += "c.,";
    out += ownTarget();
    out += ",";
    out += share.getString();
    return true;
}

void ItemIo::setIo(Item* connection) {
    if (connection == connection_) {
        return;
    }
    if (connection) {
        connection->lock();
    }
    if (connection_) {
        connection_->unlock();
    }
    connection_ = connection;
}

bool ItemIo::isPeerCallable(int code) { return forbiddenPeerCodes().count(code) == 0; }

bool ItemIo::isClientCallable(int code) { return isPeerCallable(code) && addressCodes().count(code) == 0; }

std::size_t ItemIo::sendBufferSize() { return sendBuffer().empty() ? kFirstSendBufferSize : sendBuffer().size(); }

void ItemIo::releaseSendBuffer() {
    std::vector<char>().swap(sendBuffer());
}
