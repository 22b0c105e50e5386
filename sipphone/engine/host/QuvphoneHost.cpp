// A host of Quvphone for tests: loads the library by full path, carries its SIP over a UDP socket to one
// server, prints every event as a line and takes one command per line on stdin.
//   QuvphoneHost <library path> <server [address:]port> [<local [address:]port>]
// Addresses are IPv4 and default to 127.0.0.1; the local port defaults to any free one (a real peer
// sends to the port the engine's Contact names, 5060, so give that one to be reached there).
// Prints "port <n>" first. Commands: init <codec mode> | password <text> | account <type> <name> <user> |
// direction <slot> <address> | call <name> <number> | answer | stop | idle | sendonce <flag> |
// server <port> (the SIP peer's port from now on, as when two hosts call each other) | key <1..12> |
// bench <calls> (one call after another, each ended once answered; prints "bench <answered> <ms>") | quit.
// Events: "event <code> <a> <b>", a text in place of a number where the code lends one; "media <port>" for
// the audio port of each SDP sent; "sent <start line> via <host> contact <host> c <address>" for each
// message sent (a dash where it has none of them).
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "engine/Quvphone.h"

namespace {

struct Library {
    decltype(&QVSP_Init) init = nullptr;
    decltype(&QVSP_Uninit) uninit = nullptr;
    decltype(&QVSP_SetAccount) setAccount = nullptr;
    decltype(&QVSP_SetPassword) setPassword = nullptr;
    decltype(&QVSP_UpdateDirection) updateDirection = nullptr;
    decltype(&QVSP_StartCall) startCall = nullptr;
    decltype(&QVSP_StopCall) stopCall = nullptr;
    decltype(&QVSP_IsInIdle) isInIdle = nullptr;
    decltype(&QVSP_ComeinNetworkData) comein = nullptr;
    decltype(&QVSP_SetCommandSendOneTime) sendOnce = nullptr;
    decltype(&QVSP_SendDTMF) sendKey = nullptr;
};

std::mutex g_output;
// Answers counted for the bench command.
std::mutex g_answerLock;
std::condition_variable g_answered;
int g_answers = 0;
int g_socket = -1;
sockaddr_in g_server{};
std::atomic<std::uint16_t> g_serverPort{0};  // host order

void say(const std::string& line) {
    std::lock_guard<std::mutex> guard(g_output);
    std::cout << line << std::endl;
}

// Text-lending codes; an address is never a number below 65536 here.
std::string value(std::uintptr_t v, bool mayBeText) {
    if (mayBeText && v > 0xFFFF) return std::string("\"") + reinterpret_cast<const char*>(v) + "\"";
    return std::to_string(v);
}

void onEvent(std::uint32_t code, std::uintptr_t a, std::uintptr_t b, void*) {
    if (code == 1129) {
        std::lock_guard<std::mutex> guard(g_answerLock);
        ++g_answers;
        g_answered.notify_all();
    }
    say("event " + std::to_string(code) + " " + value(a, code == 1148 || code == 1129) + " " +
        value(b, code == 1148 || code == 1124));
}

// The host of the first "name: " line of the message (after "SIP/2.0/UDP " for Via, inside "sip:...@"
// for Contact), or the address of its "c=" line; "-" when there is none.
std::string addressIn(const std::string& message, const std::string& name) {
    const std::size_t at = message.find("\r\n" + name);
    if (at == std::string::npos) return "-";
    const std::size_t end = message.find("\r\n", at + 2);
    std::string line = message.substr(at + 2 + name.size(), end - (at + 2 + name.size()));
    if (name == "Contact: ") {
        const std::size_t user = line.find('@');
        line = line.substr(user == std::string::npos ? line.find("sip:") + 4 : user + 1);
    } else if (name == "Via: ") {
        line = line.substr(line.find(' ') + 1);
    } else if (name == "c=") {
        line = line.substr(line.rfind(' ') + 1);
    }
    return line.substr(0, line.find_first_of(":;>"));
}

void onSend(const char* text, std::uint32_t length, void*) {
    const std::string message(text, length);
    say("sent " + message.substr(0, message.find("\r\n")) + " via " + addressIn(message, "Via: ") + " contact " +
        addressIn(message, "Contact: ") + " c " + addressIn(message, "c="));
    // The audio port of every SDP we send, for tests that compare two engines' offers.
    if (const std::size_t at = message.find("\nm=audio "); at != std::string::npos) {
        say("media " + message.substr(at + 9, message.find(' ', at + 9) - (at + 9)));
    }
    sockaddr_in server = g_server;
    server.sin_port = htons(g_serverPort.load());
    ::sendto(g_socket, text, length, 0, reinterpret_cast<const sockaddr*>(&server), sizeof server);
}

template <typename F>
bool find(void* handle, const char* name, F& into) {
    into = reinterpret_cast<F>(::dlsym(handle, name));
    if (!into) std::cerr << "missing " << name << "\n";
    return into != nullptr;
}

}  // namespace

