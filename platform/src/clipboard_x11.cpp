/*
 * Owns the X11 CLIPBOARD selection from a small window and reads it from whichever program holds
 * it. Callers of own() and read() queue a command under a mutex, wake the thread through a pipe
 * and wait on a condition variable. The detached thread runs the commands, then handles the
 * pending events: requests are answered from the stored text and formats, and arriving replies
 * wake the waiting reader. After start-up only that thread touches the X connection.
 */
#include "clipboard_x11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/headless.h"

namespace platform::clipboard_x11 {
namespace {

// Larger contents would need the incremental transfer protocol; a chat input never comes near.
constexpr std::size_t kLargestAnswer = 256 * 1024;

// One instance serves the whole process. Everything declared from mutex_ on is shared between
// callers and the thread under that mutex; the display, window, atoms and pipe are set before the
// thread starts and do not change afterwards, so they need no lock.
class Owner {
public:
    static Owner* instance() {
        // The first call decides for good: a failed start is kept as null and not tried again. A
        // started Owner is never deleted, because its detached thread goes on using it.
        static Owner* owner = [] {
            auto* o = new Owner();
            if (!o->start()) {
                delete o;
                return static_cast<Owner*>(nullptr);
            }
            return o;
        }();
        return owner;
    }

    bool own(const std::string& utf8, const std::map<std::string, std::string, std::less<>>& formats) {
        std::unique_lock<std::mutex> lock(mutex_);
        text_ = utf8;
        formats_ = formats;
        // The thread may finish the command after a timed-out wait: the result lives as long as it does.
        auto result = std::make_shared<std::pair<bool, bool>>(false, false);  // done, owned
        commands_.push_back([this, result] {
            XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
            // XSetSelectionOwner reports no result, so the server is asked who owns the selection
            // now.
            const bool owned = XGetSelectionOwner(display_, clipboard_) == window_;
            std::lock_guard<std::mutex> guard(mutex_);
            owner_ = owned;
            *result = {true, owned};
            changed_.notify_all();
        });
        wake();
        // Waiting releases mutex_, which the thread needs to fetch the command and to store its
        // result. After two seconds without one the pair still says false, so own() returns false.
        changed_.wait_for(lock, std::chrono::seconds(2), [&] { return result->first; });
        return result->second;
    }

    bool read(const std::string& target, std::string& out, int timeoutMs) {
        std::unique_lock<std::mutex> lock(mutex_);
        const unsigned long ticket = ++readTicket_;
        replyReady_ = false;
        // Who owns the selection is the server's answer, not our last notice: another program may have
        // taken it a moment ago.
        commands_.push_back([this, target, ticket] {
            if (XGetSelectionOwner(display_, clipboard_) == window_) {
                std::lock_guard<std::mutex> guard(mutex_);
                // Our own contents are copied directly, with no selection events. A format we lack
                // gives a ready reply with replyOk_ false, so the caller need not wait for the
                // timeout.
                const std::string* data = nullptr;
                if (target == "UTF8_STRING") {
                    data = &text_;
                } else if (auto it = formats_.find(target); it != formats_.end()) {
                    data = &it->second;
                }
                reply_ = data ? *data : std::string();
                replyOk_ = data != nullptr;
                replyReady_ = true;
                replyTicket_ = ticket;
                changed_.notify_all();
                return;
            }
            const Atom wanted = XInternAtom(display_, target.c_str(), False);
            // This only sends the request; the owner's reply arrives later as SelectionNotify in
            // handle().
            XConvertSelection(display_, clipboard_, wanted, property_, window_, CurrentTime);
        });
        wake();
        const bool answered = changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                                [&] { return replyReady_ && replyTicket_ == ticket; });
        if (!answered || !replyOk_) return false;
        out = reply_;
        return true;
    }

private:
    bool start() {
        if (isHeadless()) return false;
        display_ = XOpenDisplay(nullptr);
        if (!display_) return false;
        if (pipe(wakePipe_) != 0) {
            XCloseDisplay(display_);
            return false;
        }
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
        targets_ = XInternAtom(display_, "TARGETS", False);
        utf8_ = XInternAtom(display_, "UTF8_STRING", False);
        property_ = XInternAtom(display_, "QEL_CLIPBOARD", False);
        XFlush(display_);
        thread_ = std::thread([this] { run(); });
        thread_.detach();
        return true;
    }

    // Ends the thread's poll early. Commands are queued before this call, and a lost byte only
    // delays them until the 200 ms poll timeout.
    void wake() {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = write(wakePipe_[1], &byte, 1);
    }

