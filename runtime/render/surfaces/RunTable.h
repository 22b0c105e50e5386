#pragma once
// The transparent-run encoding of sparse pictures: each row is described by the runs of drawable
// pixels between key-coloured stretches, so blits skip key pixels at no cost.
#include <cstdint>
#include <vector>

struct SurfaceRun {
    std::uint16_t start = 0;  // first column
    std::uint16_t end = 0;    // column after the last
    std::uint32_t offset = 0; // byte offset of the run's pixels in the pixel buffer
    std::uint8_t hasAlpha = 0; // 1 when the run carries transparency values

    int length() const { return end - start; }
};

struct RunTable {
    std::vector<std::uint32_t> rowFirst;  // index of each row's first run, one more entry at the end
    std::vector<std::uint16_t> rowCount;  // number of runs of each row
    std::vector<SurfaceRun> runs;
};
