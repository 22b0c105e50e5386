// Sparse pictures: the run table and the blit through it, the 32-bit import and brightness masks.
#include "render/surfaces/RunTable.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "render/surfaces/BlitRows.h"
#include "render/surfaces/MemGraph.h"
#include "render/surfaces/Rgb565.h"

namespace {

enum class PixelKind { Key, Opaque, Transparent };

// Fewer boundaries than this make a table that saves nothing over the keyed blit.
constexpr int kMinimumRunBoundaries = 4;

}  // namespace

void MemGraph::buildRuns(int runMode) {
    if (!pixels_ || packed_ != 0 || keyColor_ < 0) return;
    applyPendingBorder();
    freeRuns();
    auto kindAt = [&](std::size_t index) {
        if (pixels_[index] == keyColor_) return PixelKind::Key;
        if (alphaMap_ && alphaMap_[index] > 0) return PixelKind::Transparent;
        return PixelKind::Opaque;
    };
    auto table = std::make_unique<RunTable>();
    table->rowFirst.resize(static_cast<std::size_t>(height_) + 1);
    table->rowCount.resize(static_cast<std::size_t>(height_));
    int boundaries = 0;
    for (int row = 0; row < height_; ++row) {
        table->rowFirst[static_cast<std::size_t>(row)] = static_cast<std::uint32_t>(table->runs.size());
        const std::size_t rowStart = static_cast<std::size_t>(row) * static_cast<std::size_t>(width_);
        int start = 0;
        while (start < width_) {
            const PixelKind kind = kindAt(rowStart + static_cast<std::size_t>(start));
            int end = start + 1;
            while (end < width_ && kindAt(rowStart + static_cast<std::size_t>(end)) == kind) ++end;
            ++boundaries;
            if (kind != PixelKind::Key) {
                SurfaceRun run;
                run.start = static_cast<std::uint16_t>(start);
                run.end = static_cast<std::uint16_t>(end);
                run.offset = static_cast<std::uint32_t>((rowStart + static_cast<std::size_t>(start)) * 2u);
                run.hasAlpha = kind == PixelKind::Transparent ? 1 : 0;
                table->runs.push_back(run);
            }
            start = end;
        }
        table->rowCount[static_cast<std::size_t>(row)] = static_cast<std::uint16_t>(
            table->runs.size() - table->rowFirst[static_cast<std::size_t>(row)]);
    }
    table->rowFirst[static_cast<std::size_t>(height_)] = static_cast<std::uint32_t>(table->runs.size());
    // A picture with hardly any runs stays a plain keyed picture; its key colour is kept.
    if (boundaries < kMinimumRunBoundaries || width_ > 0xFFFF) return;

    if (runMode == 1) {
        std::size_t bytes = 0;
        // Transparency bytes are padded to an even length so that every run's pixels stay aligned.
        auto runBytes = [](const SurfaceRun& run) {
            const std::size_t length = static_cast<std::size_t>(run.length());
            return run.hasAlpha ? length * 2u + ((length + 1u) & ~std::size_t{1}) : length * 2u;
        };
        for (const SurfaceRun& run : table->runs) bytes += runBytes(run);
        auto* packed = static_cast<std::uint8_t*>(std::malloc(std::max<std::size_t>(bytes, 2)));
        if (!packed) return;
        std::size_t at = 0;
        for (SurfaceRun& run : table->runs) {
            const std::size_t index = run.offset / 2u;
            std::memcpy(packed + at, pixels_ + index, static_cast<std::size_t>(run.length()) * 2u);
            run.offset = static_cast<std::uint32_t>(at);
            if (run.hasAlpha) {
                std::memcpy(packed + at + static_cast<std::size_t>(run.length()) * 2u, alphaMap_ + index,
                            static_cast<std::size_t>(run.length()));
            }
            at += runBytes(run);
        }
        std::free(pixels_);
        std::free(alphaMap_);
        alphaMap_ = nullptr;
        pixels_ = reinterpret_cast<std::uint16_t*>(packed);
        bufferSize_ = static_cast<int>(bytes);
        packed_ = 1;
    }
    runs_ = table.release();
}

