#pragma once
// The half every WebKitGTK page view of the system shares (the platform's offscreen engine and the
// classroom's native views): the view made with the shared settings and its own content manager, the
// load, failure and title events reported to the listener the same way, no context menu, and the
// address, title, scroll bars, navigation and stop. Where the view lives, what a navigation or a new
// window may do and how progress is counted are each engine's own.
#include <webkit2/webkit2.h>

#include <string>

#include "platform/webview.h"

namespace platform::webkit_setup {

class PageView : public platform::web::View {
public:
    explicit PageView(platform::web::ViewListener* listener);
    ~PageView() override;
    PageView(const PageView&) = delete;
    PageView& operator=(const PageView&) = delete;

    void navigate(const std::string& url) override;
    void stop() override;
    std::string address() override;
    std::string title() override;
    void setScrollBarsHidden(bool hidden) override;

protected:
    WebKitWebView* webView() const { return view_; }
    platform::web::ViewListener* listener() const { return listener_; }
    // The address a navigation decision is about ("" when it has none).
    static std::string requestedAddress(WebKitPolicyDecision* decision);
    // A page's right click was answered with no menu.
    virtual void contextMenuAsked() {}
    // Every handler whose data is this view goes (the engine's as the subclass's); the subclass calls
    // it first in its destructor, then lets the view go from its container, then release.
    void disconnect();
    // The view and its content manager are let go.
    void release();

private:
    static void loadChanged(WebKitWebView* web, WebKitLoadEvent event, gpointer self);
    static gboolean loadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self);
    static void titleChanged(WebKitWebView* web, GParamSpec*, gpointer self);
    static gboolean noContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer self);
    static void pointerTarget(WebKitWebView*, WebKitHitTestResult* hit, guint, gpointer self);

    platform::web::ViewListener* listener_;
    WebKitWebView* view_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    bool failed_ = false;
    bool scrollBarsHidden_ = false;
    std::string status_;  // the link under the pointer, as last reported
};

}  // namespace platform::webkit_setup
