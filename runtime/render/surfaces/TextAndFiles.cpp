// Text drawing and writing surfaces to files belong to the glyph cache and the picture writers, which
// are built on top of these surfaces. Until they are in, these operations draw and write nothing and
// answer the result of "not done".
#include "render/surfaces/MemGraph.h"

void MemGraph::font(int, int, int, int, int, const char*, int, int, int) {}

void MemGraph::setFontGray(int, int, int, int, int, int, int) {}

int MemGraph::drawWord(const char*, int, int, int, int) { return drawEnabled_ ? -1 : -11; }

void MemGraph::drawString(const char*, int, int, int, int, int, int, int, int, int, bool, int, int, int) {}

void MemGraph::downsampleCoverage(const std::uint16_t*, int, std::uint16_t*, int, int, int, int, int) {}
