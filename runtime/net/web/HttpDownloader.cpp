/*
 * Fetches one address into memory blocks and, when a target is open, into a temporary file beside
 * it. The expected order is openUrl(), openFile(), read() until it returns 0, then close();
 * reading before openFile() is allowed and merely writes nothing. read() compares the bytes
 * received with the announced length and sets complete_, which finishFile() uses to choose between
 * renaming and removing the temporary file. The network stream and the output file are closed
 * separately, so a lost connection leaves the file for finishFile() to settle.
 */
#include "net/web/HttpDownloader.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/system/System.h"
#include "platform/http.h"
#include "platform/paths.h"

namespace {

// "scheme://" at the start: letters, digits, '+', '-' or '.' before "://".
bool hasScheme(const std::string& url) {
    const std::size_t mark = url.find("://");
    if (mark == std::string::npos || mark == 0) return false;
    for (std::size_t i = 0; i < mark; ++i) {
        const unsigned char c = static_cast<unsigned char>(url[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

void removeFile(const std::string& name) {
    std::error_code ignored;
    std::filesystem::remove(platform::resolve(name), ignored);
}

}  // namespace

HttpDownloader::HttpDownloader() = default;

HttpDownloader::~HttpDownloader() { close(); }

bool HttpDownloader::readFileStart(const std::string& name, int count, std::string& out) {
    std::FILE* file = platform::openFile(name, "rb");
    if (!file) return false;
    // Sized to the request first and then cut to what was read: asking 1024 bytes of a 300-byte
    // file leaves 300. A negative count is treated as 0.
    out.resize(static_cast<std::size_t>(std::max(count, 0)));
    out.resize(std::fread(out.data(), 1, out.size(), file));
    std::fclose(file);
    return true;
}

std::string HttpDownloader::requestUrl(const char* url, const char* subPath) {
    const std::string given = url ? url : "";
    std::string text = hasScheme(given) ? std::string() : std::string("http://");
    for (char c : given) {
        if (c == ' ') {
            text += "%20";
        } else {
            text += c;
        }
    }
    if (subPath && *subPath) {
        text += '/';
        text += subPath;
    }
    return text;
}

int HttpDownloader::openUrl(const char* url, const char* subPath) {
    closeInternet();
    bytesRead_ = 0;
    contentLength_ = 0;
    complete_ = false;
    url_ = requestUrl(url, subPath);
    stream_ = std::make_unique<platform::http::Stream>();
    // The check is copied into the lambda, so a setStopCheck() made later applies from the next
    // openUrl() on.
    auto stop = [check = stop_] { return System::SYSTEMWILLEXIT.load() != 0 || (check && check()); };
    refusedRedirect_.clear();
    const int error = stream_->open(url_, kAgent, {"Pragma: no-cache", "Cache-Control: no-cache"}, stop, redirectCheck_);
    if (error != 0) {
        // Has to be copied out before closeInternet(), which destroys the stream that holds it.
        refusedRedirect_ = stream_->refusedRedirect();
        closeInternet();
        return error == platform::http::kErrorRedirectFailed ? kRedirectRefused : kOpenFailed;
    }
    if (stream_->status() != 200) {
        closeInternet();
        return kBadStatus;
    }
    const std::int64_t length = stream_->contentLength();
    // A length that is missing or above 2147483647 is stored as 0, meaning unknown; read() then
    // accepts the end of the stream wherever it comes.
    contentLength_ = length > 0 && length <= 0x7FFFFFFF ? static_cast<int>(length) : 0;
    System::Print("http download file sz=%d %s\n", contentLength_, url_.c_str());
    return 0;
}

int HttpDownloader::read(char* buffer, int max) {
    if (!stream_) return kNotOpen;
    char block[kMaxBlock];
    // A max below 1 is raised to 1, so a result of 0 can only mean the end of the body and never
    // an empty request.
    const int want = std::min(max < 1 ? 1 : max, kMaxBlock);
    const int count = stream_->read(block, want);
    if (count < 0) {
        System::Print("无法下载:%s\r\n", url_.c_str());
        closeInternet();
        return kReadFailed;
    }
    if (count == 0) {
        // An end before the announced length is a failure: 700 bytes of an announced 1000 give
        // kReadFailed, and complete_ stays false so the partial file is not kept.
        if (bytesRead_ < static_cast<std::uint32_t>(contentLength_)) return kReadFailed;
        complete_ = true;
        return 0;
    }
    // A null buffer is accepted when the caller only wants the body in the file.
    if (buffer) std::memcpy(buffer, block, static_cast<std::size_t>(count));
    if (const int written = writeBlock(block, count); written != 0) return written;
    bytesRead_ += static_cast<std::uint32_t>(count);
    return count;
}

int HttpDownloader::writeBlock(const char* bytes, int n) {
    // Having no open file counts as success, which lets a caller look at the first block before
    // deciding whether to replace the target.
    if (!output_ || n <= 0) return 0;
    if (std::fwrite(bytes, 1, static_cast<std::size_t>(n), output_) != static_cast<std::size_t>(n)) {
        System::Print("无法写本地文件:%s\r\n", url_.c_str());
        return kWriteFailed;
    }
    return 0;
}

bool HttpDownloader::openFile(const char* target, FILETIME* serverTime) {
    serverTime_.reset();
    if (output_) finishFile();
    target_ = target ? target : "";
    const std::string temporary = target_ + "_";
    output_ = platform::openFile(temporary, "wb");
    if (!output_) {
        // The first attempt may fail because the folder is missing, so the directories are created
        // and the open is tried once more.
        System::createDirectoryS(temporary.c_str());
        output_ = platform::openFile(temporary, "wb");
    }
    if (!output_) {
        System::Print("can not save [%s]", target_.c_str());
        return false;
    }
    // The old target stays until a complete body replaces it.
    if (serverTime) serverTime_ = std::make_unique<FILETIME>(*serverTime);
    return true;
}

void HttpDownloader::finishFile() {
    if (!output_) return;
    // fclose() writes out the last buffered bytes, so its result matters: a full disk may show up
    // only here, and the old target must then survive.
    const bool flushed = std::fclose(output_) == 0;
    output_ = nullptr;
    const std::string temporary = target_ + "_";
    if (!complete_ || !flushed) {
        removeFile(temporary);
        return;
    }
    std::error_code error;
    // The file is closed before the rename, and the time is set after it because it is applied
    // under the target's name.
    std::filesystem::rename(platform::resolve(temporary), platform::resolve(target_), error);
    if (error) {
        removeFile(temporary);
        return;
    }
    if (serverTime_ && System::setFileModifyTime(target_.c_str(), *serverTime_) != 0) {
        System::Print("http modify tm err [%s]\n", target_.c_str());
    }
}

void HttpDownloader::closeInternet() { stream_.reset(); }

// Can be called repeatedly: without a stream or an output file both steps do nothing, so the
// destructor may follow an explicit close().
void HttpDownloader::close() {
    closeInternet();
    finishFile();
}
