#include "qel2ex/SingletonEvent.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/system/String.h"

namespace {

// Windows reports an event that exists already with this code.
constexpr int kAlreadyExists = 183;

// The abstract address of an event: a leading zero byte, then the user and the event's name (cut to
// fit the address).
socklen_t eventAddress(const std::string& name, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::string text = "qel2-event-" + std::to_string(getuid()) + "-" + name;
    const std::size_t length = std::min(text.size(), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, text.data(), length);
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

// Creates the event: the bound socket, or -1 with the error (kAlreadyExists when the name is taken).
int createEvent(const std::string& name, int& error) {
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
    sockaddr_un address;
    const socklen_t length = eventAddress(name, address);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        error = errno == EADDRINUSE ? kAlreadyExists : errno;
        close(fd);
        return -1;
    }
    error = 0;
    return fd;
}

void signalEvent(const std::string& name) {
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return;
    sockaddr_un address;
    const socklen_t length = eventAddress(name, address);
    const char signal = 1;
    sendto(fd, &signal, 1, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address), length);
    close(fd);
}

}  // namespace

Qel2Ex_SingletonEvent::Qel2Ex_SingletonEvent(const Qel2Ex_SingletonEvent& other)
    : Item(other), manual_(other.manual_), deleteMore_(other.deleteMore_), name_(other.name_) {}

Qel2Ex_SingletonEvent& Qel2Ex_SingletonEvent::operator=(const Qel2Ex_SingletonEvent& other) {
    if (this != &other) {
        Item::operator=(other);
        manual_ = other.manual_;
        deleteMore_ = other.deleteMore_;
        name_ = other.name_;
    }
    return *this;
}

Qel2Ex_SingletonEvent::~Qel2Ex_SingletonEvent() { closeEvent(); }

void Qel2Ex_SingletonEvent::closeEvent() {
    if (socket_ >= 0) close(socket_);
    socket_ = -1;
    signalled_ = false;
}

void Qel2Ex_SingletonEvent::setSrc(const char* name) { name_ = name ? name : ""; }

std::intptr_t Qel2Ex_SingletonEvent::fun(int code, const char* args, Item* caller) {
    static const int manualCode = System::hascord("manual", -1);
    static const int deleteMoreCode = System::hascord("del_more", -1);
    if (code == manualCode) {
        manual_ = StringMethod::toBoolean(args);
    } else if (code == deleteMoreCode) {
        deleteMore_ = StringMethod::toBoolean(args);
    } else {
        return Item::fun(code, args, caller);
    }
    return 1;
}

void Qel2Ex_SingletonEvent::OnCreated() {
    Item::OnCreated();
    closeEvent();
    int error = 0;
    socket_ = createEvent(name_, error);
    if (socket_ < 0 && error != kAlreadyExists) return;
    if (socket_ < 0 && deleteMore_) {
        signalEvent(name_);
        OnEventMore();
        scriptprc("OnEventMore");
        return;
    }
    // A new event; or one that exists while this element may stay (it then learns of no later start).
    OnEventNew();
    scriptprc("OnEventNew");
}

bool Qel2Ex_SingletonEvent::drainSignals() {
    bool fromUser = false;
    for (int datagrams = 0; datagrams < 64; ++datagrams) {
        char byte = 0;
        iovec part{&byte, 1};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        if (recvmsg(socket_, &message, MSG_DONTWAIT) < 0) break;
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_CREDENTIALS) {
                ucred credentials;
                std::memcpy(&credentials, CMSG_DATA(header), sizeof credentials);
                if (credentials.uid == getuid()) fromUser = true;
            }
        }
    }
    return fromUser;
}

void Qel2Ex_SingletonEvent::update() {
    if (socket_ >= 0) {
        // A wait of no time: an automatic-reset event reports a signal once, a manual-reset one stays
        // signalled and reports on every pass.
        const bool signal = drainSignals();
        if (manual_) signalled_ = signalled_ || signal;
        if (signal || (manual_ && signalled_)) {
            OnEventNotify();
            scriptprc("OnEventNotify");
        }
    }
    Item::update();
}
