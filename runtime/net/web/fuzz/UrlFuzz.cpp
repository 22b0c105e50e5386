// Arbitrary addresses through every address rule of the transfers: the request's split, the
// downloader's prefix and escapes, the cache key and the cache file name. None may crash, and each
// keeps its promise: the split's path is empty or starts with '/', the downloader's address has a
// scheme and no blank before the sub path, the cache name has none of ". / : = ?" between folder and
// ".tmp", and a web key is the lower-case form of the address the server is asked for.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/web/HttpDownloader.h"
#include "net/web/HttpRequest.h"
#include "net/web/WebFile.h"
#include "net/web/WebFileLib.h"
#include "platform/gbk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = input.find('\0');
    const std::string url = input.substr(0, nul);
    const std::string subPath = nul == std::string::npos ? std::string() : input.substr(nul + 1);
    const std::string sub = subPath.substr(0, subPath.find('\0'));

    const HttpRequest::UrlParts parts = HttpRequest::splitUrl(url);
    if (!parts.path.empty() && parts.path[0] != '/') std::abort();
    if (parts.host.find('/') != std::string::npos) std::abort();

    const std::string request = HttpDownloader::requestUrl(url.c_str(), sub.c_str());
    if (request.find("://") == std::string::npos) std::abort();
    const std::string beforeSub = sub.empty() ? request : request.substr(0, request.size() - sub.size() - 1);
    if (beforeSub.find(' ') != std::string::npos) std::abort();

    const std::string name = WebFile::cacheFileName(url, "f/");
    if (name.size() < 6 || name.compare(name.size() - 4, 4, ".tmp") != 0) std::abort();
    if (name.substr(2, name.size() - 6).find_first_of("./:=?") != std::string::npos) std::abort();

    std::string requestForm;
    const std::string key = WebFileLib::cacheKey(url.c_str(), &requestForm);
    if (WebFile::isWebAddress(key)) {
        std::string lowered = requestForm;
        platform::gbkLowerInPlace(lowered);
        if (lowered != key) std::abort();
    }
    return 0;
}
