#pragma once
// One HTTP request with its answer kept in memory: a GET, a url-encoded POST or a multipart POST
// carrying files, with the form fields collected beforehand. Used by one thread at a time.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/Qel2Export.h"

class QEL2_API HttpRequest {
public:
    // Both buffers hold this many bytes, the terminating NUL included.
    static constexpr int kBufferSize = 100000;
    static constexpr const char* kBoundary = "--MULTI-PARTS-FORM-DATA-BOUNDARY";

    HttpRequest();
    virtual ~HttpRequest();

    // isFile not 0: the value is the path of a file to upload.
    void addField(const char* name, const char* value, int isFile);
    void addIntField(const char* name, int value);
    // mode 2: url-encoded POST; 3: multipart POST; otherwise GET. 1 when the answer has a body and its
    // headers were read, else 0 with the reason in getLastError.
    int sendRequest(const char* url, int mode, const char* userAgent);
    const char* getResponseText() const { return body_; }
    int getResponseLength() const { return bodyLength_; }
    int getLastError() const { return lastError_; }
    // The answer's status line and headers as CR LF lines.
    const char* getRawHeaders() const { return headers_; }

    struct UrlParts {
        std::string scheme;
        std::string host;
        int port = 80;
        std::string path;
    };
    // Scheme, host, port and path of a url; no scheme means "http".
    static UrlParts splitUrl(const std::string& url);
    // name=value pairs joined by '&', each side percent-encoded byte by byte (blank as '+').
    std::string urlEncodedBody() const;
    // Letters, digits and "-_.~" pass; a blank becomes '+'; every other byte (GBK bytes too) is %XX.
    static void appendFormEncoded(std::string& out, std::string_view text);
    // The whole multipart body, closing line included.
    std::string multipartBody() const;
    // Appends answer bytes to the body while it has room (the NUL always fits); the rest is dropped.
    void appendResponseBytes(const char* data, std::size_t size);
    // The content type of a file by its extension: the registry's HKEY_CLASSES_ROOT\.ext "Content Type",
    // then the system's media types, else "application/octet-stream".
    static std::string contentTypeOf(const std::string& path);

private:
    struct Field {
        std::string name;
        std::string value;
        int kind;  // 1 text, 2 file path
    };

    std::vector<Field> fields_;
    char body_[kBufferSize];
    char headers_[kBufferSize];
    int bodyLength_ = 0;
    int lastError_ = 0;
};
