/*
 * Plays a scripted HTTP peer over real loopback sockets. An accept thread gives a connection its
 * own worker, which reads one request, logs it, looks up the Answer for its path, waits at the
 * gate if told to, and sends the bytes the mode asks for before shutting the connection down. One
 * mutex guards the routes, the log, the client sockets and the two flags; one condition variable
 * wakes gated answers as well as timed pauses. A route has to be set before its request arrives,
 * because an unknown path gets an empty 404. Stopping first wakes the blocked threads and then
 * joins them.
 */
#pragma once
// A small HTTP/1.x server on 127.0.0.1 for the transfer tests: each path answers in a chosen way
// (plain, without a length, cut short, dripping, stalling, chunked, redirected, any status), and every
// request is kept byte for byte. Started by the test, stopped (every connection closed and every
// thread joined) when it goes out of scope.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace webtest {

enum class Mode { Plain, NoLength, Cut, Drip, Stall, Chunked, Redirect };

struct Answer {
    int status = 200;
    std::string body;
    Mode mode = Mode::Plain;
    std::string location;  // Redirect
    // Must be above zero: the drip loop advances by it. With 64, a body of 200 bytes goes out as
    // 64, 64, 64 and 8.
    int dripBytes = 64;    // Drip: bytes per step
    int dripPauseMs = 20;
    int cutAfter = 0;      // Cut and Stall: body bytes sent before the cut or the silence
    bool gated = false;    // nothing is sent before openGate
};

class FaultServer {
public:
    FaultServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int yes = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free port; getsockname below reads back which one, so
        // servers in parallel tests do not collide.
        address.sin_port = 0;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 16);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Started last, in the body rather than the initializer list: the thread uses mutex_ and
        // the containers, which are declared after acceptor_ and so constructed later.
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~FaultServer() { stop(); }
    FaultServer(const FaultServer&) = delete;
    FaultServer& operator=(const FaultServer&) = delete;

    int port() const { return port_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

    void route(const std::string& path, Answer answer) {
        // serve copies the Answer under the same lock, so replacing a route affects later lookups
        // but not a reply already under way.
        std::lock_guard lock(mutex_);
        routes_[path] = std::move(answer);
    }
    // Every request so far, raw (request line, headers, body).
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    int requestCount(const std::string& path) {
        std::lock_guard lock(mutex_);
        int count = 0;
        for (const std::string& request : requests_) {
            // The spaces on both sides make the path match whole: "/a" does not count a request
            // for "/ab" or "/a?x=1".
            if (request.find(" " + path + " ") != std::string::npos) ++count;
        }
        return count;
    }

    // Lets every gated answer go.
    void openGate() {
        {
            std::lock_guard lock(mutex_);
            // The gate is not closed again, so gated requests that come later pass straight
            // through.
            gateOpen_ = true;
        }
        wake_.notify_all();
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            // A second call returns here, which lets a test stop the server early and still have
            // the destructor run.
            if (stopped_) return;
            stopped_ = true;
            // Shutting down, not closing, makes a worker blocked in recv or send return while its
            // descriptor number stays reserved.
            for (int client : clients_) ::shutdown(client, SHUT_RDWR);
        }
        wake_.notify_all();
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        // The acceptor goes first, since it is the thread that adds to workers_; after this join
        // the vector no longer changes. The mutex must be free here, because the threads need it
        // to finish.
        acceptor_.join();
        for (std::thread& worker : workers_) worker.join();
        // Closed only after the joins, so no worker can touch a number the system has since given
        // to another file.
        for (int client : clients_) ::close(client);
    }

