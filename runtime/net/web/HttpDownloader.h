#pragma once
// The blocking HTTP(S) GET client for whole files: opens one address, insists on status 200, and hands
// the body out block by block while writing it into the target's name followed by "_". Only a complete
// body replaces the target (and gets the server's time); anything less is removed and the old target
// kept. No thread of its own: one object per attempt, on its user's thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/Qel2Export.h"
#include "platform/wintypes.h"

namespace platform::http {
class Stream;
}

class QEL2_API HttpDownloader {
public:
    static constexpr int kOpenFailed = -1000;
    static constexpr int kBadStatus = -1002;
    static constexpr int kReadFailed = -1004;
    static constexpr int kNotOpen = -1006;
    static constexpr int kWriteFailed = -1007;
    static constexpr int kRedirectRefused = -1008;
    static constexpr int kMaxBlock = 10240;
    static constexpr const char* kAgent = "tovvena2";

    HttpDownloader();
    virtual ~HttpDownloader();
    HttpDownloader(const HttpDownloader&) = delete;
    HttpDownloader& operator=(const HttpDownloader&) = delete;

    // 0 when the server answered 200; kOpenFailed, kBadStatus, or kRedirectRefused when the redirect
    // check refused a hop.
    int openUrl(const char* url, const char* subPath);
    // Starts target + "_"; false ("can not save [%s]") when it cannot be created.
    bool openFile(const char* target, FILETIME* serverTime);
    // Bytes (> 0, at most min(max, 10240)), 0 at a complete end, or a negative code.
    int read(char* buffer, int max);
    int writeBlock(const char* bytes, int n);
    void close();
    void closeInternet();
    void finishFile();
    int getContentLength() const { return contentLength_; }
    // The request address as assembled by openUrl.
    const std::string& getUrl() const { return url_; }
    // Asked while waiting on the server, besides the exit flag: true abandons the transfer.
    void setStopCheck(std::function<bool()> stop) { stop_ = std::move(stop); }
    // Asked with every redirect's address before it is followed; false fails the open.
    void setRedirectCheck(std::function<bool(const std::string&)> check) { redirectCheck_ = std::move(check); }
    // The redirect address the check refused at the last open, empty when none was.
    const std::string& refusedRedirect() const { return refusedRedirect_; }

    // The first count bytes of a local file (fewer when it is shorter); false when it cannot be read.
    // Users compare them with the first block of the body to tell an unchanged file.
    static bool readFileStart(const std::string& name, int count, std::string& out);

    // The address openUrl requests: "http://" in front of a url without a scheme, blanks as "%20",
    // then "/" and the sub path as given.
    static std::string requestUrl(const char* url, const char* subPath);

private:
    std::string url_;
    std::FILE* output_ = nullptr;
    std::unique_ptr<platform::http::Stream> stream_;
    std::uint32_t bytesRead_ = 0;
    std::string target_;
    std::unique_ptr<FILETIME> serverTime_;
    int contentLength_ = 0;
    bool complete_ = false;
    std::function<bool()> stop_;
    std::function<bool(const std::string&)> redirectCheck_;
    std::string refusedRedirect_;
};
