// Web views: the engine module with a display, the fetching and parsing engine headless.
#include "platform/webview.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/dynlib.h"
#include "platform/gbk.h"
#include "platform/headless.h"
#include "platform/http.h"
#include "platform/paths.h"

namespace platform::web {
namespace {

// Gives the program web views and the address and colour helpers they use. With a display, the
// view comes from a separately loaded engine module; headless, requests wait in a queue and pump()
// takes one at a time, asks the listener, then fetches the page and reads its title, links and
// background by plain text search. No tree is built and no script runs. The link list from the
// last load ties links(), followLink() and pointAtLink() together by index. Text is searched in a
// lowercased copy of equal length, so positions found there also fit the original.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The value of an attribute inside one tag's text ("name=value", quoted or not); empty when absent.
std::string attribute(const std::string& tag, const std::string& name) {
    const std::string low = lower(tag);
    for (std::size_t at = low.find(name); at != std::string::npos; at = low.find(name, at + 1)) {
        // White space must stand before the name, so a search for "href" passes over the one
        // inside "data-href".
        const bool starts = at > 0 && std::isspace(static_cast<unsigned char>(low[at - 1]));
        std::size_t next = at + name.size();
        while (next < low.size() && std::isspace(static_cast<unsigned char>(low[next]))) ++next;
        if (!starts || next >= low.size() || low[next] != '=') continue;
        ++next;
        while (next < low.size() && std::isspace(static_cast<unsigned char>(low[next]))) ++next;
        if (next >= low.size()) return {};
        // The value is cut from the original tag rather than the lowercased copy, because
        // addresses and titles are case-sensitive.
        const char quote = tag[next];
        if (quote == '"' || quote == '\'') {
            // Without a closing quote the value runs to the end of the tag's text.
            const std::size_t end = tag.find(quote, next + 1);
            return tag.substr(next + 1, end == std::string::npos ? std::string::npos : end - next - 1);
        }
        std::size_t end = next;
        while (end < tag.size() && !std::isspace(static_cast<unsigned char>(tag[end])) && tag[end] != '>') ++end;
        return tag.substr(next, end - next);
    }
    return {};
}

// Every tag of that name, as its text from '<' to '>'.
std::vector<std::string> tags(const std::string& html, const std::string& name) {
    std::vector<std::string> found;
    const std::string low = lower(html);
    const std::string open = "<" + name;
    for (std::size_t at = low.find(open); at != std::string::npos; at = low.find(open, at + 1)) {
        const std::size_t after = at + open.size();
        // The character after the name must end it: a search for "a" takes "<a href" and "<a>" but
        // not "<abbr".
        if (after < low.size() && !std::isspace(static_cast<unsigned char>(low[after])) && low[after] != '>') continue;
        const std::size_t end = low.find('>', after);
        // With no '>' left after this tag, no later one can be complete either, so the search
        // ends.
        if (end == std::string::npos) break;
        found.push_back(html.substr(at, end - at + 1));
    }
    return found;
}

// Reads '#' and six hex digits at the position as 0xRRGGBB: "#ff8000" gives 0xFF8000. Short forms
// such as "#fff" and colour names give false, and out is written only on success, so callers can
// try one place after another.
bool hexColour(const std::string& text, std::size_t at, std::uint32_t& out) {
    if (at >= text.size() || text[at] != '#' || at + 7 > text.size()) return false;
    std::uint32_t value = 0;
    for (std::size_t i = at + 1; i < at + 7; ++i) {
        const int c = std::tolower(static_cast<unsigned char>(text[i]));
        if (!std::isxdigit(c)) return false;
        value = value * 16 + static_cast<std::uint32_t>(std::isdigit(c) ? c - '0' : c - 'a' + 10);
    }
    out = value;
    return true;
}

// The page text as UTF-8: GBK pages (by their meta or the server's header) are converted.
std::string pageText(const std::string& body, const std::string& headers) {
    // The headers and the first 2048 bytes of the body are searched as one text, so a charset
    // named in either one is enough.
    const std::string low = lower(headers) + lower(body.substr(0, 2048));
    const bool gbk = low.find("charset=gbk") != std::string::npos || low.find("charset=gb2312") != std::string::npos ||
                     low.find("charset=\"gbk\"") != std::string::npos;
    return gbk ? gbkToUtf8(body) : body;
}

struct Link {
    std::string address;
    bool newWindow = false;
};

// One queued navigation, held until pump() puts it to the listener.
struct Request {
    std::string url;
    std::string page;  // the page that asked; empty for the owner
    bool newWindow = false;
};

// The headless engine: one request at a time, run by pump().
class HeadlessView final : public View {
public:
    HeadlessView(int width, int height, ViewListener* listener)
        : width_(std::max(width, 1)), height_(std::max(height, 1)), listener_(listener) {}

