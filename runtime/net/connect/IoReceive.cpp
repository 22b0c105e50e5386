// What a connection element receives: the messages it handles itself (greeting, posts, clock
// exchange, system figures) and the calls a peer makes into elements, or makes them with.
#include "net/connect/Io.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/system/String.h"
#include "core/system/System.h"
#include "net/connect/IoDetail.h"

namespace {

// Whether `found` lies strictly inside `room`.
bool memberOf(Item* found, Item* room) {
    for (Item* up = found && room ? found->getParent() : nullptr; up; up = up->getParent()) {
        if (up == room) {
            return true;
        }
        if (up->getParent() == up) {
            break;
        }
    }
    return false;
}

}  // namespace

using namespace io_detail;

std::intptr_t Io::netFun(int code, const char* data, IOMSG& message) {
    static const int hiCode = codeOf("HI");
    static const int postCode = codeOf("@POST");
    static const int scriptprcCode = codeOf("scriptprc");
    static const int askSystemCode = codeOf("~ASKSYSTEM");
    static const int cpCode = codeOf("CP");
    static const int spCode = codeOf("SP");
    static const int testCode = codeOf("TEST");
    static const int noCode = codeOf("NO");
    const auto* bytes = static_cast<const unsigned char*>(message.data);
    if (code == hiCode) {
        // Only a client waiting for its greeting takes one, once per link, and only whole.
        IoConnect* driver = m_connectDriver;
        if (!driver || !m_isclient || driver->getActive() != IoConnect::STATE_LINKED || message.len < 12 || !bytes) {
            return 1;
        }
        const std::uint32_t key = readU32(bytes + 8);
        m_ioData->ioKey = key;
        System::Print("hi...%d\n", static_cast<int>(key));
        driver->__setIoKey(key);
        IPADDRESS seen;
        std::memcpy(&seen.ip, bytes, 4);
        std::memcpy(&seen.port, bytes + 4, 2);
        driver->__clientAcceptHi(seen);
        return 1;
    }
    if (code == postCode) {
        if (data) {
            __acceptpost(data);
        }
        return 1;
    }
    if (code == scriptprcCode) {
        if (data && data[0]) {
            scriptprc(data);
        }
        return 1;
    }
    if (code == askSystemCode) {
        if (debugMarkerExists()) {
            unsigned char record[56];
            buildSystemRecord(record);
            ItemIo::too("~GETSYSTEM", reinterpret_cast<const char*>(record), 56, nullptr);
        }
        return 1;
    }
    if (code == cpCode) {
        if (message.len >= 8 && bytes) {
            const std::uint64_t sentAt = readU64(bytes);
            char answer[16];
            putU64(answer, sentAt);
            putU64(answer + 8, sentAt - nowMs());
            ItemIo::too("SP", answer, 16, nullptr);
        }
        return 1;
    }
    if (code == spCode) {
        if (message.len >= 16 && bytes) {
            takeClockAnswer(readU64(bytes), static_cast<std::int64_t>(readU64(bytes + 8)));
        }
        return 1;
    }
    if (code == testCode) {
        System::Print("test %d\n", message.len);
        return 1;
    }
    if (code == noCode) {
        return 1;
    }
    return Item::netFun(code, data, message);
}

