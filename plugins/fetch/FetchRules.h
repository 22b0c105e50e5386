#pragma once
// The download list's rules on outside text: the pack file name a URL gives, the numbers a page
// hands over, and whether a copy on disk is the server's.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lessonfetch {

// The last segment of the URL's path (without query or fragment) when it is a bare pack name: not
// empty, ending in ".zpk" (any case), with no '\', ':', "..", or control bytes. Nothing otherwise.
std::optional<std::string> packFileName(std::string_view url);

// A decimal number of a page ("FileSize", "FileDate"); 0 for junk, a sign or a value beyond 63 bits.
std::int64_t pageNumber(std::string_view text);

// Whether a local copy is the server's: the whole size, and the modification time (seconds since
// 1970, UTC) against the server's time as given.
inline bool copyMatches(std::uint64_t localSize, std::int64_t localTime, std::int64_t remoteSize, std::int64_t remoteTime) {
    return remoteSize >= 0 && localSize == static_cast<std::uint64_t>(remoteSize) && localTime == remoteTime;
}

}  // namespace lessonfetch
