#include "elements/sound/WaveSource.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/paths.h"

namespace {

std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// A sub-chunk of the RIFF chunk: where its data starts and how many of its bytes are present.
struct Chunk {
    std::size_t data = 0;
    std::uint32_t declared = 0;
    std::size_t present = 0;
};

// The first chunk with the id at or after offset (chunks padded to even sizes), within end.
bool findChunk(const std::vector<std::uint8_t>& image, std::size_t offset, std::size_t end, const char* id,
               Chunk* found) {
    while (offset + 8 <= end) {
        const std::uint32_t size = u32(&image[offset + 4]);
        const std::size_t data = offset + 8;
        if (std::memcmp(&image[offset], id, 4) == 0) {
            found->data = data;
            found->declared = size;
            found->present = std::min<std::size_t>(size, end - data);
            return true;
        }
        const std::size_t next = data + static_cast<std::size_t>(size) + (size & 1u);
        if (next <= offset) return false;
        offset = next;
    }
    return false;
}

}  // namespace

WaveSource::~WaveSource() {
    Close();
    if (ownsFormat_) delete format_;
}

HRESULT WaveSource::OpenFile(const char* name) {
    if (name == nullptr) return E_INVALIDARG;
    std::FILE* file = platform::openFile(name, "rb");
    if (file == nullptr) return E_FAIL;
    std::vector<std::uint8_t> bytes;
    std::uint8_t block[65536];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) bytes.insert(bytes.end(), block, block + got);
    std::fclose(file);
    if (bytes.size() < 4) return E_FAIL;
    return OpenMemory(bytes.data(), bytes.size());
}

HRESULT WaveSource::OpenMemory(const std::uint8_t* bytes, std::size_t count) {
    if (bytes == nullptr || count < 4) return E_INVALIDARG;
    Close();
    image_.assign(bytes, bytes + count);
    open_ = true;
    const HRESULT result = parse();
    if (result < 0) Close();
    return result;
}

HRESULT WaveSource::parse() {
    if (image_.size() < 12 || std::memcmp(image_.data(), "RIFF", 4) != 0 ||
        std::memcmp(&image_[8], "WAVE", 4) != 0) {
        return E_FAIL;
    }
    riffEnd_ = std::min<std::size_t>(image_.size(), 8 + static_cast<std::size_t>(u32(&image_[4])));
    Chunk fmt;
    if (!findChunk(image_, 12, riffEnd_, "fmt ", &fmt) || fmt.declared < 16 || fmt.present < 16) return E_FAIL;
    const std::uint8_t* p = &image_[fmt.data];
    auto* format = new platform::WAVEFORMATEX();
    format->wFormatTag = u16(p);
    format->nChannels = u16(p + 2);
    format->nSamplesPerSec = u32(p + 4);
    format->nAvgBytesPerSec = u32(p + 8);
    format->nBlockAlign = u16(p + 12);
    format->wBitsPerSample = u16(p + 14);
    // Non-PCM formats carry their extra bytes after a count, when the chunk has room for one.
    if (format->wFormatTag != platform::WAVE_FORMAT_PCM && fmt.declared >= 18) {
        if (fmt.present < 18) {
            delete format;
            return E_FAIL;
        }
        format->cbSize = u16(p + 16);
        if (static_cast<std::size_t>(format->cbSize) > fmt.present - 18) {
            delete format;
            return E_FAIL;
        }
        format->extra.assign(p + 18, p + 18 + format->cbSize);
    }
    // A zero rate of bytes or block size would divide by zero in every length.
    if (format->nAvgBytesPerSec == 0 || format->nBlockAlign == 0) {
        delete format;
        return E_FAIL;
    }
    if (ownsFormat_) delete format_;
    format_ = format;
    ownsFormat_ = true;
    const HRESULT result = Reset();
    return result < 0 ? result : S_OK;
}

HRESULT WaveSource::OpenPcm(const platform::WAVEFORMATEX* format, const std::uint8_t* data, std::uint32_t count) {
    if (format == nullptr || (data == nullptr && count != 0)) return E_INVALIDARG;
    Close();
    if (ownsFormat_) delete format_;
    format_ = const_cast<platform::WAVEFORMATEX*>(format);
    ownsFormat_ = false;
    fromPcm_ = true;
    pcm_ = data;
    dataStart_ = 0;
    place_ = 0;
    dataSize_ = count;
    return S_OK;
}

HRESULT WaveSource::Reset() {
    if (fromPcm_) {
        place_ = 0;
        return S_OK;
    }
    if (!open_) return platform::CO_E_NOTINITIALIZED;
    Chunk data;
    if (!findChunk(image_, 12, riffEnd_, "data", &data)) return E_FAIL;
    dataStart_ = data.data;
    dataSize_ = static_cast<std::uint32_t>(data.present);
    place_ = 0;
    return S_OK;
}

HRESULT WaveSource::Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t* read) {
    if (buffer == nullptr || read == nullptr) return E_INVALIDARG;
    if (!fromPcm_ && !open_) return platform::CO_E_NOTINITIALIZED;
    const std::size_t left = dataSize_ - place_;
    const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(count, left));
    const std::uint8_t* from = fromPcm_ ? pcm_ + place_ : image_.data() + dataStart_ + place_;
    if (n > 0) std::memcpy(buffer, from, n);
    place_ += n;
    *read = n;
    return S_OK;
}

void WaveSource::Close() {
    image_.clear();
    image_.shrink_to_fit();
    open_ = false;
    if (fromPcm_) {
        fromPcm_ = false;
        pcm_ = nullptr;
    }
    dataSize_ = 0;
    place_ = 0;
}
