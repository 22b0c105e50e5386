/*
 * Keeps one page engine view for a placeholder window and passes its events to an owner window as
 * messages. Calls go down to the view in UTF-8, while the view's callbacks come back through send
 * and sendText, which turns text into GBK. Without a view the calls do nothing or report failure,
 * and flags set early wait for Create. Requests for a new window take their own path, to another
 * host or the desktop.
 */
#include "WebBrowserHost.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/gbk.h"
#include "platform/opener.h"
#include "platform/window.h"

namespace classroom {

WebBrowserHost::~WebBrowserHost() { Destroy(); }

void WebBrowserHost::SetHostFlag(std::uint32_t flag, bool on) {
    // A single bit has nothing in common with itself less one: 8 & 7 is 0, but 24 & 23 is 16 and
    // is refused. Zero would pass that test, so it is checked apart.
    if (flag == 0 || flag > 512 || (flag & (flag - 1)) != 0) return;
    flags_ = on ? (flags_ | flag) : (flags_ & ~flag);
    if (view_ && flag == kFlagScrollNo) view_->setScrollBarsHidden(on);
}

bool WebBrowserHost::Create(HWND placeholder, HWND owner, const ViewFactory& factory) {
    if (view_ || !platform::isWindow(placeholder) || !platform::isWindow(owner)) return false;
    RECT client{};
    platform::getClientRect(placeholder, &client);
    // An empty placeholder still gives the engine a view of 1 by 1.
    const int width = std::max<int>(client.right - client.left, 1), height = std::max<int>(client.bottom - client.top, 1);
    view_ = factory ? factory(width, height, this) : platform::web::createView(width, height, this);
    if (!view_) return false;
    view_->setScrollBarsHidden((flags_ & kFlagScrollNo) != 0);
    placeholder_ = placeholder;
    owner_ = owner;
    return true;
}

void WebBrowserHost::Destroy() {
    view_.reset();
    placeholder_ = nullptr;
    // The view is gone and can no longer report the end of its load, so the flag is cleared here.
    downloading_ = false;
}

void WebBrowserHost::Resize(const RECT& rectangle) {
    if (view_) view_->resize(rectangle.right - rectangle.left, rectangle.bottom - rectangle.top);
}

void WebBrowserHost::Navigate(std::string_view gbkAddress) {
    if (!view_) return;
    if (downloading_) view_->stop();
    view_->navigate(platform::gbkToUtf8(gbkAddress));
}

bool WebBrowserHost::GetLocationUrl(char* buffer, std::size_t size) {
    if (!view_ || buffer == nullptr) return false;
    std::string gbk;
    // Equal sizes fail too, as the NUL needs a byte: 9 bytes of address take a buffer of 10. On
    // failure the buffer is untouched.
    if (!platform::utf8ToGbkStrict(view_->address(), gbk) || gbk.size() >= size) return false;
    std::memcpy(buffer, gbk.c_str(), gbk.size() + 1);
    return true;
}

void WebBrowserHost::pump() {
    if (view_) view_->pump();
}

void WebBrowserHost::send(HostEvent event, WPARAM wParam, LPARAM lParam) {
    if (platform::isWindow(owner_)) platform::sendMessage(owner_, WM_USER + event, wParam, lParam);
}

void WebBrowserHost::sendText(HostEvent event, const std::string& utf8) {
    const std::string gbk = platform::utf8ToGbk(utf8);
    if (gbk.size() + 1 > kEventTextBuffer) return;  // does not fit the event's buffer: not forwarded
    char buffer[kEventTextBuffer];
    std::memcpy(buffer, gbk.c_str(), gbk.size() + 1);
    // The pointer is to this stack buffer, so the owner must copy the text while handling the
    // message, and send must not become a queued post.
    send(event, reinterpret_cast<WPARAM>(buffer), 0);
}

void WebBrowserHost::onNavigate(const std::string& url, const std::string&, bool newWindow, bool& cancel) {
    cancel = false;
    if (newWindow) {
        // A page asks for the new window, so its address meets the rule every address from outside
        // meets: file, data and script addresses open nowhere, in the other view as on the desktop.
        if (!isWebAddress(url)) {
            std::string shown = url.substr(0, 256);
            for (char& c : shown) {
                // The page chose this text, so control characters such as line breaks must not
                // reach the log. The unsigned cast spares UTF-8 bytes from 0x80 up.
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
            }
            std::fprintf(stderr, "new window refused: %s\n", shown.c_str());
            return;
        }
        // The page's opener and any POST data are not carried into the other view.
        if (newWindowTarget_ != nullptr) {
            newWindowTarget_->Navigate(platform::utf8ToGbk(url));
        } else {
            platform::openUrl(url);
        }
        return;
    }
    sendText(kBeforeNavigate, url);
}

void WebBrowserHost::onLoadStarted() {
    downloading_ = true;
    send(kDownloadBegin, 0, 0);
}

void WebBrowserHost::onProgress(int percent) {
    const int clamped = std::clamp(percent, 0, 100);
    // Sent in hundredths of a percent: 37 becomes 3700 of 10000.
    send(kProgress, static_cast<WPARAM>(clamped * 100), 10000);
}

void WebBrowserHost::onTitle(const std::string& title) { sendText(kTitle, title); }

void WebBrowserHost::onLoadFinished(const std::string& url, bool failed) {
    // Cleared before the messages go out, so an owner that navigates while handling one does not
    // stop a load already over.
    downloading_ = false;
    send(kDownloadComplete, 0, 0);
    if (!failed) sendText(kDocumentComplete, url);
}

void WebBrowserHost::onStatusText(const std::string& text) { sendText(kStatusText, text); }

bool isWebAddress(std::string_view address) {
    auto startsNoCase = [&](std::string_view prefix) {
        if (address.size() < prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            char c = address[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != prefix[i]) return false;
        }
        return true;
    };
    return (startsNoCase("http://") && address.size() > 7) || (startsNoCase("https://") && address.size() > 8);
}

}  // namespace classroom
