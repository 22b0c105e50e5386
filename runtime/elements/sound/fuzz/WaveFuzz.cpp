// The WAVE reader on outside bytes: open from memory, read it whole, and make a sound of it on a mixer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "elements/sound/SoundDevice.h"
#include "elements/sound/WaveSource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    WaveSource source;
    if (source.OpenMemory(data, size) >= 0) {
        std::vector<std::uint8_t> out(4096);
        std::uint32_t got = 0;
        while (source.Read(out.data(), static_cast<std::uint32_t>(out.size()), &got) >= 0 && got > 0) {
        }
    }
    SoundDevice device;
    device.adoptMixer(platform::SoundMixer::createUnattached(22050, 2));
    SoundClip clip;
    if (size > 0 && device.CreateSound(&clip, data, static_cast<std::uint32_t>(size), 0xC0, 3) >= 0) {
        clip.Play(1, 0, 0, 0, -1, 0);
        std::vector<std::int16_t> mixed(2 * 512);
        device.mixer()->mix(mixed.data(), 512);
    }
    return 0;
}
