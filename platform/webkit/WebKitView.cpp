// The page engine with a display: WebKitGTK in an offscreen GTK window, drawn without GPU acceleration,
// run by the runtime's update passes (GTK's main context is pumped without blocking). Loaded by the
// platform library on first use, so that programs without web pages never load GTK.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "PageEngineSetup.h"
#include "PageView.h"
#include "platform/webview.h"

namespace {

using platform::web::MouseKind;
using platform::web::Snapshot;
using platform::web::ViewListener;

// Windows virtual keys the page gets as keys, with GDK's names.
guint keyvalOf(int virtualKey) {
    switch (virtualKey) {
        case 8: return GDK_KEY_BackSpace;
        case 9: return GDK_KEY_Tab;
        case 13: return GDK_KEY_Return;
        case 27: return GDK_KEY_Escape;
        case 33: return GDK_KEY_Page_Up;
        case 34: return GDK_KEY_Page_Down;
        case 35: return GDK_KEY_End;
        case 36: return GDK_KEY_Home;
        case 37: return GDK_KEY_Left;
        case 38: return GDK_KEY_Up;
        case 39: return GDK_KEY_Right;
        case 40: return GDK_KEY_Down;
        case 45: return GDK_KEY_Insert;
        case 46: return GDK_KEY_Delete;
        // 0 stands for a key the page does not get; key() drops it.
        default: return 0;
    }
}

// Hosts the shared page view in an offscreen window that the owner drives by calls: mouse, text
// and key make GDK events and hand them to the widget, pump lets GTK and WebKit work on them, and
// snapshot copies out what was drawn. Loading and signals advance only while the main context is
// iterated, so an owner that stops calling pump sees a page that stands still.
class WebKitView final : public platform::webkit_setup::PageView {
public:
    // The base constructor has made the view by the time view_ is copied from webView(). Handlers
    // that need this object carry it as data, so disconnect finds them; noWindow uses no object
    // and carries null.
    WebKitView(int width, int height, ViewListener* listener) : PageView(listener), view_(webView()) {
        window_ = gtk_offscreen_window_new();
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
        resize(width, height);
        g_signal_connect(view_, "decide-policy", G_CALLBACK(&WebKitView::decide), this);
        g_signal_connect(view_, "notify::estimated-load-progress", G_CALLBACK(&WebKitView::progress), this);
        g_signal_connect(view_, "create", G_CALLBACK(&WebKitView::noWindow), nullptr);
        gtk_widget_show_all(window_);
    }
    ~WebKitView() override {
        // The order matters: with the handlers gone, destroying the window cannot call back into a
        // half-destroyed object. The window then gives up its reference to the view, and release
        // gives up the one held by PageView.
        disconnect();
        gtk_widget_destroy(window_);
        release();
        // Let GTK finish what the destruction queued.
        pump();
    }

    void navigate(const std::string& url) override {
        // Set before the load begins, because decide reads it when the navigation's policy
        // decision arrives.
        ownRequest_ = true;
        PageView::navigate(url);
    }
    void resize(int width, int height) override {
        // A size of 0 or less becomes 1, so GTK is never asked for an empty window.
        width_ = std::max(width, 1);
        height_ = std::max(height, 1);
        gtk_widget_set_size_request(GTK_WIDGET(view_), width_, height_);
        gtk_window_resize(GTK_WINDOW(window_), width_, height_);
    }
    bool snapshot(Snapshot& out) override {
        GdkPixbuf* picture = gtk_offscreen_window_get_pixbuf(GTK_OFFSCREEN_WINDOW(window_));
        // Nothing has been drawn yet; out is left as it was.
        if (picture == nullptr) return false;
        const int width = gdk_pixbuf_get_width(picture);
        const int height = gdk_pixbuf_get_height(picture);
        const int stride = gdk_pixbuf_get_rowstride(picture);
        const int channels = gdk_pixbuf_get_n_channels(picture);
        const guchar* pixels = gdk_pixbuf_read_pixels(picture);
        out.width = width;
        out.height = height;
        out.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        for (int y = 0; y < height; ++y) {
            // Rows are found by stride, not by width times channels, since a row may end in
            // padding: 5 pixels of 3 channels take 15 bytes, but the stride may be 16.
            const guchar* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
            for (int x = 0; x < width; ++x) {
                const guchar* p = row + x * channels;
                // Packs a pixel as 0x00RRGGBB and leaves out a fourth channel if there is one: red
                // 255, green 128, blue 0 gives 0xFF8000.
                out.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
                    (static_cast<std::uint32_t>(p[0]) << 16) | (static_cast<std::uint32_t>(p[1]) << 8) | p[2];
            }
        }
        g_object_unref(picture);
        return true;
    }
    void mouse(MouseKind kind, int x, int y, int button, int delta) override {
        GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(view_));
        // Before the widget is realised it has no GDK window, and the input is dropped.
        if (target == nullptr) return;
        // A kind that is not Down, Up or Wheel is sent as a pointer move.
        GdkEventType type = GDK_MOTION_NOTIFY;
        if (kind == MouseKind::Down) type = GDK_BUTTON_PRESS;
        if (kind == MouseKind::Up) type = GDK_BUTTON_RELEASE;
        if (kind == MouseKind::Wheel) type = GDK_SCROLL;
        GdkEvent* event = gdk_event_new(type);
        GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(target));
        gdk_event_set_device(event, gdk_seat_get_pointer(seat));
        // GDK times are in milliseconds and the clock counts microseconds. The cast to 32 bits
        // wraps after about 49 days of uptime, as GDK event times do.
        const guint32 time = static_cast<guint32>(g_get_monotonic_time() / 1000);
        switch (type) {
            case GDK_BUTTON_PRESS:
            case GDK_BUTTON_RELEASE:
                // gdk_event_free drops a reference to the event's window, so the event must be
                // given one of its own; without it the widget's window would lose a reference at
                // each event.
                event->button.window = GDK_WINDOW(g_object_ref(target));
                event->button.x = x;
                event->button.y = y;
                event->button.button = static_cast<guint>(button);
                event->button.time = time;
                if (type == GDK_BUTTON_RELEASE) event->button.state = GDK_BUTTON1_MASK;
                break;
            case GDK_SCROLL:
                event->scroll.window = GDK_WINDOW(g_object_ref(target));
                event->scroll.x = x;
                event->scroll.y = y;
                // Only the sign of delta counts: 120 and 240 both scroll one step up.
                event->scroll.direction = delta > 0 ? GDK_SCROLL_UP : GDK_SCROLL_DOWN;
                event->scroll.time = time;
                break;
            default:
                event->motion.window = GDK_WINDOW(g_object_ref(target));
                event->motion.x = x;
                event->motion.y = y;
                event->motion.time = time;
                // For a move, button 1 means that it is held down, which makes the move a drag for
                // the page.
                event->motion.state = button == 1 ? GDK_BUTTON1_MASK : 0;
                break;
        }
        gtk_widget_event(GTK_WIDGET(view_), event);
        gdk_event_free(event);
    }
    void text(const std::string& utf8) override {
        // Steps by character, not by byte, so a two-byte letter such as é gives one press and one
        // release. The text has to be valid UTF-8, as GLib's stepping does not check it.
        for (const gchar* at = utf8.c_str(); *at != '\0'; at = g_utf8_next_char(at)) {
            sendKey(gdk_unicode_to_keyval(g_utf8_get_char(at)), true);
            sendKey(gdk_unicode_to_keyval(g_utf8_get_char(at)), false);
        }
    }
    void key(int virtualKey, bool down) override {
        if (const guint keyval = keyvalOf(virtualKey)) sendKey(keyval, down);
    }
    // The loop ends when nothing is ready or after 200 steps, so a busy page cannot hold up the
    // caller's update pass.
    void pump() override {
        // Bounded, never blocking: what is ready now runs, the rest waits for the next pass.
        for (int i = 0; i < 200 && g_main_context_iteration(nullptr, FALSE); ++i) {
        }
    }

