#include "qel2ex/SingletonEvent.h"

#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "core/system/String.h"
#include "platform/localsocket.h"

namespace {

namespace local = platform::local;

// Windows reports an event that exists already with this code.
constexpr int kAlreadyExists = 183;

// Room for an abstract name: the socket path less its leading zero byte.
constexpr std::size_t kAbstractRoom = sizeof(sockaddr_un::sun_path) - 1;

std::uint64_t nameHash(const std::string& name) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;  // FNV-1a
    for (const unsigned char c : name) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// The abstract address of an event: the user and the event's name. A name too long for the address
// keeps its beginning and ends in a hash of the whole name, so that two long names that share a
// beginning stay two events.
local::Address eventAddress(const std::string& name) {
    const std::string prefix = "qel2-event-" + std::to_string(getuid()) + "-";
    if (prefix.size() + name.size() <= kAbstractRoom) return local::Address::abstract(prefix + name);
    char digest[18];
    std::snprintf(digest, sizeof digest, "#%016llx", static_cast<unsigned long long>(nameHash(name)));
    const std::size_t kept = kAbstractRoom - prefix.size() - (sizeof digest - 1);
    return local::Address::abstract(prefix + name.substr(0, kept) + digest);
}

// Creates the event: the bound socket, or -1 with the error (kAlreadyExists when the name is taken).
int createEvent(const std::string& name, int& error) {
    const int fd = local::bindDatagram(eventAddress(name), error);
    if (fd < 0 && error == EADDRINUSE) error = kAlreadyExists;
    return fd;
}

void signalEvent(const std::string& name) {
    const char signal = 1;
    local::sendDatagram(eventAddress(name), &signal, 1);
}

}  // namespace

QEL_ELEMENT_DEFINE(Qel2Ex_SingletonEvent, Item, GetStaticRecordName(), "Qel2Ex_SingletonEvent")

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
        const std::optional<local::Datagram> datagram = local::receiveDatagram(socket_, &byte, 1);
        if (!datagram) break;
        if (datagram->sender == getuid()) fromUser = true;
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