// "[address:]port" into an IPv4 address (network order, 127.0.0.1 when not given) and a port.
bool parseEndpoint(const std::string& text, in_addr_t& address, std::uint16_t& port) {
    address = htonl(INADDR_LOOPBACK);
    std::string portText = text;
    if (const std::size_t colon = text.find(':'); colon != std::string::npos) {
        in_addr parsed{};
        if (::inet_pton(AF_INET, text.substr(0, colon).c_str(), &parsed) != 1) return false;
        address = parsed.s_addr;
        portText = text.substr(colon + 1);
    }
    char* end = nullptr;
    const long value = std::strtol(portText.c_str(), &end, 10);
    if (portText.empty() || *end != '\0' || value < 0 || value > 65535) return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

int main(int argc, char** argv) {
    in_addr_t serverAddress = 0, localAddress = 0;
    std::uint16_t serverPort = 0, localPort = 0;
    if ((argc != 3 && argc != 4) || !parseEndpoint(argv[2], serverAddress, serverPort) ||
        (argc == 4 && !parseEndpoint(argv[3], localAddress, localPort)) || (argc == 3 && !parseEndpoint("0", localAddress, localPort))) {
        std::cerr << "usage: QuvphoneHost <library path> <server [address:]port> [<local [address:]port>]\n";
        return 2;
    }
    void* handle = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::cerr << ::dlerror() << "\n";
        return 1;
    }
    Library q;
    if (!(find(handle, "QVSP_Init", q.init) && find(handle, "QVSP_Uninit", q.uninit) &&
          find(handle, "QVSP_SetAccount", q.setAccount) && find(handle, "QVSP_SetPassword", q.setPassword) &&
          find(handle, "QVSP_UpdateDirection", q.updateDirection) && find(handle, "QVSP_StartCall", q.startCall) &&
          find(handle, "QVSP_StopCall", q.stopCall) && find(handle, "QVSP_IsInIdle", q.isInIdle) &&
          find(handle, "QVSP_ComeinNetworkData", q.comein) && find(handle, "QVSP_SetCommandSendOneTime", q.sendOnce) &&
          find(handle, "QVSP_SendDTMF", q.sendKey)))
        return 1;

    g_socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = localAddress;
    local.sin_port = htons(localPort);
    socklen_t length = sizeof local;
    if (g_socket < 0 || ::bind(g_socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(g_socket, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return 1;
    g_server.sin_family = AF_INET;
    g_server.sin_addr.s_addr = serverAddress;
    g_serverPort = serverPort;
    say("port " + std::to_string(ntohs(local.sin_port)));

    std::atomic<bool> stop{false};
    std::thread network([&] {
        char buffer[65536];
        while (!stop) {
            pollfd entry{g_socket, POLLIN, 0};
            if (::poll(&entry, 1, 50) <= 0) continue;
            sockaddr_in from{};
            socklen_t size = sizeof from;
            const ssize_t got = ::recvfrom(g_socket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
            if (got > 0) q.comein(buffer, static_cast<std::int32_t>(got), from.sin_addr.s_addr, ntohs(from.sin_port));
        }
    });

    const IFilters_t devices{"", "", nullptr, nullptr};
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        int result = -1;
        if (command == "init") {
            int mode = 2;
            words >> mode;
            result = q.init(onEvent, onSend, nullptr, mode, nullptr);
        } else if (command == "password") {
            std::string text;
            words >> text;
            result = q.setPassword(text.c_str());
        } else if (command == "account") {
            int type = 0;
            std::string name, user;
            words >> type >> name >> user;
            result = q.setAccount(type, name.c_str(), user.c_str());
        } else if (command == "direction") {
            int slot = 0;
            std::string address;
            words >> slot >> address;
            result = q.updateDirection(slot, address.c_str());
        } else if (command == "call") {
            std::string name, number;
            words >> name >> number;
            result = q.startCall(name.c_str(), number.c_str(), &devices, 0);
        } else if (command == "answer") {
            result = q.startCall(nullptr, nullptr, &devices, 0);
        } else if (command == "stop") {
            result = q.stopCall();
        } else if (command == "idle") {
            result = static_cast<int>(q.isInIdle());
        } else if (command == "sendonce") {
            int flag = 0;
            words >> flag;
            q.sendOnce(flag);
            result = 1;
        } else if (command == "server") {
            int port = 0;
            words >> port;
            g_serverPort = static_cast<std::uint16_t>(port);
            result = 1;
        } else if (command == "key") {
            int key = 0;
            words >> key;
            q.sendKey(key);
            result = 1;
        } else if (command == "bench") {
            int calls = 0;
            words >> calls;
            const auto start = std::chrono::steady_clock::now();
            int answered = 0;
            for (int i = 0; i < calls; ++i) {
                std::unique_lock<std::mutex> guard(g_answerLock);
                const int before = g_answers;
                guard.unlock();
                if (q.startCall("Bench", "8002", &devices, 0) != 1) break;
                guard.lock();
                if (!g_answered.wait_for(guard, std::chrono::seconds(2), [&] { return g_answers > before; })) break;
                guard.unlock();
                q.stopCall();
                ++answered;
            }
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
            say("bench " + std::to_string(answered) + " " + std::to_string(ms.count()));
            result = answered;
        } else if (command == "quit") {
            break;
        }
        say("ok " + command + " " + std::to_string(result));
    }
    stop = true;
    network.join();
    q.uninit();
    ::close(g_socket);
    say("bye");
    return 0;
}
