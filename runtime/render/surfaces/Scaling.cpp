// Nearest-pixel reductions and scaled copies of whole surfaces.
#include <cstdlib>
#include <cstring>
#include <limits>

#include "render/surfaces/MemGraph.h"

namespace {

template <typename Pixel>
void nearest(const Pixel* source, int sourceStride, Pixel* destination, int destinationStride, int outWidth,
             int outHeight, int percent) {
    for (int row = 0; row < outHeight; ++row) {
        const Pixel* from = source + static_cast<std::ptrdiff_t>(static_cast<long long>(row) * 100 / percent) * sourceStride;
        Pixel* to = destination + static_cast<std::ptrdiff_t>(row) * destinationStride;
        for (int column = 0; column < outWidth; ++column)
            to[column] = from[static_cast<long long>(column) * 100 / percent];
    }
}

}  // namespace

void MemGraph::shrink16(const std::uint16_t* source, int sourceStride, std::uint16_t* destination,
                        int destinationStride, int w, int h, int percent) {
    if (!drawEnabled_ || !source || !destination || percent < 1 || percent >= 100) return;
    nearest(source, sourceStride, destination, destinationStride, w * percent / 100, h * percent / 100, percent);
}

void MemGraph::shrink8(const std::uint8_t* source, int sourceStride, std::uint8_t* destination,
                       int destinationStride, int w, int h, int percent) {
    if (!drawEnabled_ || !source || !destination || percent < 1 || percent >= 100) return;
    nearest(source, sourceStride, destination, destinationStride, w * percent / 100, h * percent / 100, percent);
}

MemGraph* MemGraph::scaledCopy(int percent) {
    if (!pixels_ || percent < 1) return nullptr;
    const long long outWidth = static_cast<long long>(width_) * percent / 100;
    const long long outHeight = static_cast<long long>(height_) * percent / 100;
    if (outWidth < 1 || outHeight < 1 || outWidth * outHeight > std::numeric_limits<int>::max() / 2) return nullptr;
    const std::size_t count = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    // A packed picture is scaled from a plain copy of its runs.
    std::uint16_t* plain = pixels_;
    std::uint8_t* plainMap = alphaMap_;
    if (packed_ == 1) {
        plain = static_cast<std::uint16_t*>(std::malloc(count * 2u));
        plainMap = static_cast<std::uint8_t*>(std::malloc(count));
        if (!plain || !plainMap || !unpackTo(plain, plainMap)) {
            std::free(plain);
            std::free(plainMap);
            return nullptr;
        }
    }
    auto finish = [&](MemGraph* result) {
        if (plain != pixels_) {
            std::free(plain);
            std::free(plainMap);
        }
        return result;
    };
    auto* copy = new MemGraph();
    if (!copy->create(static_cast<int>(outWidth), static_cast<int>(outHeight))) {
        copy->release();
        return finish(nullptr);
    }
    copy->keyColor_ = keyColor_;
    copy->setName(name_);
    copy->bordered_ = bordered_;
    if (percent == 100) {
        std::memcpy(copy->pixels_, plain, count * 2u);
        if (plainMap && (packed_ == 1 || alphaMap_)) {
            if (!copy->ensureAlphaMap()) {
                copy->release();
                return finish(nullptr);
            }
            std::memcpy(copy->alphaMap_, plainMap, count);
        }
    } else {
        // Enlargements take the same nearest-pixel rule as reductions.
        nearest(plain, width_, copy->pixels_, copy->width_, copy->width_, copy->height_, percent);
    }
    return finish(copy);
}

void MemGraph::scaleSelf(int factor) {
    if (factor == 0 || frameKind_ == 2 || !pixels_) return;
    long long outWidth, outHeight;
    if (factor > 0) {
        outWidth = static_cast<long long>(width_) * factor;
        outHeight = static_cast<long long>(height_) * factor;
    } else {
        outWidth = width_ / -static_cast<long long>(factor);
        outHeight = height_ / -static_cast<long long>(factor);
    }
    // A size that cannot be made leaves the surface as it is.
    if (outWidth < 1 || outHeight < 1 || outWidth > 0xFFFF || outHeight > 0xFFFF ||
        outWidth * outHeight > std::numeric_limits<int>::max() / 2)
        return;
    const std::size_t count = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    const std::size_t outCount = static_cast<std::size_t>(outWidth) * static_cast<std::size_t>(outHeight);
    auto* plain = static_cast<std::uint16_t*>(std::malloc(count * 2u));
    auto* plainMap = static_cast<std::uint8_t*>(std::malloc(count));
    auto* scaled = static_cast<std::uint16_t*>(std::malloc(outCount * 2u));
    auto* scaledMap = static_cast<std::uint8_t*>(std::malloc(outCount));
    if (!plain || !plainMap || !scaled || !scaledMap || !unpackTo(plain, plainMap)) {
        std::free(plain);
        std::free(plainMap);
        std::free(scaled);
        std::free(scaledMap);
        return;
    }
    const int w = static_cast<int>(outWidth), h = static_cast<int>(outHeight);
    for (int row = 0; row < h; ++row) {
        const long long sourceRow = factor > 0 ? row / factor : static_cast<long long>(row) * -static_cast<long long>(factor);
        for (int column = 0; column < w; ++column) {
            const long long sourceColumn = factor > 0 ? column / factor : static_cast<long long>(column) * -static_cast<long long>(factor);
            const std::size_t from = static_cast<std::size_t>(sourceRow) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(sourceColumn);
            const std::size_t to = static_cast<std::size_t>(row) * static_cast<std::size_t>(w) + static_cast<std::size_t>(column);
            scaled[to] = plain[from];
            scaledMap[to] = plainMap[from];
        }
    }
    const bool hadMap = alphaMap_ != nullptr || packed_ == 1;
    const bool hadRuns = runs_ != nullptr;
    const bool wasPacked = packed_ == 1;
    std::free(plain);
    std::free(plainMap);
    std::free(pixels_);
    std::free(alphaMap_);
    freeRuns();
    packed_ = 0;
    pixels_ = scaled;
    alphaMap_ = hadMap ? scaledMap : nullptr;
    if (!hadMap) std::free(scaledMap);
    width_ = w;
    height_ = h;
    pitch_ = w * 2;
    bufferSize_ = pitch_ * h;
    clipX_ = clipY_ = clipW_ = clipH_ = 0;
    if (hadRuns) buildRuns(wasPacked ? 1 : 0);
}
