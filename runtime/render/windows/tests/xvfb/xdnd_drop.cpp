// Drops files on an X window the way a file manager does, with the XDND protocol (version 5): it owns
// the XdndSelection, sends XdndEnter, XdndPosition and, once the window accepts, XdndDrop, hands the
// names over as "text/uri-list" when the window asks for the selection, and waits for XdndFinished.
// xdotool moves the pointer and clicks but has no drag source of its own, hence this program.
// Usage: xdnd_drop WINDOW ROOT-X ROOT-Y PATH... (the point is where the drop lands, in screen
// coordinates). Exit 0 when the window took the drop, 1 when it refused or did not answer in time.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <time.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr long kVersion = 5;
constexpr long kPatienceMs = 15000;

long nowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

struct Atoms {
    Atom aware, selection, enter, position, status, drop, finished, leave, copy, uriList;
};

Atoms internAtoms(Display* display) {
    auto atom = [display](const char* name) { return XInternAtom(display, name, False); };
    return Atoms{atom("XdndAware"),    atom("XdndSelection"), atom("XdndEnter"),
                 atom("XdndPosition"), atom("XdndStatus"),    atom("XdndDrop"),
                 atom("XdndFinished"), atom("XdndLeave"),     atom("XdndActionCopy"),
                 atom("text/uri-list")};
}

// A file URI: every byte but the unreserved ones and '/' is escaped, so names in any script survive.
std::string fileUri(const std::string& path) {
    static const char* const hex = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const unsigned char c : path) {
        if (std::isalnum(c) != 0 || std::strchr("/-._~", c) != nullptr) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

void sendClientMessage(Display* display, Window target, Atom type, long l0, long l1, long l2, long l3, long l4) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = target;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = l0;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent(display, target, False, NoEventMask, &event);
    XFlush(display);
}

// The window's XDND version from its XdndAware property; 0 when it takes no drops.
long awareVersion(Display* display, Window window, const Atoms& atoms) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long version = 0;
    if (XGetWindowProperty(display, window, atoms.aware, 0, 1, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr && count == 1 && format == 32) {
        version = *reinterpret_cast<long*>(data);
    }
    if (data != nullptr) XFree(data);
    return version;
}

// The next event for the source window, or false when none came before the deadline.
bool nextEvent(Display* display, long deadlineMs, XEvent& event) {
    for (;;) {
        if (XPending(display) > 0) {
            XNextEvent(display, &event);
            return true;
        }
        const long left = deadlineMs - nowMs();
        if (left <= 0) return false;
        pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
        poll(&descriptor, 1, static_cast<int>(left));
    }
}

// Answers a request for the selection: the URI list for "text/uri-list", a refusal for anything else.
void answerRequest(Display* display, const XSelectionRequestEvent& request, const Atoms& atoms,
                   const std::string& uriList) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = display;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    reply.xselection.property = None;
    if (request.target == atoms.uriList && request.property != None) {
        XChangeProperty(display, request.requestor, request.property, atoms.uriList, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(uriList.data()), static_cast<int>(uriList.size()));
        reply.xselection.property = request.property;
    }
    XSendEvent(display, request.requestor, False, NoEventMask, &reply);
    XFlush(display);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s WINDOW ROOT-X ROOT-Y PATH...\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    const Window target = static_cast<Window>(std::strtoul(argv[1], nullptr, 0));
    const long x = std::strtol(argv[2], nullptr, 10);
    const long y = std::strtol(argv[3], nullptr, 10);
    std::string uriList;
    for (int i = 4; i < argc; ++i) uriList += fileUri(argv[i]) + "\r\n";

    const Atoms atoms = internAtoms(display);
    const long targetVersion = awareVersion(display, target, atoms);
    if (targetVersion < 3) {
        std::fprintf(stderr, "window 0x%lx takes no drops (XdndAware %ld)\n", target, targetVersion);
        return 1;
    }
    const long version = targetVersion < kVersion ? targetVersion : kVersion;
    const Window source = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display, atoms.selection, source, CurrentTime);
    if (XGetSelectionOwner(display, atoms.selection) != source) {
        std::fprintf(stderr, "could not own the drag selection\n");
        return 1;
    }
    const long sourceId = static_cast<long>(source);
    sendClientMessage(display, target, atoms.enter, sourceId, version << 24, static_cast<long>(atoms.uriList), 0, 0);
    sendClientMessage(display, target, atoms.position, sourceId, 0, (x << 16) | (y & 0xFFFF), CurrentTime,
                      static_cast<long>(atoms.copy));

    const long deadline = nowMs() + kPatienceMs;
    bool dropped = false;
    XEvent event;
    while (nextEvent(display, deadline, event)) {
        if (event.type == SelectionRequest) {
            answerRequest(display, event.xselectionrequest, atoms, uriList);
            continue;
        }
        if (event.type != ClientMessage) continue;
        const XClientMessageEvent& message = event.xclient;
        if (message.message_type == atoms.status && !dropped) {
            if ((message.data.l[1] & 1) == 0) {
                std::fprintf(stderr, "the window refused the drop\n");
                sendClientMessage(display, target, atoms.leave, sourceId, 0, 0, 0, 0);
                return 1;
            }
            sendClientMessage(display, target, atoms.drop, sourceId, 0, CurrentTime, 0, 0);
            dropped = true;
        } else if (message.message_type == atoms.finished) {
            const bool accepted = version < 5 || (message.data.l[1] & 1) != 0;
            std::printf("drop %s\n", accepted ? "finished" : "not accepted");
            XCloseDisplay(display);
            return accepted ? 0 : 1;
        }
    }
    std::fprintf(stderr, "the window did not finish the drop in time (%s)\n", dropped ? "dropped" : "no status");
    return 1;
}
