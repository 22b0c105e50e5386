#include "chatdesk/DeviceLists.h"

#include <SDL.h>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/gbk.h"
#include "platform/headless.h"

namespace chatdesk {

namespace {

bool startsWithNoCase(const std::string& text, const char* prefix) {
    const std::size_t n = std::char_traits<char>::length(prefix);
    if (text.size() < n) return false;
    // ASCII case only: the names' other bytes are compared as they are.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::equal(prefix, prefix + n, text.begin(), [&](char a, char b) { return lower(a) == lower(b); });
}

// SDL's audio devices of one direction; SDL's audio is started for the question only. Headless,
// unless a driver is named, SDL's dummy driver answers: the hint is set for the start and reset after.
std::vector<std::string> audioDevices(bool capture) {
    std::vector<std::string> names;
    const bool dummy = platform::isHeadless() && !std::getenv("SDL_AUDIODRIVER") && !SDL_WasInit(SDL_INIT_AUDIO);
    if (dummy) SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
    const bool started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (dummy) SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    if (!started) return names;
    const int count = SDL_GetNumAudioDevices(capture ? 1 : 0);
    for (int i = 0; i < count; ++i)
        if (const char* name = SDL_GetAudioDeviceName(i, capture ? 1 : 0)) names.emplace_back(name);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return names;
}

// The V4L2 devices that capture video, by the card names their drivers give, in device order.
std::vector<std::string> videoDevices() {
    std::vector<std::string> names;
    std::error_code error;
    std::vector<std::filesystem::path> devices;
    for (const auto& entry : std::filesystem::directory_iterator("/dev", error)) {
        const std::string file = entry.path().filename().string();
        if (file.rfind("video", 0) == 0) devices.push_back(entry.path());
    }
    std::sort(devices.begin(), devices.end());
    for (const auto& device : devices) {
        const int fd = ::open(device.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        v4l2_capability caps{};
        if (::ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0) {
            const std::uint32_t kinds = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
            const char* card = reinterpret_cast<const char*>(caps.card);
            if ((kinds & V4L2_CAP_VIDEO_CAPTURE) && card[0]) names.emplace_back(card, strnlen(card, sizeof caps.card));
        }
        ::close(fd);
    }
    return names;
}

class SystemDevices final : public DeviceEnumerator {
public:
    std::vector<std::string> audioCapture() override { return audioDevices(true); }
    std::vector<std::string> audioOutput() override { return audioDevices(false); }
    std::vector<std::string> videoCapture() override { return videoDevices(); }
};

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

DeviceEnumerator& systemDevices() {
    static SystemDevices devices;
    return devices;
}

int DeviceLists::Prepare(DeviceEnumerator& source) {
    prepared_ = true;
    add(audioCapture_, source.audioCapture());
    add(audioOutput_, source.audioOutput());
    // An empty video list leaves the result alone.
    add(videoCapture_, source.videoCapture());
    return !audioCapture_.empty() && !audioOutput_.empty() ? 1 : 0;
}

void DeviceLists::Clear() {
    prepared_ = false;
    audioCapture_ = {};
    audioOutput_ = {};
    videoCapture_ = {};
}

DeviceLists& deviceLists() {
    // Never destroyed: the library's unload clears the lists, and that runs after the exit handlers
    // that would have destroyed a static object already.
    static DeviceLists* const lists = new DeviceLists;
    return *lists;
}

}  // namespace chatdesk
