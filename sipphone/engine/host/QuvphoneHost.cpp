// A host of Quvphone for tests: loads the library by full path, carries its SIP over a UDP socket on
// 127.0.0.1 to one server port, prints every event as a line and takes one command per line on stdin.
//   QuvphoneHost <library path> <server port>
// Prints "port <n>" first. Commands: init <codec mode> | password <text> | account <type> <name> <user> |
// direction <slot> <address> | call <name> <number> | answer | stop | idle | sendonce <flag> |
// server <port> (the SIP peer's port from now on, as when two hosts call each other) | key <1..12> |
// bench <calls> (one call after another, each ended once answered; prints "bench <answered> <ms>") | quit.
// Events: "event <code> <a> <b>", a text in place of a number where the code lends one; "media <port>" for
// the audio port of each SDP sent.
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

void onSend(const char* text, std::uint32_t length, void*) {
    // The audio port of every SDP we send, for tests that compare two engines' offers.
    const std::string message(text, length);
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

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: QuvphoneHost <library path> <server port>\n";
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
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof local;
    if (g_socket < 0 || ::bind(g_socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(g_socket, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return 1;
    g_server.sin_family = AF_INET;
    g_server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    g_serverPort = static_cast<std::uint16_t>(std::atoi(argv[2]));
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
