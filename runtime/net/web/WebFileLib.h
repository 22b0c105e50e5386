#pragma once
// The process-wide web-file cache: one WebFile per address, keyed by the normalised address, shared
// by every element that wants it. It also keeps the web-path pairs: URL prefixes and the local folders
// their files belong in, recorded at start-up and by the screen's script method "webpath".
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/Qel2Export.h"
#include "platform/wintypes.h"

class Item;
class WebFile;

class QEL2_API WebFileLib {
public:
    using Map = std::map<std::string, WebFile*>;
    // Address (cache key) to its web file. Changed by load and remove under mapLock.
    static Map WebFileMap;
    static std::recursive_mutex& mapLock();

    // A local name is answered at once with (null, key, key, 0, 100, tag) and gives null; an "http://"
    // or "https://" address gives its web file, whose progress reaches user->OnDownload. The server
    // time is copied.
    static WebFile* load(unsigned char flag, Item* user, const char* url, int checkSize, int compareLength,
                         FILETIME* serverTime, const char* tag);
    // Forgets the address's entry; a later load downloads again.
    static void remove(const char* url);
    static WebFile* fileIsLoaded(const char*) { return nullptr; }
    static Map* getWebFileMap() { return &WebFileMap; }
    // The cache key of an address and, for a web address, the form the server is asked for (own case).
    static std::string cacheKey(const char* url, std::string* requestForm = nullptr);

    // Appends the pair, both normalised (backslashes to '/', lower case), and prints it.
    static void setWebPath(const char* urlPrefix, const char* folder);
    // The pairs in the order they were recorded.
    static std::vector<std::pair<std::string, std::string>> webPaths();
    // Shut-down: stops every web file's thread, waits for it (bounded), deletes the web files, empties
    // the map and the web-path pairs.
    static void releaseAll();
};