    void navigate(const std::string& url) override { pending_.push_back({url, {}, false}); }
    // Drops what is still queued. A load runs to its end inside pump(), so there is no transfer in
    // progress to break off between passes.
    void stop() override { pending_.clear(); }
    void resize(int width, int height) override {
        width_ = std::max(width, 1);
        height_ = std::max(height, 1);
    }
    std::string address() override { return address_; }
    std::string title() override { return title_; }
    void setScrollBarsHidden(bool) override {}
    // Fills the whole picture with the page's background colour, white before the first load. Both
    // sides are at least 1, so the picture has at least one pixel.
    bool snapshot(Snapshot& out) override {
        out.width = width_;
        out.height = height_;
        out.pixels.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), colour_);
        return true;
    }
    void mouse(MouseKind, int, int, int, int) override {}
    void text(const std::string&) override {}
    void key(int, bool) override {}
    std::vector<std::string> links() override {
        std::vector<std::string> out;
        for (const Link& link : links_) out.push_back(link.address);
        return out;
    }
    // Queues the link with the current address as the asking page; the listener hears of it in a
    // later pump(). An index past the list gives false and queues nothing.
    bool followLink(std::size_t index) override {
        if (index >= links_.size()) return false;
        pending_.push_back({links_[index].address, address_, links_[index].newWindow});
        return true;
    }
    // Shows the link's address as status text, as a pointer over it would; an index past the list
    // clears the text and returns false.
    bool pointAtLink(std::size_t index) override {
        const bool onLink = index < links_.size();
        setStatus(onLink ? links_[index].address : std::string());
        return onLink;
    }

    bool pumpPending() override { return !pending_.empty(); }
    void pump() override {
        // Bounded: a listener that keeps asking for pages gets one per pass.
        if (pending_.empty()) return;
        // The request is copied and taken off the queue before the callback, so the listener may
        // call navigate() or stop() from inside it.
        const Request request = pending_.front();
        pending_.pop_front();
        bool cancel = false;
        listener_->onNavigate(request.url, request.page, request.newWindow, cancel);
        // A request for a new window ends here even when not cancelled: this view keeps its page,
        // and opening another is left to the listener.
        if (cancel || request.newWindow) return;
        load(request.url);
    }

private:
    // Tells the listener only about a change, so repeated pointing at one link reports once.
    void setStatus(const std::string& text) {
        if (text == status_) return;
        status_ = text;
        listener_->onStatusText(status_);
    }

    // Loads a page in one blocking run. The listener hears of the start, then progress 100, the
    // title and the finish, in that order; the new address, links and colour are in place before
    // the title is reported.
    void load(const std::string& url) {
        // The pointer's link goes with the page.
        setStatus({});
        listener_->onLoadStarted();
        std::string body, headers;
        const bool fetched = fetch(url, body, headers);
        listener_->onProgress(100);
        address_ = url;
        // The old page's data is cleared even when the fetch failed, so a failed load leaves a
        // white page without links.
        links_.clear();
        colour_ = 0xFFFFFF;
        title_.clear();
        if (fetched) {
            const std::string text = pageText(body, headers);
            colour_ = pageColour(text);
            const std::string low = lower(text);
            const std::size_t open = low.find("<title");
            const std::size_t start = open == std::string::npos ? open : low.find('>', open);
            // A missing piece passes npos down the chain, and the title then stays empty. In
            // "<title>Hi</title>" start is 6 and end is 9, so two characters from position 7 are
            // taken.
            const std::size_t end = start == std::string::npos ? start : low.find("</title", start);
            if (end != std::string::npos) title_ = text.substr(start + 1, end - start - 1);
            for (const std::string& tag : tags(text, "a")) {
                const std::string href = attribute(tag, "href");
                // Anchors without an address are left out, so link indexes count only those that
                // can be followed.
                if (href.empty()) continue;
                links_.push_back({resolveAddress(url, href), lower(attribute(tag, "target")) == "_blank"});
            }
        }
        // An untitled page is announced by its address, while title() still returns an empty
        // string.
        listener_->onTitle(title_.empty() ? url : title_);
        listener_->onLoadFinished(url, !fetched);
    }

