#pragma once
// Web pages shown inside a runtime window. A view loads addresses, asks its listener before every
// navigation (the listener may cancel it, and is asked too when a page wants a new window, which a
// view never opens itself), reports start, progress, title and end, and hands out a snapshot of the
// page for the runtime's own painter.
//
// Engines: with a display, WebKitGTK in an offscreen window (the engine module "libqelwebkit.so"
// beside the platform library, loaded on first use; without it no view can be made). Headless, a
// small engine of our own: pages are fetched (http, https, file) and parsed, not rendered; the
// snapshot is the page's background colour; a driver follows a page's links by number, as a click
// would.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/export.h"

namespace platform::web {

// What the view reports. Texts are UTF-8. Calls come on the thread that pumps the view.
class ViewListener {
public:
    virtual ~ViewListener() = default;
    // Before a navigation: url is the address asked for, page the address of the page that asks (empty
    // when the view's owner asked), newWindow whether the page wants it in a new window (the view then
    // never navigates itself). Setting cancel keeps the view where it is.
    virtual void onNavigate(const std::string& url, const std::string& page, bool newWindow, bool& cancel) = 0;
    virtual void onLoadStarted() = 0;
    virtual void onProgress(int percent) = 0;
    virtual void onTitle(const std::string& title) = 0;
    // The load ended, completely or not; url is the page's address.
    virtual void onLoadFinished(const std::string& url, bool failed) = 0;
    // The text the page gives for the pointer's place: the address of the link under the pointer, empty
    // once the pointer is over no link. Reported when it changes.
    virtual void onStatusText(const std::string& text) { (void)text; }
};

// A picture of the page: 0x00RRGGBB pixels, rows top down, width * height of them.
struct Snapshot {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

enum class MouseKind { Move, Down, Up, Wheel };

class PLATFORM_API View {
public:
    virtual ~View() = default;
    // Starts loading; file addresses are "file:///path". The listener is asked first.
    virtual void navigate(const std::string& url) = 0;
    virtual void stop() = 0;
    virtual void resize(int width, int height) = 0;
    // The address of the page shown (UTF-8), empty before the first page.
    virtual std::string address() = 0;
    virtual std::string title() = 0;
    // Hides the page's scroll bars from the next page on.
    virtual void setScrollBarsHidden(bool hidden) = 0;
    virtual bool snapshot(Snapshot& out) = 0;
    // Input in page coordinates. button 1 left, 2 middle, 3 right; delta in wheel notches (up positive).
    virtual void mouse(MouseKind kind, int x, int y, int button, int delta) = 0;
    // A character (UTF-8 text) or a key given by its Windows virtual-key code.
    virtual void text(const std::string& utf8) = 0;
    virtual void key(int virtualKey, bool down) = 0;
    // Runs the engine's pending work without blocking (each update pass).
    virtual void pump() = 0;
    // Whether pump has work waiting, so a loop that sleeps between passes runs one more at once (an
    // engine driven by its own event sources says no).
    virtual bool pumpPending() { return false; }

    // The links of the page shown, in document order (headless engine only; empty otherwise).
    virtual std::vector<std::string> links() { return {}; }
    // Follows the link at that index as a click on it would (headless engine only); false when there
    // is no such link.
    virtual bool followLink(std::size_t index) {
        (void)index;
        return false;
    }
    // Puts the pointer over the link at that index, as a mouse move onto it would (headless engine
    // only); an index past the links puts it over none. False when there is no such link.
    virtual bool pointAtLink(std::size_t index) {
        (void)index;
        return false;
    }
};

// A view of that size, or null when no engine can be had (a display without the engine module).
PLATFORM_API std::unique_ptr<View> createView(int width, int height, ViewListener* listener);
// Whether createView can give views at all (cheap: callers that retry ask first).
PLATFORM_API bool engineAvailable();

// The headless engine's page colour: the first colour of the body's "bgcolor" or "background"
// style in "#rrggbb" form, else white. Exposed for its tests.
PLATFORM_API std::uint32_t pageColour(const std::string& html);
// Resolves an address found in a page against the page's own address (absolute addresses, "//host",
// "/path", "?query", "#fragment" and relative paths).
PLATFORM_API std::string resolveAddress(const std::string& base, const std::string& reference);

}  // namespace platform::web