void Io::accept(char* data, int len, IPADDRESS* from) {
    if (isDestroyed() || !data || len < 1) {
        return;
    }
    m_ioData->lastAcceptTime = nowMs();
    if (len < 2) {
        if (m_ioData->printIoMsg) {
            System::Print("accept:[%c] 0 1\n", static_cast<unsigned char>(data[0]) < 21 ? '.' : data[0]);
        }
        if (data[0] == '?') {
            if (debugMarkerExists()) {
                const std::string text = debugTextSource ? debugTextSource(this) : std::string();
                send(text.c_str(), static_cast<int>(text.size()) + 1, nullptr);
            }
        } else if (data[0] == 'Q' || data[0] == 'q') {
            close();
        }
        return;
    }
    // Routing reads and changes a copy with a NUL behind it: argument texts are always terminated, and
    // the connection's buffer is never written.
    std::vector<char> copy(data, data + len);
    copy.push_back('\0');
    IOMSG message;
    message.io = this;
    message.from = from;
    message.raw = copy.data();
    message.rawLen = len;
    char* body = copy.data();
    int bodyLength = len;
    if (body[0] == '-' || body[0] == '@' || body[0] == '!') {
        ++body;
        --bodyLength;
        message.isPlain = false;
    }
    const char kind = body[0];
    if (m_ioData->printIoMsg) {
        int shownCode = 0;
        if (kind == 'R' && bodyLength >= 5) {
            shownCode = static_cast<int>(readU32(reinterpret_cast<unsigned char*>(body + 1)));
        }
        System::Print("accept:[%c] %d %d\n", static_cast<unsigned char>(kind) < 21 ? '.' : kind, shownCode, len);
        if (debugMarkerExists()) {
            std::string shown(data, static_cast<std::size_t>(len));
            for (char& c : shown) {
                if (static_cast<unsigned char>(c) < 21) c = '.';
            }
            System::Print("accept:[%s]\n", shown.c_str());
        }
    }
    // The target name of 'r', 'w' and 'P', then the code behind its NUL; false when too short.
    auto readNamed = [&](std::string& name, int& code, char*& args, int& argsLength) {
        const void* nul = std::memchr(body + 1, '\0', static_cast<std::size_t>(bodyLength - 1));
        if (!nul) {
            return false;
        }
        const int nameLength = static_cast<int>(static_cast<const char*>(nul) - (body + 1));
        if (nameLength + 2 + 4 > bodyLength) {
            return false;
        }
        name.assign(body + 1, static_cast<std::size_t>(nameLength));
        code = static_cast<int>(readU32(reinterpret_cast<unsigned char*>(body + 2 + nameLength)));
        args = body + 2 + nameLength + 4;
        argsLength = bodyLength - (2 + nameLength + 4);
        return true;
    };
    auto refuse = [&](const char* what, int code) {
        System::Print("peer call refused [%c] %s %d %s\n", kind, what ? what : "", code, getZmlClassName());
    };
    auto groupMember = [&](const std::string& name) -> Item* {
        if (name == ".") {
            return this;
        }
        Item* group = getGroup();
        Item* found = group ? group->find(name.c_str(), true) : nullptr;
        // The look-up also answers reserved names ("window", "screen", "parent", "self" ...) with
        // elements outside the group or the group itself: a peer reaches only the group's members.
        return memberOf(found, group) ? found : nullptr;
    };
    // A named call ('r', 'w', 'P'): the member it is for, once the call is allowed; no target when it
    // is not (refused, unnamed, or no member of that name).
    struct NamedCall {
        Item* target = nullptr;
        int code = 0;
        char* args = nullptr;
        int argsLength = 0;
    };
    auto namedCall = [&](bool peerCallableOnly) {
        NamedCall call;
        std::string name;
        if (!readNamed(name, call.code, call.args, call.argsLength) || name.empty()) {
            return call;
        }
        if ((peerCallableOnly && !isPeerCallable(call.code)) ||
            !chkNetCall(kind, name.c_str(), nullptr, call.code, this)) {
            refuse(name.c_str(), call.code);
            return call;
        }
        call.target = groupMember(name);
        return call;
    };
    switch (kind) {
        case 'R': {
            if (bodyLength < 5) {
                return;
            }
            const int code = static_cast<int>(readU32(reinterpret_cast<unsigned char*>(body + 1)));
            if (!isPeerCallable(code) || !chkNetCall('R', nullptr, nullptr, code, this)) {
                refuse(".", code);
                return;
            }
            if (bodyLength > 5) {
                message.data = body + 5;
                message.len = bodyLength - 5;
            }
            if (netFun(code, static_cast<const char*>(message.data), message) == 0) {
                const std::string* file = getOwnCreateFile();
                System::Print("netfun err no[%s] [%d] %s %s\n", body + 1, code, getZmlClassName(),
                              file ? file->c_str() : "");
            }
            return;
        }
        case 'r':
        case 'w': {
            const NamedCall call = namedCall(true);
            if (!call.target) {
                return;
            }
            if (call.argsLength > 0) {
                message.data = call.args;
                message.len = call.argsLength;
            }
            call.target->netFun(call.code, static_cast<const char*>(message.data), message);
            return;
        }
        case 'P': {
            const NamedCall call = namedCall(false);
            if (!call.target) {
                return;
            }
            body[0] = 'r';
            call.target->send(copy.data(), len, nullptr);
            return;
        }
        case '*': {
            if (m_isclient) {
                System::Print("only server accept *msg");
                return;
            }
            // Every member runs the relayed call as its server's: the peer rule holds for it here,
            // before it goes out, as for a call made on this server.
            std::string name;
            int code = 0;
            char* args = nullptr;
            int argsLength = 0;
            if (!readNamed(name, code, args, argsLength) || name.empty()) {
                return;
            }
            if (!isClientCallable(code) || !chkNetCall('*', name.c_str(), nullptr, code, this)) {
                refuse("*", code);
                return;
            }
            body[0] = 'r';
            __sendGroup(body, nullptr, bodyLength);
            return;
        }
        case 'c':
            acceptCreate(body + 1, bodyLength - 1, message);
            return;
        case '\'': {
            // One answer, marked, so two runtimes do not return the same echo to each other forever.
            if (bodyLength > 1 && body[1] == '\x01') {
                return;
            }
            std::string answer = "'";
            answer += '\x01';
            answer.append(body + 1);
            send(answer.c_str(), static_cast<int>(answer.size()) + 1, nullptr);
            return;
        }
        case 'Q':
        case 'q':
            close();
            return;
        default:
            System::Print("IO:no this fun[%s]", body);
            return;
    }
}

