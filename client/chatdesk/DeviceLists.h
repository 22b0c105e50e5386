#pragma once
// The computer's audio capture devices, audio outputs and video capture devices by name, listed when
// first read and cleared at unload. Nothing in the client reads them yet; the names are GBK texts of at
// most 127 bytes.
#include <string>
#include <vector>

#include "chatdesk/Module.h"

namespace chatdesk {

// Where the device names come from (UTF-8): the system's (SDL's audio devices, the project's audio
// being SDL's, and the V4L2 capture devices) or a test's.
class CHATDESK_API DeviceEnumerator {
public:
    virtual ~DeviceEnumerator() = default;
    virtual std::vector<std::string> audioCapture() = 0;
    virtual std::vector<std::string> audioOutput() = 0;
    virtual std::vector<std::string> videoCapture() = 0;
};

// SDL's lists (headless, without a driver named in SDL_AUDIODRIVER, SDL's dummy driver's) and the
// /dev/video* devices that answer VIDIOC_QUERYCAP as capture devices, by their card names.
CHATDESK_API DeviceEnumerator& systemDevices();

class CHATDESK_API DeviceLists {
public:
    // Appends the source's devices to the three lists: 1 when both audio lists have an entry, else 0.
    int Prepare(DeviceEnumerator& source);
    int Prepare() { return Prepare(systemDevices()); }
    void Clear();
    // Whether the lists were made since the start or the last Clear.
    bool prepared() const { return prepared_; }

    // The lists, made from the system's devices on the first read.
    const std::vector<std::string>& audioCapture() { return made().audioCapture_; }
    const std::vector<std::string>& audioOutput() { return made().audioOutput_; }
    const std::vector<std::string>& videoCapture() { return made().videoCapture_; }

    // Appends the devices of one kind, leaving out the system's stand-ins for "the default device"
    // (names beginning with "Default" or "DirectSound", any ASCII case) and cutting names to 127 bytes
    // on a character boundary.
    static void add(std::vector<std::string>& list, const std::vector<std::string>& names);

private:
    DeviceLists& made() {
        if (!prepared_) Prepare();
        return *this;
    }

    bool prepared_ = false;
    std::vector<std::string> audioCapture_;
    std::vector<std::string> audioOutput_;
    std::vector<std::string> videoCapture_;
};

// The module's one object, made on first use and kept until the process ends.
CHATDESK_API DeviceLists& deviceLists();

}  // namespace chatdesk
