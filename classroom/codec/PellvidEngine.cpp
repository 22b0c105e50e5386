/*
 * Drives one H.263 encoder and one decoder through libavcodec. Open builds both for a fixed size,
 * and Encode and Decode return 0 until it has succeeded. Encode copies 32-bit planes into a frame
 * it reuses and picks the picture type from a running counter. Decode checks the picture header
 * first, then hands a padded copy of the bits to the decoder and turns the frame into RGB. Both
 * use the same packet, so they cannot run at once; RgbToYuv needs no open coder and has a lock of
 * its own.
 */
#include "PellvidEngine.h"

#include <algorithm>
#include <cstring>

#include "ColourConversion.h"
#include "H263Header.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace pellvid {

// Goes through the H.263 code: format 0 becomes code 2 and gives 176 x 144, format 4 becomes code
// 1 and gives 128 x 96. A refused format leaves width and height as they were.
bool formatSize(int format, int* width, int* height) {
    // The picture formats in the order callers number them, as H.263 source format codes.
    static constexpr int kCodes[5] = {2, 3, 4, 5, 1};
    if (format < 0 || format > 4) return false;
    return sourceFormatSize(kCodes[format], width, height);
}

PellvidEngine::PellvidEngine() { av_log_set_level(AV_LOG_ERROR); }

PellvidEngine::~PellvidEngine() { Close(); }

// Each of these calls accepts a null pointer and sets the member back to null, so this also cleans
// up after an Open that got only part of the way.
void PellvidEngine::freeCoders() {
    avcodec_free_context(&encoder_);
    avcodec_free_context(&decoder_);
    av_frame_free(&picture_);
    av_frame_free(&decoded_);
    av_packet_free(&packet_);
}

int PellvidEngine::Open(int format, int keyFrameInterval) {
    std::lock_guard guard(coderLock_);
    // Tested before the arguments: while open, another format or interval is ignored, even one
    // that would be refused otherwise, and the counter runs on.
    if (open_) return 1;
    int width = 0, height = 0;
    if (!formatSize(format, &width, &height)) return 0;
    const AVCodec* encoderCodec = avcodec_find_encoder(AV_CODEC_ID_H263);
    const AVCodec* decoderCodec = avcodec_find_decoder(AV_CODEC_ID_H263);
    if (encoderCodec == nullptr || decoderCodec == nullptr) return 0;
    encoder_ = avcodec_alloc_context3(encoderCodec);
    decoder_ = avcodec_alloc_context3(decoderCodec);
    picture_ = av_frame_alloc();
    decoded_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (encoder_ == nullptr || decoder_ == nullptr || picture_ == nullptr || decoded_ == nullptr || packet_ == nullptr) {
        freeCoders();
        return 0;
    }
    encoder_->width = width;
    encoder_->height = height;
    encoder_->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder_->time_base = AVRational{1001, 30000};
    encoder_->framerate = AVRational{30000, 1001};
    // Every picture at quantiser 8; the caller's counter alone decides intra or inter.
    encoder_->qmin = kQuantiser;
    encoder_->qmax = kQuantiser;
    encoder_->flags |= AV_CODEC_FLAG_QSCALE;
    // The quality scale is in lambda units, so quantiser 8 is multiplied by FF_QP2LAMBDA.
    encoder_->global_quality = FF_QP2LAMBDA * kQuantiser;
    encoder_->gop_size = 1 << 30;
    // B pictures would make the encoder hold pictures back, while Encode expects a packet right
    // after each frame.
    encoder_->max_b_frames = 0;
    encoder_->thread_count = 1;
    av_opt_set_int(encoder_, "sc_threshold", 1000000000, AV_OPT_SEARCH_CHILDREN);
    // Frame threading would delay the output, and Decode asks for the frame directly after its
    // packet.
    decoder_->thread_count = 1;
    picture_->format = AV_PIX_FMT_YUV420P;
    picture_->width = width;
    picture_->height = height;
    // The frame's format and size must be set before av_frame_get_buffer, which works out the
    // planes from them.
    if (avcodec_open2(encoder_, encoderCodec, nullptr) < 0 || avcodec_open2(decoder_, decoderCodec, nullptr) < 0 ||
        av_frame_get_buffer(picture_, 0) < 0) {
        freeCoders();
        return 0;
    }
    format_ = format;
    width_ = width;
    height_ = height;
    counter_ = 0;
    // An interval of 2 becomes 5 and 9 stays 9. The lower bound also keeps the division in Encode
    // away from zero.
    interval_ = std::max(keyFrameInterval, kLeastInterval);
    open_ = true;
    return 1;
}

int PellvidEngine::Close() {
    std::lock_guard guard(coderLock_);
    if (open_) freeCoders();
    open_ = false;
    return 0;
}