    static bool fetch(const std::string& url, std::string& body, std::string& headers) {
        const std::string low = lower(url.substr(0, 8));
        // These pages count as fetched with an empty body, which gives a white page without title
        // or links.
        if (low.rfind("about:", 0) == 0) return true;
        if (low.rfind("file://", 0) == 0) {
            std::ifstream file(url.substr(7), std::ios::binary);
            if (!file) return false;
            body.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
            return true;
        }
        if (low.rfind("http://", 0) != 0 && low.rfind("https://", 0) != 0) return false;
        http::Exchange exchange;
        exchange.url = url;
        exchange.http10 = false;
        exchange.onBody = [&body](const char* data, std::size_t size) {
            // A page above 8 MiB is cut there: the headless engine only reads titles and links.
            if (body.size() < (8u << 20)) body.append(data, size);
        };
        const http::ExchangeResult result = http::perform(exchange);
        headers = result.headers;
        // A status of 400 or above counts as a failed load, and the body that came with it is not
        // parsed.
        return result.error == 0 && result.status >= 200 && result.status < 400;
    }

    int width_;
    int height_;
    // Not owned; it must outlive the calls into this view. createView() refuses null, so it is
    // used unchecked.
    ViewListener* listener_;
    std::deque<Request> pending_;
    std::string address_;
    std::string title_;
    std::uint32_t colour_ = 0xFFFFFF;
    std::vector<Link> links_;
    std::string status_;
};

using EngineFactory = View* (*)(int width, int height, ViewListener* listener);

// Looks for the engine module in the folder of the module that holds createView(). The lookup runs
// once and its result is kept, a null included, so a module added later is not noticed by this
// process.
EngineFactory engineFactory() {
    static const EngineFactory factory = []() -> EngineFactory {
        const auto folder = modulePath(reinterpret_cast<const void*>(&createView)).parent_path();
        void* module = loadLibrary(folder / "libqelwebkit.so");
        return module ? reinterpret_cast<EngineFactory>(findSymbol(module, "qelCreateWebKitView")) : nullptr;
    }();
    return factory;
}

}  // namespace

// The first body tag decides: its bgcolor wins, then the first background entry in its style with
// a six-digit colour. In "background-image:none;background-color:#00ff00" the first entry fails
// and the second gives 0x00FF00. Anything else is white.
std::uint32_t pageColour(const std::string& html) {
    const std::vector<std::string> bodies = tags(html, "body");
    if (bodies.empty()) return 0xFFFFFF;
    std::uint32_t colour = 0;
    const std::string bgcolor = attribute(bodies.front(), "bgcolor");
    if (hexColour(bgcolor, 0, colour)) return colour;
    const std::string style = lower(attribute(bodies.front(), "style"));
    for (std::size_t at = style.find("background"); at != std::string::npos; at = style.find("background", at + 1)) {
        std::size_t value = style.find(':', at);
        if (value == std::string::npos) break;
        ++value;
        while (value < style.size() && style[value] == ' ') ++value;
        if (hexColour(style, value, colour)) return colour;
    }
    return 0xFFFFFF;
}

std::string resolveAddress(const std::string& base, const std::string& reference) {
    const std::size_t colon = reference.find(':');
    const std::size_t firstSpecial = reference.find_first_of("/?#");
    // A colon marks a scheme only ahead of any '/', '?' or '#', so "a/b:c" stays relative.
    if (colon != std::string::npos && colon > 0 && (firstSpecial == std::string::npos || colon < firstSpecial)) {
        return reference;  // it has its own scheme
    }
    const std::size_t mark = base.find("://");
    // A base such as "about:blank" has no authority or path to build on, so the reference is
    // returned unchanged.
    if (mark == std::string::npos) return reference;
    const std::string scheme = base.substr(0, mark + 1);
    const std::size_t pathStart = base.find('/', mark + 3);
    const std::string authority = base.substr(0, pathStart == std::string::npos ? base.size() : pathStart);
    std::string pathAndQuery = pathStart == std::string::npos ? "/" : base.substr(pathStart);
    const std::string beforeFragment = pathAndQuery.substr(0, pathAndQuery.find('#'));
    const std::string path = beforeFragment.substr(0, beforeFragment.find('?'));
    if (reference.rfind("//", 0) == 0) return scheme + reference;
    if (!reference.empty() && reference[0] == '/') return authority + reference;
    if (!reference.empty() && reference[0] == '?') return authority + path + reference;
    if (!reference.empty() && reference[0] == '#') return authority + beforeFragment + reference;
    return authority + path.substr(0, path.rfind('/') + 1) + reference;
}

// Headless the answer is true without looking for the module.
bool engineAvailable() { return isHeadless() || engineFactory() != nullptr; }

// Returns null without a listener, or with a display when the engine module or its factory is not
// found; callers must check.
std::unique_ptr<View> createView(int width, int height, ViewListener* listener) {
    if (listener == nullptr) return nullptr;
    if (isHeadless()) return std::make_unique<HeadlessView>(width, height, listener);
    const EngineFactory factory = engineFactory();
    return std::unique_ptr<View>(factory ? factory(width, height, listener) : nullptr);
}

}  // namespace platform::web
