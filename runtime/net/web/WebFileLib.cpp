#include "net/web/WebFileLib.h"

#include <mutex>

#include "core/files/NameRules.h"
#include "core/system/System.h"

namespace {

struct WebPaths {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> pairs;
};

WebPaths& webPathList() {
    static auto* paths = new WebPaths();
    return *paths;
}

}  // namespace

void WebFileLib::setWebPath(const char* urlPrefix, const char* folder) {
    std::string prefix = files::normalizedFileName(urlPrefix ? urlPrefix : "");
    std::string local = files::normalizedFileName(folder ? folder : "");
    System::Print("set webpath %s %s\n", prefix.c_str(), local.c_str());
    std::lock_guard lock(webPathList().mutex);
    webPathList().pairs.emplace_back(std::move(prefix), std::move(local));
}

std::vector<std::pair<std::string, std::string>> WebFileLib::webPaths() {
    std::lock_guard lock(webPathList().mutex);
    return webPathList().pairs;
}

void WebFileLib::releaseAll() {
    std::lock_guard lock(webPathList().mutex);
    webPathList().pairs.clear();
}