private:
    void sendKey(guint keyval, bool down) {
        GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(view_));
        // Characters and keys both end here, and both are dropped while the view has no window.
        if (target == nullptr || keyval == 0) return;
        GdkEvent* event = gdk_event_new(down ? GDK_KEY_PRESS : GDK_KEY_RELEASE);
        GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(target));
        gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
        event->key.window = GDK_WINDOW(g_object_ref(target));
        event->key.keyval = keyval;
        event->key.time = static_cast<guint32>(g_get_monotonic_time() / 1000);
        gtk_widget_event(GTK_WIDGET(view_), event);
        gdk_event_free(event);
    }

    // Answers each policy decision on the spot; TRUE tells WebKit that no default handling is
    // needed. Responses are judged by their type alone, while navigations and new windows go to
    // the listener.
    static gboolean decide(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                           WebKitView* self) {
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
            // Nothing is downloaded: what the engine cannot show is not fetched.
            if (!webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
                webkit_policy_decision_ignore(decision);
            } else {
                webkit_policy_decision_use(decision);
            }
            return TRUE;
        }
        const std::string uri = requestedAddress(decision);
        const bool newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
        // The owner's own request names no page; a page's link names the page it is on.
        const std::string page = self->ownRequest_ && !newWindow ? std::string() : self->address();
        // The flag covers one navigation only. After navigate the first decision reports an empty
        // page; a link followed later reports the current address. A new-window request neither
        // uses nor clears it.
        if (!newWindow) self->ownRequest_ = false;
        bool cancel = false;
        self->listener()->onNavigate(uri, page, newWindow, cancel);
        // The listener hears of a new window, but it is refused whatever the listener sets in
        // cancel.
        if (cancel || newWindow) {
            webkit_policy_decision_ignore(decision);
        } else {
            webkit_policy_decision_use(decision);
        }
        return TRUE;
    }
    static void progress(WebKitWebView* view, GParamSpec*, WebKitView* self) {
        // The engine's 0.0 to 1.0 becomes a whole percentage, cut rather than rounded: 0.459 gives
        // 45.
        self->listener()->onProgress(static_cast<int>(webkit_web_view_get_estimated_load_progress(view) * 100.0));
    }
    // Null tells WebKit that no view was made for a script's request to open one.
    static GtkWidget* noWindow(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

    WebKitWebView* view_;  // the page view's, for the offscreen window's work
    GtkWidget* window_ = nullptr;
    int width_ = 1;
    int height_ = 1;
    bool ownRequest_ = false;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) platform::web::View* qelCreateWebKitView(int width, int height,
                                                                                           ViewListener* listener) {
    // Drawn by the processor: no GPU, no compositing, no sandbox helper to start.
    static const bool ready = platform::webkit_setup::initialiseGtk();
    // The set-up runs once per process, so a failure is remembered and every later call returns
    // null too.
    if (!ready || listener == nullptr) return nullptr;
    return new WebKitView(width, height, listener);
}
