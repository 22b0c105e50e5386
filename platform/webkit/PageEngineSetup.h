#pragma once
// The set-up every WebKitGTK page view of the system shares (the platform's offscreen engine and the
// classroom's native views): drawn by the processor, no GPU, no compositing, no developer tools. A small
// static library linked into each module that makes such views.
#include <webkit2/webkit2.h>

namespace platform::webkit_setup {

// The environment WebKit reads at start (set unless the user set it), then GTK on the display; false
// when the display cannot be opened.
bool initialiseGtk();
// A view with those settings and its own content manager (for style sheets); the caller owns both.
WebKitWebView* newPageView(WebKitUserContentManager** content);

}  // namespace platform::webkit_setup
