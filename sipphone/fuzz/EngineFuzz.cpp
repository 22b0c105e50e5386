// The whole engine in-process on driven timers, fed a script: exports, clock steps and datagrams from
// the server. Records start with "@@" and a command word; a datagram record's following lines are the
// datagram, in which $V $F $T $C $S stand for the Via, From, To, Call-ID and CSeq of the last request
// the engine sent other than REGISTER, and $W $G $R $Q for those of its last REGISTER (so that saved
// exchanges reach the call and the registration). After every record: the call state word is one of its
// seven values, every text sent parses again, every event is one of the table's.
//   @@call <number> | @@answer | @@stop | @@idle | @@advance <ms> | @@sendonce <0|1> | @@account <type>
//   @@direction <slot> <address> | @@password <text> | @@unreachable | @@datagram | @@foreign
#include <arpa/inet.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/PhoneAgent.h"
#include "sip/SipMessage.h"

using namespace sipphone;

namespace {

constexpr int kMaxRecords = 64;
constexpr std::int64_t kMaxSimulatedMs = 60000;
const std::set<std::uint32_t> kTableEvents = {1124, 1125, 1126, 1127, 1128, 1129, 1130, 1131, 1134, 1135,
                                              1137, 1138, 1139, 1140, 1141, 1142, 1148, 1164, 1168};
const std::set<std::uint32_t> kCallStates = {0, 0x10001, 0x10003, 0x10004, 0x10005, 0x20004, 0x20005};

struct Run {
    SipMethodTable methods;
    SipHeaderRegistry registry;
    std::string lastRequest, lastRegister;
};
Run* g_run = nullptr;
// QEL_FUZZ_TRACE set: every event and the first line of every text sent go to stderr (to see what a
// saved script reaches).
bool g_trace = false;

void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "%s\n%s\n", what, detail.c_str());
    std::abort();
}

void onEvent(std::uint32_t code, std::uintptr_t a, std::uintptr_t, void*) {
    if (g_trace) std::fprintf(stderr, "event %u %lu\n", code, static_cast<unsigned long>(a < 0x10000 ? a : 0));
    if (!kTableEvents.count(code)) fail("an event outside the table", std::to_string(code));
}

void onSend(const char* text, std::uint32_t length, void*) {
    std::string sent(text, length);
    if (g_trace) std::fprintf(stderr, "sent %s\n", sent.substr(0, sent.find('\r')).c_str());
    if (std::strlen(text) != length) fail("a length that is not the text's", sent);
    std::vector<char> bytes(sent.begin(), sent.end());
    auto message = parseSipDatagram(g_run->methods, g_run->registry, bytes.data(), bytes.size(), SipAddress{});
    if (!message || message->type == SipMethod::None) fail("a sent text that does not parse", sent);
    if (message->type == SipMethod::Register)
        g_run->lastRegister = sent;
    else if (message->type != SipMethod::Response)
        g_run->lastRequest = sent;
}

std::string headerValue(const std::string& text, std::string_view name) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos || end == at) break;
        std::string_view line(text.data() + at, end - at);
        if (line.size() > name.size() + 1 && line.substr(0, name.size()) == name && line[name.size()] == ':')
            return std::string(skipBlanks(line.substr(name.size() + 1)));
        at = end + 2;
    }
    return {};
}

std::string substituted(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            out += "\r\n";
            continue;
        }
        if (text[i] != '$' || i + 1 == text.size()) {
            out.push_back(text[i]);
            continue;
        }
        const char which = text[++i];
        const std::string& request = g_run->lastRequest;
        const std::string& reg = g_run->lastRegister;
        switch (which) {
            case 'V': out += headerValue(request, "Via"); break;
            case 'F': out += headerValue(request, "From"); break;
            case 'T': out += headerValue(request, "To"); break;
            case 'C': out += headerValue(request, "Call-ID"); break;
            case 'S': out += headerValue(request, "CSeq"); break;
            case 'W': out += headerValue(reg, "Via"); break;
            case 'G': out += headerValue(reg, "From"); break;
            case 'R': out += headerValue(reg, "Call-ID"); break;
            case 'Q': out += headerValue(reg, "CSeq"); break;
            default: out.push_back('$'); out.push_back(which);
        }
    }
    return out;
}