int MemGraph::blitRows(int, int x, int y, IGraph* destination, int* sourceRect, int, int alpha,
                       BITADJUST*) {
    auto* target = dynamic_cast<MemGraph*>(destination);
    if (!target) return -3;
    if (!target->drawEnabled()) return -11;
    if (alpha > 98) return 0;
    if (!pixels_ || !runs_) return -7;
    int w = 0, h = 0, sourceX = 0, sourceY = 0;
    const int clipped = clipBlit(&x, &y, destination, sourceRect, &w, &h, &sourceX, &sourceY);
    if (clipped < 0) return clipped;
    if (!target->pixels()) return -3;
    if (target == this) return -1;

    blitrows::RowParameters plain;
    if (alpha == 0) {
        plain.mode = blitrows::Mode::Opaque;
    } else if (alpha > 0) {
        plain.mode = blitrows::Mode::Blend;
        plain.share = rgb565::shareOfPercent(alpha);
    } else if (alpha >= -100) {
        plain.mode = blitrows::Mode::Additive;
        plain.share = 64 + rgb565::shareOfPercent(alpha);
        plain.key = static_cast<std::uint16_t>(effectiveKey());
    } else {
        return 0;
    }
    blitrows::RowParameters carried = plain;
    if (alpha >= 0) {
        carried.mode = blitrows::Mode::AlphaMap;
        carried.share = alpha > 0 ? rgb565::shareOfPercent(alpha) : 0;
        // No pixel of a run is the key; the comparison must never drop one.
        carried.key = 0;
    }
    const bool keepValues = alpha == 0 && target->alphaMap() != nullptr;
    const int targetWidth = target->width();
    const int lastColumn = sourceX + w;
    for (int row = 0; row < h; ++row) {
        const int sourceRow = sourceY + row;
        const std::uint32_t first = runs_->rowFirst[static_cast<std::size_t>(sourceRow)];
        const std::uint32_t count = runs_->rowCount[static_cast<std::size_t>(sourceRow)];
        const SurfaceRun* begin = runs_->runs.data() + first;
        const SurfaceRun* end = begin + count;
        // Skip the runs that end before the first column.
        const SurfaceRun* run = std::upper_bound(begin, end, sourceX, [](int column, const SurfaceRun& r) {
            return column < r.end;
        });
        const std::ptrdiff_t targetRow = static_cast<std::ptrdiff_t>(y + row) * targetWidth;
        for (; run != end && run->start < lastColumn; ++run) {
            const int from = std::max<int>(run->start, sourceX);
            const int to = std::min<int>(run->end, lastColumn);
            if (to <= from) continue;
            const int skip = from - run->start;
            const std::uint16_t* runPixels;
            const std::uint8_t* runValues = nullptr;
            if (packed_ == 1) {
                const auto* base = reinterpret_cast<const std::uint8_t*>(pixels_) + run->offset;
                runPixels = reinterpret_cast<const std::uint16_t*>(base) + skip;
                if (run->hasAlpha) runValues = base + 2 * run->length() + skip;
            } else {
                const std::size_t index = run->offset / 2u + static_cast<std::size_t>(skip);
                runPixels = pixels_ + index;
                if (run->hasAlpha && alphaMap_) runValues = alphaMap_ + index;
            }
            std::uint16_t* out = target->pixels() + targetRow + x + (from - sourceX);
            if (run->hasAlpha && runValues && alpha >= 0) {
                if (keepValues) {
                    std::memcpy(out, runPixels, static_cast<std::size_t>(to - from) * 2u);
                    std::memcpy(target->alphaMap() + targetRow + x + (from - sourceX), runValues,
                                static_cast<std::size_t>(to - from));
                } else {
                    blitrows::applyRow(carried, out, runPixels, runValues, to - from);
                }
            } else {
                blitrows::applyRow(plain, out, runPixels, nullptr, to - from);
            }
        }
    }
    return 0;
}

bool MemGraph::setPixels32(const std::uint8_t* source, int width, int height, int rowLength, int key,
                           bool hasAlpha, int runMode, int byteOrder) {
    if (!source || rowLength < width || !create(width, height)) return false;
    if (hasAlpha) {
        if (!ensureAlphaMap()) {
            freePixels();
            return false;
        }
    }
    keyColor_ = key;
    // Invisible pixels become the key; without a key of its own the picture takes magenta, so that
    // they never show.
    const std::uint16_t keyPixel = static_cast<std::uint16_t>(key >= 0 ? key : rgb565::kDefaultKey);
    bool keyUsed = false;
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* in = source + static_cast<std::size_t>(row) * static_cast<std::size_t>(rowLength) * 4u;
        for (int column = 0; column < width; ++column, in += 4) {
            std::uint8_t a, b, g, r;
            if (byteOrder == 0) {
                a = in[0];
                b = in[1];
                g = in[2];
                r = in[3];
            } else {
                b = in[0];
                g = in[1];
                r = in[2];
                a = in[3];
            }
            const std::size_t index = static_cast<std::size_t>(row) * static_cast<std::size_t>(width) + static_cast<std::size_t>(column);
            pixels_[index] = rgb565::fromColorRef(RGB(r, g, b));
            if (!hasAlpha || a > 250) continue;
            if (a < 10) {
                pixels_[index] = keyPixel;
                keyUsed = true;
            } else {
                alphaMap_[index] = static_cast<std::uint8_t>((256 - a) >> 2);
            }
        }
    }
    if (keyUsed && keyColor_ < 0) keyColor_ = keyPixel;
    if (runMode >= 0) buildRuns(runMode);
    return true;
}

int MemGraph::setMaskFrom(IGraph* maskSurface) {
    auto* mask = dynamic_cast<MemGraph*>(maskSurface);
    if (!pixels_ || packed_ == 1 || !mask) return -1;
    std::free(alphaMap_);
    alphaMap_ = nullptr;
    if (!ensureAlphaMap()) return -1;
    keyColor_ = rgb565::kDefaultKey;
    const int columns = std::min(width_, mask->width());
    const int rows = std::min(height_, mask->height());
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            int r = 0, g = 0, b = 0;
            const std::size_t index = static_cast<std::size_t>(row) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(column);
            const int value = mask->getPixel(0, column, row, &r, &g, &b, 0, nullptr);
            const int sum = r + g + b;
            if (value < 0 || sum < 6) {
                pixels_[index] = rgb565::kDefaultKey;
            } else {
                alphaMap_[index] = static_cast<std::uint8_t>(64 - ((sum * 64 / 31) / 3));
            }
        }
    }
    return 0;
}
