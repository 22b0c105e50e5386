#include "platform/http.h"
#include "http_headers.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <mutex>
#include <thread>  // brings std::chrono; <chrono> itself has a literal GBK cannot hold

namespace platform::http {

namespace {

std::atomic<long> connectMs{kDefaultConnectMs};
std::atomic<long> stallMs{kDefaultStallMs};

std::int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

int wininetError(CURLcode code) {
    switch (code) {
        case CURLE_OK:
            return 0;
        case CURLE_COULDNT_CONNECT:
            return kErrorCannotConnect;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return kErrorNameNotResolved;
        case CURLE_OPERATION_TIMEDOUT:
            return kErrorTimeout;
        case CURLE_URL_MALFORMAT:
            return kErrorInvalidUrl;
        case CURLE_UNSUPPORTED_PROTOCOL:
            return kErrorUnrecognizedScheme;
        case CURLE_ABORTED_BY_CALLBACK:
            return kErrorCancelled;
        case CURLE_PEER_FAILED_VERIFICATION:
            return kErrorInvalidCa;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
            return kErrorSecurityChannel;
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_WEIRD_SERVER_REPLY:
            return kErrorConnectionAborted;
        default:
            return kErrorInternal;
    }
}

// HTTP carries no blank in a request target: one left in the address (a sub path is appended as
// given) goes out as "%20", as WinINet sent it.
std::string wireUrl(const std::string& url) {
    std::string out;
    out.reserve(url.size());
    for (char c : url) {
        if (c == ' ') {
            out += "%20";
        } else {
            out += c;
        }
    }
    return out;
}

struct Handle {
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    HeaderCollector collector;
    StopCheck stop;
    // The stall watch: the time the received count last moved.
    curl_off_t lastReceived = -1;
    std::int64_t lastMove = steadyMs();
    bool stalled = false;
    bool stopped = false;
    // The redirect watch: the status of the response whose header lines arrive, and the refused address.
    RedirectCheck redirect;
    long lineStatus = 0;
    std::string refusedRedirect;

    int error(CURLcode code) const {
        if (!refusedRedirect.empty()) return kErrorRedirectFailed;
        if (stalled) return kErrorTimeout;
        if (stopped) return kErrorCancelled;
        return wininetError(code);
    }

    Handle() {
        globalInit();
        easy = curl_easy_init();
    }
    ~Handle() {
        if (easy) curl_easy_cleanup(easy);
        if (headerList) curl_slist_free_all(headerList);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self) {
        auto* handle = static_cast<Handle*>(self);
        handle->lastMove = steadyMs();  // header lines are bytes from the server too
        handle->collector.line(data, size * count);
        if (handle->redirect && !handle->redirectAllowed(std::string(data, size * count))) return 0;
        return size * count;
    }
    // Checks the address of a redirect response's Location line before curl follows it.
    bool redirectAllowed(const std::string& line) {
        if (line.rfind("HTTP/", 0) == 0) {
            const std::size_t blank = line.find(' ');
            lineStatus = blank == std::string::npos ? 0 : std::atol(line.c_str() + blank + 1);
            return true;
        }
        if (lineStatus < 300 || lineStatus >= 400 || line.size() < 9 || strncasecmp(line.c_str(), "location:", 9) != 0) {
            return true;
        }
        std::string location = line.substr(9);
        const std::size_t first = location.find_first_not_of(" \t");
        const std::size_t last = location.find_last_not_of(" \t\r\n");
        location = first == std::string::npos ? std::string() : location.substr(first, last - first + 1);
        if (location.empty()) return true;  // nothing curl would follow
        // A relative location is taken against the address of the request that answered.
        char* current = nullptr;
        curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &current);
        std::string target = location;
        if (CURLU* url = curl_url()) {
            char* whole = nullptr;
            if (curl_url_set(url, CURLUPART_URL, current ? current : "", 0) == CURLUE_OK &&
                curl_url_set(url, CURLUPART_URL, location.c_str(), 0) == CURLUE_OK &&
                curl_url_get(url, CURLUPART_URL, &whole, 0) == CURLUE_OK) {
                target = whole;
            }
            curl_free(whole);
            curl_url_cleanup(url);
        }
        if (redirect(target)) return true;
        refusedRedirect = target.empty() ? std::string("?") : target;
        return false;
    }
    static int onProgress(void* self, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
        auto* handle = static_cast<Handle*>(self);
        if (handle->stop && handle->stop()) {
            handle->stopped = true;
            return 1;
        }
        const std::int64_t now = steadyMs();
        if (received != handle->lastReceived) {
            handle->lastReceived = received;
            handle->lastMove = now;
        } else if (now - handle->lastMove > stallMs.load()) {
            handle->stalled = true;
            return 1;
        }
        return 0;
    }

    void prepare(const std::string& url, const std::string& agent, const std::vector<std::string>& headers,
                 bool http10) {
        curl_easy_setopt(easy, CURLOPT_URL, wireUrl(url).c_str());
        curl_easy_setopt(easy, CURLOPT_USERAGENT, agent.c_str());
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 20L);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, connectMs.load());
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(easy, CURLOPT_CAPATH, "/etc/ssl/certs");
        if (const char* caFile = std::getenv("QEL_CA_FILE"); caFile && *caFile) {
            curl_easy_setopt(easy, CURLOPT_CAINFO, caFile);
        }
        if (http10) {
            curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
        }
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Handle::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Handle::onProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
        // Our Accept replaces curl's; no "Expect: 100-continue" before a body.
        headerList = curl_slist_append(headerList, "Accept: */*");
        headerList = curl_slist_append(headerList, "Expect:");
        for (const std::string& line : headers) {
            headerList = curl_slist_append(headerList, line.c_str());
        }
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList);
    }
};

}  // namespace