void deliver(PhoneAgent& agent, std::string_view body, std::uint32_t from) {
    std::string text = substituted(body);
    // A buffer of exactly the datagram's size: a read past it is caught.
    std::vector<char> bytes(text.begin(), text.end());
    agent.receive(bytes.data(), static_cast<int>(bytes.size()), from, 5060);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool prepared = false;
    if (!prepared) {
        ::setenv("QEL_SIP_LOCAL_ADDRESS", "127.0.0.1", 1);
        ::setenv("QEL_SIP_GATEWAY", "127.0.0.1", 1);
        g_trace = std::getenv("QEL_FUZZ_TRACE") != nullptr;
        prepared = true;
    }
    Run run;
    run.methods.fill();
    run.registry.fill();
    g_run = &run;
    RecordingMedia media;
    PhoneAgent agent(media, true);
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    int mode = 2;
    if (input.size() > 6 && input.substr(0, 6) == "mode 0") mode = 0;
    if (input.size() > 6 && input.substr(0, 6) == "mode 1") mode = 1;
    if (agent.init(onEvent, onSend, nullptr, mode, nullptr) != 1) std::abort();
    agent.updateDirection(1, "127.0.0.1");
    agent.updateDirection(2, "127.0.0.1");
    agent.setAccount(2, "Fuzz", "8001");
    const CallDevices devices{"", "", nullptr, nullptr};
    std::int64_t now = 0;

    std::size_t at = input.find("@@");
    for (int records = 0; at != std::string_view::npos && records < kMaxRecords; ++records) {
        const std::size_t next = input.find("@@", at + 2);
        std::string_view record = input.substr(at + 2, next == std::string_view::npos ? std::string_view::npos : next - at - 2);
        at = next;
        const std::size_t lineEnd = record.find('\n');
        const std::string_view head = record.substr(0, lineEnd);
        const std::string_view rest = lineEnd == std::string_view::npos ? std::string_view() : record.substr(lineEnd + 1);
        const std::size_t blank = head.find(' ');
        const std::string_view word = head.substr(0, blank);
        const std::string argument(blank == std::string_view::npos ? std::string_view() : head.substr(blank + 1));
        if (word == "call") {
            agent.startCall("Peer", argument.c_str(), &devices, 0);
        } else if (word == "answer") {
            agent.startCall(nullptr, nullptr, &devices, 0);
        } else if (word == "stop") {
            agent.stopCall();
        } else if (word == "idle") {
            agent.forceToIdle();
        } else if (word == "advance") {
            std::int64_t step = decimalValue(argument);
            if (step < 0) step = 0;
            if (step > kMaxSimulatedMs - now) step = kMaxSimulatedMs - now;
            for (const std::int64_t end = now + step; now < end;) {
                now += 50;
                agent.wakeTimers(now);
            }
        } else if (word == "sendonce") {
            agent.setSendOnce(decimalValue(argument));
        } else if (word == "account") {
            agent.setAccount(decimalValue(argument), "Fuzz", "8001");
        } else if (word == "direction") {
            const std::size_t space = argument.find(' ');
            if (space != std::string::npos)
                agent.updateDirection(decimalValue(argument.substr(0, space)), argument.c_str() + space + 1);
        } else if (word == "password") {
            agent.setPassword(argument.c_str());
        } else if (word == "unreachable") {
            agent.mediaState() = 40961;
        } else if (word == "datagram") {
            deliver(agent, rest, htonl(INADDR_LOOPBACK));
        } else if (word == "foreign") {
            deliver(agent, rest, htonl(0x0A000001));
        }
        if (!kCallStates.count(agent.callState())) fail("a call state word outside its values", std::to_string(agent.callState()));
    }
    agent.uninit();
    g_run = nullptr;
    return 0;
}