    void run() {
        pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        for (;;) {
            poll(fds, 2, 200);
            if (fds[1].revents & POLLIN) {
                char drain[64];
                // One read takes up to 64 wake-up bytes, which is enough because all queued
                // commands are taken together below; bytes left over just cause another pass.
                [[maybe_unused]] const ssize_t got = ::read(wakePipe_[0], drain, sizeof drain);
            }
            std::deque<std::function<void()>> commands;
            {
                std::lock_guard<std::mutex> guard(mutex_);
                // Swapped out so that the commands run with mutex_ free: they lock it themselves,
                // and std::mutex cannot be locked twice by one thread.
                commands.swap(commands_);
            }
            for (auto& command : commands) command();
            XFlush(display_);
            // Drained on every pass, not just when the socket is readable: a round trip in a
            // command can move events into Xlib's queue, where poll does not see them.
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                handle(event);
            }
        }
    }

    void handle(XEvent& event) {
        if (event.type == SelectionClear && event.xselectionclear.selection == clipboard_) {
            std::lock_guard<std::mutex> guard(mutex_);
            // text_ and formats_ stay, but answer() serves them only while owner_ is true.
            owner_ = false;
        } else if (event.type == SelectionRequest) {
            answer(event.xselectionrequest);
        } else if (event.type == SelectionNotify) {
            std::string data;
            bool ok = false;
            // None means the owner could not deliver the target; the failed reply still wakes the
            // reader at once.
            if (event.xselection.property != None) ok = take(data);
            std::lock_guard<std::mutex> guard(mutex_);
            reply_ = std::move(data);
            replyOk_ = ok;
            replyReady_ = true;
            replyTicket_ = readTicket_;
            changed_.notify_all();
        }
    }

    bool take(std::string& data) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long left = 0;
        unsigned char* bytes = nullptr;
        // The length counts 32-bit units: 262144 / 4 = 65536 units cover 256 KiB. True removes the
        // property once it has been read completely.
        if (XGetWindowProperty(display_, window_, property_, 0, kLargestAnswer / 4, True, AnyPropertyType, &type,
                               &format, &items, &left, &bytes) != Success) {
            return false;
        }
        // Just complete byte data counts: 300 KiB would leave 45056 bytes in left and be refused.
        const bool ok = bytes && format == 8 && left == 0;
        if (ok) data.assign(reinterpret_cast<const char*>(bytes), items);
        if (bytes) XFree(bytes);
        return ok;
    }

    void answer(const XSelectionRequestEvent& request) {
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = request.display;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        // Stays None, which tells the requestor no, unless a branch below has written the data.
        reply.property = None;
        // Old clients may send no property; the convention is then to use the target atom as its
        // name.
        const Atom property = request.property != None ? request.property : request.target;
        std::string text;
        std::map<std::string, std::string, std::less<>> formats;
        bool owner = false;
        {
            // Copied so that the X calls below, some of them round trips, run without holding
            // mutex_.
            std::lock_guard<std::mutex> guard(mutex_);
            text = text_;
            formats = formats_;
            owner = owner_;
        }
        if (owner && request.selection == clipboard_) {
            if (request.target == targets_) {
                std::vector<Atom> list = {targets_, utf8_};
                for (const auto& entry : formats) list.push_back(XInternAtom(display_, entry.first.c_str(), False));
                // Xlib takes format 32 data as an array of long, which Atom matches, also where
                // long has 64 bits.
                XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
                reply.property = property;
            } else {
                const std::string* data = nullptr;
                if (request.target == utf8_) {
                    data = &text;
                } else {
                    char* name = XGetAtomName(display_, request.target);
                    if (name) {
                        auto it = formats.find(std::string(name));
                        if (it != formats.end()) data = &it->second;
                        XFree(name);
                    }
                }
                if (data && data->size() <= kLargestAnswer) {
                    XChangeProperty(display_, request.requestor, property, request.target, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(data->data()), static_cast<int>(data->size()));
                    reply.property = property;
                }
            }
        }
        XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
        XFlush(display_);
    }

    Display* display_ = nullptr;
    Window window_ = 0;
    Atom clipboard_ = None;
    Atom targets_ = None;
    Atom utf8_ = None;
    Atom property_ = None;
    int wakePipe_[2] = {-1, -1};
    std::thread thread_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> commands_;
    std::string text_;
    std::map<std::string, std::string, std::less<>> formats_;
    bool owner_ = false;
    unsigned long readTicket_ = 0;
    unsigned long replyTicket_ = 0;
    bool replyReady_ = false;
    bool replyOk_ = false;
    std::string reply_;
};

}  // namespace

bool available() { return Owner::instance() != nullptr; }

bool own(const std::string& utf8, const std::map<std::string, std::string, std::less<>>& formats) {
    Owner* owner = Owner::instance();
    return owner && owner->own(utf8, formats);
}

bool read(const std::string& target, std::string& out, int timeoutMs) {
    Owner* owner = Owner::instance();
    return owner && owner->read(target, out, timeoutMs);
}

}  // namespace platform::clipboard_x11
