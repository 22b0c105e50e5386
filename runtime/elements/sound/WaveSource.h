#pragma once
// The WAVE reader: a RIFF "WAVE" image (from memory or a file) or raw PCM, read from the start of its
// "data" chunk. Every read stays inside the chunk and inside the bytes present.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/Qel2Export.h"
#include "platform/sound.h"

class QEL2_API WaveSource {
public:
    WaveSource() = default;
    virtual ~WaveSource();
    WaveSource(const WaveSource&) = delete;
    WaveSource& operator=(const WaveSource&) = delete;

    // --- Virtual operations, in table order ---
    // Copies up to count bytes of sample data; read gets the count copied.
    virtual HRESULT Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t* read);
    // Back to the start of the sample data.
    virtual HRESULT Reset();
    // The sample data's size in bytes.
    virtual std::uint32_t Size() const { return dataSize_; }

    HRESULT OpenFile(const char* name);
    // Copies the image: E_INVALIDARG below 4 bytes, E_FAIL when it is not a RIFF "WAVE" image with a
    // usable "fmt " chunk.
    HRESULT OpenMemory(const std::uint8_t* bytes, std::size_t count);
    // Over PCM that the caller keeps (neither the format nor the data is copied).
    HRESULT OpenPcm(const platform::WAVEFORMATEX* format, const std::uint8_t* data, std::uint32_t count);
    void Close();

    const platform::WAVEFORMATEX* format() const { return format_; }

private:
    HRESULT parse();

    platform::WAVEFORMATEX* format_ = nullptr;
    bool ownsFormat_ = false;
    bool fromPcm_ = false;
    const std::uint8_t* pcm_ = nullptr;
    std::vector<std::uint8_t> image_;
    bool open_ = false;
    std::size_t riffEnd_ = 0;    // end of the RIFF chunk's bytes present
    std::size_t dataStart_ = 0;  // offset of the sample data in the image (or 0 for PCM)
    std::size_t place_ = 0;      // next byte to read, from dataStart_
    std::uint32_t dataSize_ = 0;
};