private:
    void acceptLoop() {
        for (;;) {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) return;
            std::lock_guard lock(mutex_);
            // A connection accepted just as stop ran missed the shutdown loop there; it is closed
            // here without starting a worker that nothing would wake.
            if (stopped_) {
                ::close(client);
                return;
            }
            clients_.push_back(client);
            workers_.emplace_back([this, client] { serve(client); });
        }
    }

    void sendAll(int client, const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            // MSG_NOSIGNAL turns a write to a connection the client has dropped into an error
            // return instead of a SIGPIPE that would end the test program. A partial send
            // continues from the bytes already taken.
            const ssize_t n = ::send(client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<std::size_t>(n);
        }
    }

    bool pause(int ms) {
        std::unique_lock lock(mutex_);
        // True when the full time has passed, false as soon as the server stops, so slow replies
        // do not hold up stop.
        return !wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopped_; });
    }

    void serve(int client) {
        std::string request;
        char buffer[4096];
        std::size_t headerEnd = std::string::npos;
        std::size_t want = 0;
        while (true) {
            if (headerEnd == std::string::npos) {
                headerEnd = request.find("\r\n\r\n");
                if (headerEnd != std::string::npos) {
                    const std::size_t field = request.find("Content-Length: ");
                    // The total size to wait for: headers, the 4 bytes of the blank line, then the
                    // body. With headerEnd at 50 and a length of 10, reading goes on until 64
                    // bytes are there. The 16 skips the field name, colon and space.
                    want = headerEnd + 4 +
                           (field != std::string::npos && field < headerEnd ? std::stoul(request.substr(field + 16)) : 0);
                }
            }
            if (headerEnd != std::string::npos && request.size() >= want) break;
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            // If the client closes early, what has arrived so far is still logged and answered.
            if (n <= 0) break;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        Answer answer;
        answer.status = 404;
        {
            std::lock_guard lock(mutex_);
            // Logged before the gate wait, so a test can see that a gated request has arrived
            // while its answer is still held back.
            requests_.push_back(request);
            const std::size_t pathStart = request.find(' ');
            const std::size_t pathEnd = request.find(' ', pathStart + 1);
            const std::string path = pathStart == std::string::npos || pathEnd == std::string::npos
                                         ? std::string()
                                         : request.substr(pathStart + 1, pathEnd - pathStart - 1);
            if (auto found = routes_.find(path); found != routes_.end()) answer = found->second;
        }
        if (answer.gated) {
            std::unique_lock lock(mutex_);
            // stopped_ is part of the condition so that a gate nobody opens cannot block the join
            // in stop.
            wake_.wait(lock, [this] { return gateOpen_ || stopped_; });
        }
        respond(client, answer);
        ::shutdown(client, SHUT_RDWR);
    }

    void respond(int client, const Answer& answer) {
        std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " X\r\nConnection: close\r\n";
        const std::string& body = answer.body;
        switch (answer.mode) {
            case Mode::Plain:
            case Mode::Drip:
                head += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
                sendAll(client, head);
                if (answer.mode == Mode::Plain) {
                    sendAll(client, body);
                } else {
                    for (std::size_t at = 0; at < body.size(); at += static_cast<std::size_t>(answer.dripBytes)) {
                        sendAll(client, body.substr(at, static_cast<std::size_t>(answer.dripBytes)));
                        if (!pause(answer.dripPauseMs)) return;
                    }
                }
                return;
            case Mode::NoLength:
                // With no length given, the end of the body is marked only by the connection
                // closing, which serve does on return.
                sendAll(client, head + "\r\n" + body);
                return;
            case Mode::Cut:
                // Announces the whole body but sends a part: "abcdef" with cutAfter 2 promises 6
                // bytes, delivers "ab", and then the connection ends.
                sendAll(client, head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                                    body.substr(0, static_cast<std::size_t>(answer.cutAfter)));
                return;
            case Mode::Stall:
                sendAll(client, head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                                    body.substr(0, static_cast<std::size_t>(answer.cutAfter)));
                // Keeps the connection open and silent until the server stops, so the client has
                // to give up by its own timeout.
                while (pause(50)) {
                }
                return;
            case Mode::Chunked: {
                std::string out = head + "Transfer-Encoding: chunked\r\n\r\n";
                for (std::size_t at = 0; at < body.size(); at += 700) {
                    const std::string piece = body.substr(at, 700);
                    char size[16];
                    // Chunk sizes are hexadecimal: a body of 1500 bytes gives 2bc, 2bc and 64,
                    // that is 700, 700 and 100. The zero-size chunk after the loop ends the body.
                    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
                    out += size + piece + "\r\n";
                }
                sendAll(client, out + "0\r\n\r\n");
                return;
            }
            case Mode::Redirect:
                sendAll(client, head + "Location: " + answer.location + "\r\nContent-Length: 0\r\n\r\n");
                return;
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::thread acceptor_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopped_ = false;
    bool gateOpen_ = false;
    std::vector<int> clients_;
    std::vector<std::thread> workers_;
    std::map<std::string, Answer> routes_;
    std::vector<std::string> requests_;
};

}  // namespace webtest
