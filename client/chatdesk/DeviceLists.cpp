#include "chatdesk/DeviceLists.h"

#include <SDL.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/gbk.h"
#include "platform/headless.h"

namespace chatdesk {

namespace {

bool startsWithNoCase(const std::string& text, const char* prefix) {
    const std::size_t n = std::char_traits<char>::length(prefix);
    if (text.size() < n) return false;
    return std::equal(prefix, prefix + n, text.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

// SDL's audio devices of one direction; SDL's audio is started for the question only.
std::vector<std::string> audioDevices(bool capture) {
    std::vector<std::string> names;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return names;
    const int count = SDL_GetNumAudioDevices(capture ? 1 : 0);
    for (int i = 0; i < count; ++i)
        if (const char* name = SDL_GetAudioDeviceName(i, capture ? 1 : 0)) names.emplace_back(name);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return names;
}

// The video4linux devices by the names their drivers give.
std::vector<std::string> videoDevices() {
    std::vector<std::string> names;
    std::error_code error;
    std::vector<std::filesystem::path> devices;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/video4linux", error)) devices.push_back(entry.path());
    std::sort(devices.begin(), devices.end());
    for (const auto& device : devices) {
        std::ifstream in(device / "name");
        std::string name;
        if (std::getline(in, name) && !name.empty()) names.push_back(name);
    }
    return names;
}

}  // namespace

void DeviceLists::add(std::vector<std::string>& list, const std::vector<std::string>& names) {
    for (const std::string& utf8 : names) {
        if (startsWithNoCase(utf8, "Default") || startsWithNoCase(utf8, "DirectSound")) continue;
        std::string name = platform::utf8ToGbk(utf8);
        // Cut to 127 bytes, never inside a two-byte character.
        std::size_t end = 0;
        while (end < name.size()) {
            const std::size_t width = platform::isGbkLead(static_cast<unsigned char>(name[end])) && end + 1 < name.size() ? 2 : 1;
            if (end + width > 127) break;
            end += width;
        }
        name.resize(end);
        list.push_back(name);
    }
}

int DeviceLists::Prepare() {
    if (!platform::isHeadless()) {
        add(audioCapture_, audioDevices(true));
        add(audioOutput_, audioDevices(false));
        add(videoCapture_, videoDevices());
    }
    return !audioCapture_.empty() && !audioOutput_.empty() ? 1 : 0;
}

void DeviceLists::Clear() {
    audioCapture_ = {};
    audioOutput_ = {};
    videoCapture_ = {};
}

DeviceLists& deviceLists() {
    static DeviceLists lists;
    return lists;
}

}  // namespace chatdesk