int PellvidEngine::RgbToYuv(int width, int height, const std::uint8_t* rgb, std::int32_t* planes) {
    std::lock_guard guard(conversionLock_);
    return rgbToYuv(width, height, rgb, planes) ? 1 : 0;
}

// Waits for a running RgbToYuv by taking its lock, and gives the lock up at once; a later
// conversion may start as soon as this returns.
void PellvidEngine::WaitIdle() { std::lock_guard guard(conversionLock_); }

int PellvidEngine::Encode(const std::int32_t* planes, std::uint8_t* output, int* count) {
    if (planes == nullptr || output == nullptr || count == nullptr || *count <= 0) return 0;
    std::lock_guard guard(coderLock_);
    // The encoder may still hold a reference to the last picture's buffers; this gives the frame
    // its own copy then, so the writes below don't change them.
    if (!open_ || av_frame_make_writable(picture_) < 0) return 0;
    const std::int32_t* from = planes;
    for (int plane = 0; plane < 3; ++plane) {
        const int w = plane == 0 ? width_ : width_ / 2;
        const int h = plane == 0 ? height_ : height_ / 2;
        for (int row = 0; row < h; ++row) {
            std::uint8_t* to = picture_->data[plane] + static_cast<std::ptrdiff_t>(row) * picture_->linesize[plane];
            // The source samples lie packed, Y then Cb then Cr, while each target row starts at a
            // linesize step. Values outside a byte are clamped: -3 gives 0, 300 gives 255.
            for (int col = 0; col < w; ++col) to[col] = static_cast<std::uint8_t>(std::clamp(*from++, 0, 255));
        }
    }
    // With interval 5, pictures 0, 5 and 10 are intra. The counter moves on even when coding
    // fails, so timestamps keep rising.
    const bool key = counter_ % interval_ == 0;
    picture_->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_P;
    picture_->quality = FF_QP2LAMBDA * kQuantiser;
    picture_->pts = counter_;
    ++counter_;
    if (avcodec_send_frame(encoder_, picture_) < 0 || avcodec_receive_packet(encoder_, packet_) < 0) return 0;
    const int produced = packet_->size;
    // A picture larger than the capacity is cut, yet the call returns 1 and reports the full size;
    // the caller compares the two to notice.
    std::memcpy(output, packet_->data, static_cast<std::size_t>(std::min(produced, *count)));
    *count = produced;
    lastKey_ = (packet_->flags & AV_PKT_FLAG_KEY) != 0;
    av_packet_unref(packet_);
    return 1;
}

int PellvidEngine::Decode(const std::uint8_t* bits, int length, std::uint8_t* rgb, int* size) {
    if (bits == nullptr || length <= 0) return 0;
    // Only plain H.263 pictures of the five sizes: no extended types, no other codes.
    const auto header = readPictureHeader(bits, static_cast<std::size_t>(length));
    int width = 0, height = 0;
    if (!header || !sourceFormatSize(header->sourceFormat, &width, &height)) return 0;
    std::lock_guard guard(coderLock_);
    if (!open_) return 0;
    // The decoder may read a little past the end of its input, which the caller's buffer need not
    // allow for, hence the copy with zero padding.
    input_.assign(bits, bits + length);
    input_.resize(input_.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    packet_->data = input_.data();
    packet_->size = length;
    const int sent = avcodec_send_packet(decoder_, packet_);
    // The bytes belong to input_, and Encode uses this packet too, so it must not keep pointing at
    // them.
    packet_->data = nullptr;
    packet_->size = 0;
    if (sent < 0) return 0;
    // A picture that yields no frame gives nothing: never one decoded earlier.
    if (avcodec_receive_frame(decoder_, decoded_) < 0) return 0;
    // The size comes from the stream, not from Open: a coder opened for QCIF can return a CIF
    // picture.
    const int w = decoded_->width, h = decoded_->height;
    int result = 0;
    // The buffer is checked only after decoding, so a picture refused here has still become the
    // reference for the next inter picture. CIF needs 352 x 288 x 3 = 304128 bytes.
    if (decoded_->format == AV_PIX_FMT_YUV420P && w > 0 && h > 0 && w % 2 == 0 && h % 2 == 0 && rgb != nullptr &&
        size != nullptr && static_cast<std::int64_t>(*size) >= static_cast<std::int64_t>(w) * h * 3) {
        yuvToRgb(w, h, decoded_->data[0], decoded_->linesize[0], decoded_->data[1], decoded_->linesize[1],
                 decoded_->data[2], decoded_->linesize[2], rgb);
        *size = w * h * 3;
        result = 1;
    }
    av_frame_unref(decoded_);
    return result;
}

}  // namespace pellvid
