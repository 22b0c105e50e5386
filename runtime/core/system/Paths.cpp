// Path normalisation, folders and file times.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/system/String.h"
#include "core/system/System.h"
#include "platform/gbk.h"
#include "platform/paths.h"

namespace {

// Offset of the last separator ('/' or '\'), skipping the trail bytes of two-byte characters; npos
// when there is none.
std::size_t lastSeparator(const std::string& path) {
    std::size_t last = std::string::npos;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        // A trail byte can have the value of '\\', so the pair is skipped whole. A lead byte at
        // the very end has no partner and is treated as a single byte.
        if (platform::isGbkLead(c) && i + 1 < path.size()) {
            ++i;
        } else if (c == '/' || c == '\\') {
            last = i;
        }
    }
    return last;
}

// The first ".." that is a whole path component: after a '/' and before a '/' or the end.
std::size_t findParentComponent(const std::string& s) {
    // In "a/..b/.." the match at 1 is rejected because 'b' follows; the one at 5 ends the text, so
    // 6 is returned, the offset of its first dot.
    for (std::size_t at = s.find("/.."); at != std::string::npos; at = s.find("/..", at + 1)) {
        const std::size_t after = at + 3;
        if (after == s.size() || s[after] == '/') {
            return at + 1;
        }
    }
    return std::string::npos;
}

// Windows error codes for errno values of file operations.
int windowsError(int error) {
    // Callers return the negated code, which leaves 0 for success.
    switch (error) {
        case ENOENT:
            return static_cast<int>(ERROR_FILE_NOT_FOUND);
        case ENOTDIR:
            return static_cast<int>(ERROR_PATH_NOT_FOUND);
        case EACCES:
        case EPERM:
        case EROFS:
            return static_cast<int>(ERROR_ACCESS_DENIED);
        default:
            return static_cast<int>(ERROR_INVALID_PARAMETER);
    }
}

// FILETIME counts 100 ns from 1601-01-01; the Unix epoch is 11644473600 s later.
constexpr std::int64_t unixEpochAsFileTime = 116444736000000000LL;

}  // namespace

void System::getFilePath(String& path, bool folderOnly) {
    std::string s;
    // An empty or one-character path stands for the system path.
    if (path.length() < 2) {
        s = getSystemPath();
    } else {
        s = path.getString();
        if (s.compare(0, 8, "file:///") == 0) {
            s.erase(0, 8);
        }
    }
    // Backslashes become '/', except the trail bytes of two-byte characters.
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (platform::isGbkLead(static_cast<unsigned char>(s[i])) && i + 1 < s.size()) {
            ++i;
        } else if (s[i] == '\\') {
            s[i] = '/';
        }
    }
    // "x/.." is folded only where ".." is a whole component ("a..b" is a name).
    for (std::size_t dots = findParentComponent(s); dots != std::string::npos; dots = findParentComponent(s)) {
        const std::size_t slash = dots - 1;
        // In "c:/a/b/../d" dots is 7, slash 6 and earlier 4; erasing 5 characters from 4 leaves
        // "c:/a/d".
        if (slash == 0) {
            break;
        }
        const std::size_t earlier = s.rfind('/', slash - 1);
        if (earlier == std::string::npos) {
            // With no earlier '/' there is nothing to fold into, as in "a/..". The loop must stop
            // here, because the search would find the same ".." again.
            break;
        }
        s.erase(earlier, dots + 2 - earlier);
    }
    // Only a last component with a dot is taken for a file name: "c:/a/b.txt" becomes "c:/a/",
    // while "c:/a/b" stays.
    if (folderOnly) {
        const std::size_t last = s.rfind('/');
        if (last != std::string::npos && s.find('.', last + 1) != std::string::npos) {
            s.erase(last + 1);
        }
    }
    path = s;
}

// Starts empty and is changed through the returned reference. The string is never destroyed, so it
// can still be used during static destruction.
std::string& System::getSystemPath() {
    static auto* systemPath = new std::string;
    return *systemPath;
}

// Only the part up to the last separator is created: "a/b/c.txt" makes "a/b", and a bare name
// makes nothing. Failures are not reported.
void System::createDirectoryS(const char* path) {
    if (path == nullptr) {
        return;
    }
    const std::string name = path;
    const std::size_t last = lastSeparator(name);
    if (last == std::string::npos) {
        return;
    }
    std::error_code ignored;
    std::filesystem::create_directories(platform::resolve(name.substr(0, last + 1)), ignored);
}

int System::setFileModifyTime(const char* path, FILETIME time) {
    if (path == nullptr) {
        return -static_cast<int>(ERROR_INVALID_PARAMETER);
    }
    const std::int64_t ticks =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime) -
        unixEpochAsFileTime;
    timespec times[2];
    times[0].tv_sec = 0;
    // Leaves the access time as it is.
    times[0].tv_nsec = UTIME_OMIT;
    std::int64_t seconds = ticks / 10000000;
    std::int64_t rest = ticks % 10000000;
    // Division rounds toward zero, but tv_nsec must not be negative. For times before 1970 a
    // second is borrowed: ticks -1 becomes second -1 with rest 9999999, that is 999999900 ns.
    if (rest < 0) {
        rest += 10000000;
        --seconds;
    }
    times[1].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_nsec = static_cast<long>(rest * 100);
    const std::filesystem::path file = platform::resolve(path);
    if (utimensat(AT_FDCWD, file.c_str(), times, 0) != 0) {
        return -windowsError(errno);
    }
    return 0;
}

// Returns 0, or a negated Windows error code with *time left untouched.
int System::getFileModifyTime(const char* path, FILETIME* time) {
    if (path == nullptr || time == nullptr) {
        return -static_cast<int>(ERROR_INVALID_PARAMETER);
    }
    struct stat status {};
    const std::filesystem::path file = platform::resolve(path);
    if (stat(file.c_str(), &status) != 0) {
        return -windowsError(errno);
    }
    // Parts below 100 ns are cut off. tv_nsec is not negative even before 1970, so no borrowing is
    // needed here.
    const std::uint64_t ticks = static_cast<std::uint64_t>(
        static_cast<std::int64_t>(status.st_mtim.tv_sec) * 10000000 + status.st_mtim.tv_nsec / 100 +
        unixEpochAsFileTime);
    time->dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    time->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return 0;
}
