#pragma once
// An element tree painted headless into a surface and compared, pixel for pixel in RGB565, with a
// reviewed picture <name>.png. A mismatch (or a missing picture) writes the actual picture beside the
// expected one as <name>.actual.png, to be looked at and, once right, renamed over it. For test
// programs that link the runtime.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/items/Item.h"
#include "render/graphics/Graphics.h"
#include "render/surfaces/MemGraph.h"
#include "testsupport/PngFile.h"

namespace testsupport {

// The reviewed pictures: golden/ in the data folder CTest names, or in data/ beside the test's source
// (pass __FILE__) for a test program started by hand.
inline std::string goldenFolder(const char* testSource) {
    const char* data = std::getenv("QEL_TEST_DATA");
    const std::string folder = data ? data : (std::filesystem::path(testSource).parent_path() / "data").string();
    return folder + "/golden";
}

// Paints the tree into a fresh surface of the size given, cleared to black, and gives its pixels.
inline pngfile::Picture paintedPicture(Item& root, int width, int height) {
    Graphics graphics(0, width, height);
    graphics.clip(0, 0, width, height);
    graphics.fillRect(0, 0, width, height, 0, 0);
    root.paint(&graphics);
    pngfile::Picture picture;
    auto* surface = dynamic_cast<MemGraph*>(graphics.getGrapics());
    if (surface == nullptr) {
        ADD_FAILURE() << "the paint surface is not a memory surface";
        return picture;
    }
    picture.width = width;
    picture.height = height;
    picture.pixels.assign(surface->pixels(), surface->pixels() + static_cast<std::size_t>(width) * height);
    return picture;
}

// Fails the test unless the picture is the same as <folder>/<name>.png; the actual picture is then
// written as <folder>/<name>.actual.png. A match removes an earlier .actual.png.
inline void expectSameAsGolden(const pngfile::Picture& actual, const std::string& folder, const std::string& name) {
    const std::string expectedPath = folder + "/" + name + ".png";
    const std::string actualPath = folder + "/" + name + ".actual.png";
    pngfile::Picture expected;
    const std::string error = pngfile::read(expectedPath, expected);
    const bool same = error.empty() && expected.width == actual.width && expected.height == actual.height &&
                      expected.pixels == actual.pixels;
    if (same) {
        std::filesystem::remove(actualPath);
        return;
    }
    pngfile::write(actualPath, actual);
    int differing = 0;
    if (error.empty() && expected.pixels.size() == actual.pixels.size()) {
        for (std::size_t i = 0; i < actual.pixels.size(); ++i) differing += expected.pixels[i] != actual.pixels[i];
    }
    ADD_FAILURE() << name << ": " << (error.empty() ? std::to_string(differing) + " pixels differ" : error)
                  << "; the actual picture is in " << actualPath;
}

// Paints the tree at the size given and compares the result with the reviewed picture <name>.png.
inline void expectPaintMatchesGolden(Item& root, int width, int height, const std::string& folder,
                                     const std::string& name) {
    expectSameAsGolden(paintedPicture(root, width, height), folder, name);
}

}  // namespace testsupport
