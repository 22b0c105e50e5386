/*
 * Collects form fields and sends them in one blocking request, keeping the answer in two fixed,
 * zero-terminated buffers. addField() and addIntField() come first; sendRequest() then splits the
 * url, builds a body in the format its mode selects and passes everything to the platform's HTTP
 * layer. During that call the body arrives piecewise through appendResponseBytes(), while the
 * headers are copied once it has returned. The fields are not cleared by sending, so another
 * sendRequest() on the same object sends them again.
 */
#include "net/web/HttpRequest.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/http.h"
#include "platform/registry.h"

namespace {

constexpr int kDefaultHttpPort = 80;
constexpr int kDefaultHttpsPort = 443;

// The file's own name for the part header: no folders, and no quote or line break that would end the
// header early.
std::string safeFileName(const std::string& path) {
    // Both separators count, so "C:\docs\a.txt" and "/docs/a.txt" each give "a.txt".
    const std::size_t slash = path.find_last_of("/\\");
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string out;
    for (char c : base) {
        if (c == '"') {
            out += "%22";
        } else if (c == '\r') {
            out += "%0D";
        } else if (c == '\n') {
            out += "%0A";
        } else {
            out += c;
        }
    }
    return out;
}

// Each line of the table names a type followed by its extensions without dots, as in "text/html
// html htm". The first match wins regardless of case, and a missing table simply yields an empty
// result.
std::string mediaTypeFromSystem(const std::string& extension) {
    std::ifstream types("/etc/mime.types");
    std::string line;
    while (std::getline(types, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string type;
        std::string candidate;
        words >> type;
        while (words >> candidate) {
            if (strcasecmp(candidate.c_str(), extension.c_str()) == 0) return type;
        }
    }
    return {};
}

}  // namespace

HttpRequest::HttpRequest() {
    body_[0] = 0;
    headers_[0] = 0;
}

HttpRequest::~HttpRequest() = default;

void HttpRequest::addField(const char* name, const char* value, int isFile) {
    // Kind 2 marks a file, whose value is a path to be read when the multipart body is built; kind
    // 1 is plain text. Null pointers become empty strings, and repeated names are kept as separate
    // fields in the order added.
    fields_.push_back({name ? name : "", value ? value : "", isFile != 0 ? 2 : 1});
}

void HttpRequest::addIntField(const char* name, int value) {
    addField(name, std::to_string(value).c_str(), 0);
}

HttpRequest::UrlParts HttpRequest::splitUrl(const std::string& url) {
    UrlParts parts;
    std::size_t hostStart = 0;
    const std::size_t colon = url.find(':');
    // The slash after the colon tells a scheme from a port: in "a.com:8080/x" the colon is
    // followed by a digit, so the scheme falls back to http and the host starts at 0.
    if (colon != std::string::npos && colon + 1 < url.size() && url[colon + 1] == '/') {
        parts.scheme = url.substr(0, colon);
        // Skips "://". The min() is needed for a url cut short such as "http:/", where colon + 3
        // would lie past the end and substr() would throw.
        hostStart = std::min(url.size(), colon + 3);
    } else {
        parts.scheme = "http";
    }
    const std::size_t slash = url.find('/', hostStart);
    std::string host = url.substr(hostStart, slash == std::string::npos ? std::string::npos : slash - hostStart);
    const std::size_t portColon = host.find(':');
    if (portColon != std::string::npos) {
        parts.port = std::atoi(host.c_str() + portColon + 1);
        host.resize(portColon);
    } else {
        parts.port = parts.scheme == "https" ? kDefaultHttpsPort : kDefaultHttpPort;
    }
    parts.host = host;
    parts.path = slash == std::string::npos ? std::string() : url.substr(slash);
    return parts;
}

void HttpRequest::appendFormEncoded(std::string& out, std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    // The bytes must be unsigned: a UTF-8 "é" is C3 A9 and becomes "%C3%A9", whereas a negative
    // char would index outside the hex table.
    for (unsigned char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
}

std::string HttpRequest::urlEncodedBody() const {
    std::string body;
    for (const Field& field : fields_) {
        // Each field adds at least "=", so the body is empty only before the first one and no
        // stray "&" appears, as in "a=1&b=2". The kind is not looked at here: a file field
        // contributes its path as text.
        if (!body.empty()) body += '&';
        appendFormEncoded(body, field.name);
        body += '=';
        appendFormEncoded(body, field.value);
    }
    return body;
}

// The registry entry for the extension, dot included, comes first, then the system's type table,
// which wants it without the dot. A name known to neither is sent as plain bytes.
std::string HttpRequest::contentTypeOf(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    const std::string extension = dot == std::string::npos ? path : path.substr(dot);
    if (auto type = platform::regGetString(platform::Hive::ClassesRoot, extension, "Content Type")) {
        return *type;
    }
    if (dot != std::string::npos) {
        std::string type = mediaTypeFromSystem(extension.substr(1));
        if (!type.empty()) return type;
    }
    return "application/octet-stream";
}

std::string HttpRequest::multipartBody() const {
    std::string body;
    for (const Field& field : fields_) {
        // Every part opens with "--" and the boundary, and only the closing line after the loop
        // has "--" behind it as well. The blank line after the part headers separates them from
        // the content.
        body += "--";
        body += kBoundary;
        body += "\r\nContent-Disposition: form-data; name=\"" + field.name + "\"";
        if (field.kind == 2) {
            body += "; filename=\"" + safeFileName(field.value) + "\"\r\nContent-Type: " +
                    contentTypeOf(field.value) + "\r\n\r\n";
            // A file that cannot be opened contributes its part header alone.
            std::ifstream file(field.value, std::ios::binary);
            // Takes the whole file into memory, so the request needs room for all attached files
            // at once. Binary mode leaves the bytes unchanged.
            body.append(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
            body += "\r\n";
        } else {
            body += "\r\n\r\n" + field.value + "\r\n";
        }
    }
    body += "--";
    body += kBoundary;
    body += "--\r\n";
    return body;
}

void HttpRequest::appendResponseBytes(const char* data, std::size_t size) {
    // One byte is held back for the terminating zero. Once the buffer is full room is 0 and
    // further data is dropped silently, so a long answer is cut rather than reported as an error.
    const std::size_t room = static_cast<std::size_t>(kBufferSize - 1 - bodyLength_);
    const std::size_t count = std::min(room, size);
    if (count > 0) std::memcpy(body_ + bodyLength_, data, count);
    bodyLength_ += static_cast<int>(count);
    body_[bodyLength_] = 0;
}

int HttpRequest::sendRequest(const char* url, int mode, const char* userAgent) {
    const UrlParts parts = splitUrl(url ? url : "");
    platform::http::Exchange exchange;
    exchange.url = parts.scheme + "://" + parts.host + ":" + std::to_string(parts.port) + parts.path;
    exchange.agent = userAgent ? userAgent : "";
    // Mode 2 posts an url-encoded form and mode 3 a multipart form with file contents. With
    // another value the fields are not sent and the method stays at the exchange's default.
    if (mode == 2) {
        exchange.method = "POST";
        exchange.headers.push_back("Content-Type: application/x-www-form-urlencoded");
        exchange.body = urlEncodedBody();
    } else if (mode == 3) {
        exchange.method = "POST";
        exchange.headers.push_back(std::string("Content-Type: multipart/form-data; boundary=") + kBoundary);
        exchange.body = multipartBody();
    }
    // The earlier answer has to be cleared before perform(), because the body callback appends at
    // bodyLength_.
    body_[0] = 0;
    headers_[0] = 0;
    bodyLength_ = 0;
    exchange.onBody = [this](const char* data, std::size_t size) { appendResponseBytes(data, size); };
    const platform::http::ExchangeResult result = platform::http::perform(exchange);
    if (result.error != 0 || result.headers.empty()) {
        // An exchange without an error code but also without headers counts as failed and gets the
        // internal error code, so lastError_ is not left at zero.
        lastError_ = result.error != 0 ? result.error : platform::http::kErrorInternal;
        return 0;
    }
    const std::size_t headerBytes = std::min(result.headers.size(), static_cast<std::size_t>(kBufferSize - 1));
    std::memcpy(headers_, result.headers.data(), headerBytes);
    headers_[headerBytes] = 0;
    // The result tells whether a body arrived, not whether the server accepted the request: an
    // error page with text gives 1, and an answer with headers alone gives 0.
    return bodyLength_ != 0 ? 1 : 0;
}
