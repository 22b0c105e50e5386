#pragma once
// The media types the audio graphs speak: PCM in a WAVEFORMATEX, and the result codes their
// operations give (DirectShow's values, which callers compare against).
#include <array>
#include <cstdint>
#include <string>

#include "platform/wintypes.h"

namespace media {

inline constexpr HRESULT kNoMoreItems = 0x00040103;                                 // VFW_S_NO_MORE_ITEMS
inline constexpr HRESULT kTypeNotAccepted = static_cast<HRESULT>(0x8004022Au);      // VFW_E_TYPE_NOT_ACCEPTED
inline constexpr HRESULT kNotConnected = static_cast<HRESULT>(0x80040209u);         // VFW_E_NOT_CONNECTED
inline constexpr HRESULT kAlreadyConnected = static_cast<HRESULT>(0x80040204u);     // VFW_E_ALREADY_CONNECTED
inline constexpr HRESULT kNoAcceptableTypes = static_cast<HRESULT>(0x80040207u);    // VFW_E_NO_ACCEPTABLE_TYPES
inline constexpr HRESULT kSizeNotSet = static_cast<HRESULT>(0x80040212u);           // VFW_E_SIZENOTSET
inline constexpr HRESULT kNotCommitted = static_cast<HRESULT>(0x80040211u);         // VFW_E_NOT_COMMITTED
inline constexpr HRESULT kNoAudioHardware = static_cast<HRESULT>(0x80040256u);      // VFW_E_NO_AUDIO_HARDWARE
inline constexpr HRESULT kWrongState = static_cast<HRESULT>(0x80040227u);           // VFW_E_WRONG_STATE
inline constexpr HRESULT kNotImplemented = static_cast<HRESULT>(0x80004001u);       // E_NOTIMPL
inline constexpr HRESULT kPointer = static_cast<HRESULT>(0x80004003u);              // E_POINTER

// The text of a result code: the system's sentence for the codes the graphs give, else
// "Unknown Error: 0x%2x".
std::string resultText(HRESULT result);

// WAVEFORMATEX: 18 bytes, little-endian, field by field.
struct WaveFormat {
    static constexpr std::size_t kSize = 18;
    std::uint16_t formatTag = 1;  // PCM
    std::uint16_t channels = 1;
    std::uint32_t samplesPerSecond = 8000;
    std::uint32_t averageBytesPerSecond = 16000;
    std::uint16_t blockAlign = 2;
    std::uint16_t bitsPerSample = 16;
    std::uint16_t extraSize = 0;

    static WaveFormat pcm(int channels, int rate, int bits);
    std::array<std::uint8_t, kSize> toBytes() const;
    static WaveFormat fromBytes(const std::uint8_t (&bytes)[kSize]);
};

enum class MajorType { Audio, Video, Other };
enum class SubType { Pcm, Other };
enum class FormatType { WaveFormatEx, Other };

struct MediaType {
    MajorType major = MajorType::Audio;
    SubType subtype = SubType::Pcm;
    FormatType formatType = FormatType::WaveFormatEx;
    WaveFormat wave;
};

// The network wave format: PCM, 1 channel, 8000 samples per second, 16 bits.
MediaType waveType(int channels = 1, int rate = 8000, int bits = 16);
// Audio, PCM, WAVEFORMATEX, and the channels, rate and bits asked for.
bool matchesWave(const MediaType& type, int channels, int rate, int bits);

}  // namespace media