void setTimeouts(long newConnectMs, long newStallMs) {
    connectMs = newConnectMs;
    stallMs = newStallMs;
}

void resetTimeouts() { setTimeouts(kDefaultConnectMs, kDefaultStallMs); }

ExchangeResult perform(const Exchange& exchange) {
    ExchangeResult result;
    Handle handle;
    if (!handle.easy) {
        result.error = kErrorInternal;
        return result;
    }
    handle.stop = exchange.stop;
    handle.redirect = exchange.redirect;
    handle.prepare(exchange.url, exchange.agent, exchange.headers, exchange.http10);
    auto onBody = +[](char* data, std::size_t size, std::size_t count, void* self) -> std::size_t {
        const auto* target = static_cast<const Exchange*>(self);
        if (target->onBody) target->onBody(data, size * count);
        return size * count;
    };
    curl_easy_setopt(handle.easy, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(handle.easy, CURLOPT_WRITEDATA, const_cast<Exchange*>(&exchange));
    if (exchange.method == "POST") {
        curl_easy_setopt(handle.easy, CURLOPT_POST, 1L);
        curl_easy_setopt(handle.easy, CURLOPT_POSTFIELDS, exchange.body.data());
        curl_easy_setopt(handle.easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(exchange.body.size()));
    }
    const CURLcode code = curl_easy_perform(handle.easy);
    result.error = handle.error(code);
    curl_easy_getinfo(handle.easy, CURLINFO_RESPONSE_CODE, &result.status);
    result.headers = handle.collector.headers;
    return result;
}

struct Stream::State {
    Handle handle;
    CURLM* multi = nullptr;
    bool added = false;
    bool done = false;
    CURLcode doneCode = CURLE_OK;
    std::string pending;
    std::size_t pendingOffset = 0;
    std::int64_t lastStep = steadyMs();

    ~State() {
        detach();
        if (multi) curl_multi_cleanup(multi);
    }
    void detach() {
        if (added) {
            curl_multi_remove_handle(multi, handle.easy);
            added = false;
        }
    }
    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self) {
        auto* state = static_cast<State*>(self);
        if (state->pendingOffset == state->pending.size()) {
            state->pending.clear();
            state->pendingOffset = 0;
        }
        state->pending.append(data, size * count);
        return size * count;
    }
    // One step of the transfer: waits at most 100 ms for the socket, then lets curl work.
    void step() {
        // Time the caller spent away from the transfer is not the server's silence.
        const std::int64_t now = steadyMs();
        if (now - lastStep > 1000) handle.lastMove = now;
        lastStep = now;
        int running = 0;
        curl_multi_poll(multi, nullptr, 0, 100, nullptr);
        curl_multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                done = true;
                doneCode = message->data.result;
            }
        }
        if (handle.stop && handle.stop() && !done) {
            handle.stopped = true;
            done = true;
            doneCode = CURLE_ABORTED_BY_CALLBACK;
        }
    }
    bool hasPending() const { return pendingOffset < pending.size(); }
};

Stream::Stream() = default;
Stream::~Stream() = default;

int Stream::open(const std::string& url, const std::string& agent, const std::vector<std::string>& headers,
                 StopCheck stop, RedirectCheck redirect) {
    close();
    state_ = std::make_unique<State>();
    State& state = *state_;
    if (!state.handle.easy) return kErrorInternal;
    state.multi = curl_multi_init();
    if (!state.multi) return kErrorInternal;
    state.handle.stop = std::move(stop);
    state.handle.redirect = std::move(redirect);
    state.handle.prepare(url, agent, headers, false);
    curl_easy_setopt(state.handle.easy, CURLOPT_WRITEFUNCTION, &State::onBody);
    curl_easy_setopt(state.handle.easy, CURLOPT_WRITEDATA, &state);
    if (curl_multi_add_handle(state.multi, state.handle.easy) != CURLM_OK) return kErrorInternal;
    state.added = true;
    // Bounded: the connect and stall limits end the transfer when the server keeps silent.
    while (!state.done && !state.handle.collector.finalSeen && !state.hasPending()) {
        state.step();
    }
    if (state.done && state.doneCode != CURLE_OK && !state.handle.collector.finalSeen) {
        return state.handle.error(state.doneCode);
    }
    return 0;
}

std::string Stream::refusedRedirect() const { return state_ ? state_->handle.refusedRedirect : std::string(); }

long Stream::status() const {
    long status = 0;
    if (state_) curl_easy_getinfo(state_->handle.easy, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

std::int64_t Stream::contentLength() const {
    curl_off_t length = -1;
    if (state_) curl_easy_getinfo(state_->handle.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return length;
}

int Stream::read(char* buffer, int max) {
    if (!state_ || max < 1) return -kErrorInternal;
    State& state = *state_;
    while (!state.hasPending() && !state.done) {
        state.step();
    }
    if (state.hasPending()) {
        const std::size_t count =
            std::min(static_cast<std::size_t>(max), state.pending.size() - state.pendingOffset);
        std::memcpy(buffer, state.pending.data() + state.pendingOffset, count);
        state.pendingOffset += count;
        return static_cast<int>(count);
    }
    return state.doneCode == CURLE_OK ? 0 : -state.handle.error(state.doneCode);
}

void Stream::close() { state_.reset(); }

}  // namespace platform::http
