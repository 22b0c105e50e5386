/*
 * Turns the signals of one WebKitGTK view into calls on a ViewListener and answers address and
 * title from the engine itself. The constructor makes the view and connects static handlers with
 * this object as their data; each handler casts that pointer back. Teardown disconnects before it
 * releases, because a signal that came after the object had gone would reach a dangling pointer.
 */
#include "PageView.h"

#include "PageEngineSetup.h"

namespace platform::webkit_setup {

PageView::PageView(platform::web::ViewListener* listener) : listener_(listener) {
    view_ = newPageView(&content_);
    // Held by this object whatever container the engine puts it in.
    g_object_ref_sink(view_);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&PageView::loadChanged), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(&PageView::loadFailed), this);
    g_signal_connect(view_, "notify::title", G_CALLBACK(&PageView::titleChanged), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(&PageView::noContextMenu), this);
    g_signal_connect(view_, "mouse-target-changed", G_CALLBACK(&PageView::pointerTarget), this);
}

// A subclass may have run both steps already. release leaves null pointers behind, so running them
// again does nothing.
PageView::~PageView() {
    disconnect();
    release();
}

void PageView::disconnect() {
    if (view_ != nullptr) g_signal_handlers_disconnect_by_data(view_, this);
}

void PageView::release() {
    if (view_ != nullptr) g_object_unref(view_);
    if (content_ != nullptr) g_object_unref(content_);
    view_ = nullptr;
    content_ = nullptr;
}

void PageView::navigate(const std::string& url) { webkit_web_view_load_uri(view_, url.c_str()); }

void PageView::stop() { webkit_web_view_stop_loading(view_); }

std::string PageView::address() {
    const gchar* uri = webkit_web_view_get_uri(view_);
    return uri ? uri : "";
}

std::string PageView::title() {
    const gchar* text = webkit_web_view_get_title(view_);
    return text ? text : "";
}

void PageView::setScrollBarsHidden(bool hidden) {
    if (hidden == scrollBarsHidden_) return;
    scrollBarsHidden_ = hidden;
    // This drops every user sheet in the manager, not only the one for the scroll bars, so a sheet
    // added elsewhere would be lost at the next change.
    webkit_user_content_manager_remove_all_style_sheets(content_);
    if (!hidden) return;
    WebKitUserStyleSheet* sheet =
        webkit_user_style_sheet_new("html, body { overflow: hidden !important; }", WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                    WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(content_, sheet);
    // The manager holds its own reference from here on.
    webkit_user_style_sheet_unref(sheet);
}

std::string PageView::requestedAddress(WebKitPolicyDecision* decision) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    return uri ? uri : "";
}

void PageView::loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* view = static_cast<PageView*>(self);
    // A failed load still ends with a finished event: loadFailed sets failed_ first and the finish
    // passes it on. Clearing the flag at each start keeps an old failure from marking the next
    // load.
    if (event == WEBKIT_LOAD_STARTED) {
        view->failed_ = false;
        view->listener_->onLoadStarted();
    } else if (event == WEBKIT_LOAD_FINISHED) {
        view->listener_->onLoadFinished(view->address(), view->failed_);
    }
}

gboolean PageView::loadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self) {
    static_cast<PageView*>(self)->failed_ = true;
    // FALSE leaves the failure to WebKit as well, which then shows its own error page.
    return FALSE;
}

void PageView::titleChanged(WebKitWebView*, GParamSpec*, gpointer self) {
    auto* view = static_cast<PageView*>(self);
    view->listener_->onTitle(view->title());
}

gboolean PageView::noContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer self) {
    static_cast<PageView*>(self)->contextMenuAsked();
    return TRUE;  // handled: no menu is shown
}

void PageView::pointerTarget(WebKitWebView*, WebKitHitTestResult* hit, guint, gpointer self) {
    auto* view = static_cast<PageView*>(self);
    // The engine says so for every element the pointer enters; the status follows links only.
    const gchar* link = hit != nullptr && webkit_hit_test_result_context_is_link(hit) ? webkit_hit_test_result_get_link_uri(hit)
                                                                                     : nullptr;
    const std::string text = link ? link : "";
    // Reports changes only: moving from a link to plain text sends "" once, and further plain
    // elements send nothing.
    if (text == view->status_) return;
    view->status_ = text;
    view->listener_->onStatusText(text);
}

}  // namespace platform::webkit_setup
