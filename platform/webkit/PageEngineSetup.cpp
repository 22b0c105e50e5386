/*
 * Prepares the process for software-drawn WebKitGTK pages and builds views with the shared
 * settings; initialiseGtk has to succeed before newPageView is called, because widgets need GTK
 * running.
 */
#include "PageEngineSetup.h"

#include <cstdlib>

namespace platform::webkit_setup {

bool initialiseGtk() {
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    return gtk_init_check(nullptr, nullptr) != FALSE;
}

WebKitWebView* newPageView(WebKitUserContentManager** content) {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    *content = webkit_user_content_manager_new();
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "settings", settings, "user-content-manager", *content, nullptr));
    // The view keeps its own reference to the settings, so the one from webkit_settings_new is
    // dropped here.
    g_object_unref(settings);
    return view;
}

}  // namespace platform::webkit_setup