void Io::acceptCreate(char* text, int len, IOMSG& message) {
    PARAM values[5];
    // A comma with nothing behind it ends the list: the parser would keep it in the last word.
    const int n = Item::getParamByStr("ssssv", text, values, len > 0 && text[len - 1] == ',' ? len - 1 : len);
    if (n < 3) {
        System::Print("在指定组产生一个指定对象参数不对[c%s] s=%d", text, n);
        return;
    }
    const char* room = values[0].text ? values[0].text : "";
    const char* name = values[1].text ? values[1].text : "";
    const char* className = values[2].text ? values[2].text : "";
    const char* method = n >= 4 && values[3].text ? values[3].text : "";
    const int methodCode = n >= 4 ? codeOf(method) : 0;
    if ((n >= 4 && !isPeerCallable(methodCode)) || !chkNetCall('c', room, className, methodCode, this)) {
        System::Print("peer call refused [c] %s %s %s %s\n", room, className, method, getZmlClassName());
        return;
    }
    Item* roomItem = nullptr;
    if (std::strcmp(room, ".") == 0) {
        roomItem = m_ioData->createParent ? m_ioData->createParent : getGroup();
        if (!roomItem) {
            alert("accept %s no group", text);
            return;
        }
    } else {
        Window* window = getWindow();
        roomItem = window ? windowAsItem(window)->find(room, true) : nullptr;
        if (!roomItem) {
            System::Print("no this room [%s]:", room);
            return;
        }
    }
    Item* made = roomItem->NEW(className, nullptr, true);
    if (!made) {
        System::Print(":无法创建此对象：[%s]", className);
        return;
    }
    if (std::strlen(name) >= 2) {
        // Only an element inside the room is replaced: the look-up also answers reserved names, and
        // names that merely share their code, with the room itself or elements above it.
        if (Item* old = roomItem->find(name, true); old && old != made && memberOf(old, roomItem)) {
            old->del();
        }
        made->setName(name);
    }
    made->setIo(this);
    if (!m_ioData->groupItem) {
        m_ioData->groupItem = made;
        made->lock();
    }
    if (n >= 4) {
        // The argument bytes with a NUL behind them, as every other routed call has.
        const std::string arguments =
            n >= 5 && values[4].text && values[4].value > 0 ? std::string(values[4].text, static_cast<std::size_t>(values[4].value)) : std::string();
        message.data = arguments.empty() ? nullptr : arguments.c_str();
        message.len = static_cast<int>(arguments.size());
        made->ItemIo::netFun(method, message);
    }
}
