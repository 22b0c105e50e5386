#pragma once
// The picture codec behind "Pellvid.dll": libavcodec's H.263 encoder and decoder at quantiser 8, one
// picture at a time, intra every key-frame interval and inter between, with the colour conversions of
// ColourConversion.h. Encode and Decode share a coder lock, RgbToYuv and WaitIdle the conversion lock.
#include <cstdint>
#include <mutex>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace pellvid {

class PellvidEngine {
public:
    static constexpr int kQuantiser = 8;
    static constexpr int kLeastInterval = 5;

    PellvidEngine();
    ~PellvidEngine();
    PellvidEngine(const PellvidEngine&) = delete;
    PellvidEngine& operator=(const PellvidEngine&) = delete;

    // Formats 0 QCIF, 1 CIF, 2 4CIF, 3 16CIF, 4 sub-QCIF. 1 when open (already or now), else 0.
    int Open(int format, int keyFrameInterval);
    int Close();
    int RgbToYuv(int width, int height, const std::uint8_t* rgb, std::int32_t* planes);
    void WaitIdle();
    // planes: the open format's size. *count: the output's capacity in, the picture's byte count out.
    int Encode(const std::int32_t* planes, std::uint8_t* output, int* count);
    // *size: the RGB buffer's capacity in, width x height x 3 out when a picture was decoded.
    int Decode(const std::uint8_t* bits, int length, std::uint8_t* rgb, int* size);

    // For tests: the state the operations leave.
    bool isOpen() const { return open_; }
    int interval() const { return interval_; }
    int format() const { return format_; }
    bool lastWasKey() const { return lastKey_; }

private:
    void freeCoders();

    std::mutex coderLock_;
    std::mutex conversionLock_;
    bool open_ = false;
    int format_ = 0;
    int width_ = 0;
    int height_ = 0;
    int interval_ = kLeastInterval;
    std::int64_t counter_ = 0;
    bool lastKey_ = false;
    AVCodecContext* encoder_ = nullptr;
    AVCodecContext* decoder_ = nullptr;
    AVFrame* picture_ = nullptr;
    AVFrame* decoded_ = nullptr;
    AVPacket* packet_ = nullptr;
    std::vector<std::uint8_t> input_;  // the bit stream with the decoder's zero padding
};

// The format's luma size; false outside 0..4.
bool formatSize(int format, int* width, int* height);

}  // namespace pellvid
