// The surface interface's virtual operations keep the order plug-ins are built against: the interface's
// 27 operations, then the base surface's own from getSubGraph to isWindow, the destructor, getDelay and
// the window surface's additions.
#include <gtest/gtest.h>

#include "render/surfaces/MemGraph.h"
#include "render/surfaces/WndGraph.h"
#include "testsupport/VirtualSlot.h"

namespace {

using testsupport::slotOf;

struct Slot {
    const char* name;
    std::size_t slot;
    std::size_t expected;
};

void expectSlots(const Slot* begin, const Slot* end) {
    for (const Slot* entry = begin; entry != end; ++entry) {
        EXPECT_EQ(entry->slot, entry->expected) << entry->name;
    }
}

TEST(SurfaceSlots, InterfaceOperationsComeFirstInTheirOrder) {
    const Slot table[] = {
        {"release", slotOf(&IGraph::release), 0},
        {"getParam", slotOf(&IGraph::getParam), 1},
        {"setClip", slotOf(&IGraph::setClip), 2},
        {"saveBmp", slotOf(&IGraph::saveBmp), 3},
        {"setOffset", slotOf(&IGraph::setOffset), 4},
        {"effect", slotOf(&IGraph::effect), 5},
        {"blueBorder", slotOf(&IGraph::blueBorder), 6},
        {"getFramesCount", slotOf(&IGraph::getFramesCount), 7},
        {"font", slotOf(&IGraph::font), 8},
        {"setFontGray", slotOf(&IGraph::setFontGray), 9},
        {"line", slotOf(&IGraph::line), 10},
        {"box", slotOf(&IGraph::box), 11},
        {"setKeyColor", slotOf(&IGraph::setKeyColor), 12},
        {"setKeyColor565", slotOf(&IGraph::setKeyColor565), 13},
        {"create", slotOf(&IGraph::create), 14},
        {"getFrame", slotOf(&IGraph::getFrame), 15},
        {"drawTo", slotOf(&IGraph::drawTo), 16},
        {"drawTo2", slotOf(&IGraph::drawTo2), 17},
        {"fillRect", slotOf(&IGraph::fillRect), 18},
        {"clipRect", slotOf(&IGraph::clipRect), 19},
        {"flipToScreen", slotOf(&IGraph::flipToScreen), 20},
        {"reserved21", slotOf(&IGraph::reserved21), 21},
        {"drawWord", slotOf(&IGraph::drawWord), 22},
        {"drawString", slotOf(&IGraph::drawString), 23},
        {"setRgnWindow", slotOf(&IGraph::setRgnWindow), 24},
        {"GetDC", slotOf(&IGraph::GetDC), 25},
        {"SaveJPEG", slotOf(&IGraph::SaveJPEG), 26},
    };
    expectSlots(std::begin(table), std::end(table));
}

TEST(SurfaceSlots, BaseSurfaceOperationsFollowWithTheDestructorBeforeGetDelay) {
    // The destructor takes two slots (complete and deleting) between isWindow and getDelay.
    const Slot table[] = {
        {"getSubGraph", slotOf(&MemGraph::getSubGraph), 27},
        {"reserved28", slotOf(&MemGraph::reserved28), 28},
        {"getPixel", slotOf(&MemGraph::getPixel), 29},
        {"copyPixels", slotOf(&MemGraph::copyPixels), 30},
        {"writeBmp", slotOf(&MemGraph::writeBmp), 31},
        {"onCreated", slotOf(&MemGraph::onCreated), 32},
        {"onReset", slotOf(&MemGraph::onReset), 33},
        {"reserved34", slotOf(&MemGraph::reserved34), 34},
        {"reset", slotOf(&MemGraph::reset), 35},
        {"reserved36", slotOf(&MemGraph::reserved36), 36},
        {"scaledCopy", slotOf(&MemGraph::scaledCopy), 37},
        {"setMaskFrom", slotOf(&MemGraph::setMaskFrom), 38},
        {"getNearColor", slotOf(&MemGraph::getNearColor), 39},
        {"unlock", slotOf(&MemGraph::unlock), 40},
        {"lock", slotOf(&MemGraph::lock), 41},
        {"setName", slotOf(&MemGraph::setName), 42},
        {"getPixels32", slotOf(&MemGraph::getPixels32), 43},
        {"getLowBytes", slotOf(&MemGraph::getLowBytes), 44},
        {"getSize", slotOf(&MemGraph::getSize), 45},
        {"blit", slotOf(&MemGraph::blit), 46},
        {"drawToChecked", slotOf(&MemGraph::drawToChecked), 47},
        {"drawAdjusted", slotOf(&MemGraph::drawAdjusted), 48},
        {"blitRows", slotOf(&MemGraph::blitRows), 49},
        {"shrink16", slotOf(&MemGraph::shrink16), 50},
        {"scaleSelf", slotOf(&MemGraph::scaleSelf), 51},
        {"downsampleCoverage", slotOf(&MemGraph::downsampleCoverage), 52},
        {"shrink8", slotOf(&MemGraph::shrink8), 53},
        {"getBufferSize", slotOf(&MemGraph::getBufferSize), 54},
        {"onPixelsSet", slotOf(&MemGraph::onPixelsSet), 55},
        {"clipBlit", slotOf(&MemGraph::clipBlit), 56},
        {"freePixels", slotOf(&MemGraph::freePixels), 57},
        {"alphaFill", slotOf(&MemGraph::alphaFill), 58},
        {"findDifferent", slotOf(&MemGraph::findDifferent), 59},
        {"isWindow", slotOf(&MemGraph::isWindow), 60},
        {"getDelay", slotOf(&MemGraph::getDelay), 63},
        {"WndGraph::noop63", slotOf(&WndGraph::noop63), 64},
    };
    expectSlots(std::begin(table), std::end(table));
}

TEST(SurfaceSlots, OverridesKeepTheSlotsOfTheOperationsTheyReplace) {
    const Slot table[] = {
        {"WndGraph::create", slotOf(&WndGraph::create), 14},
        {"WndGraph::flipToScreen", slotOf(&WndGraph::flipToScreen), 20},
        {"WndGraph::GetDC", slotOf(&WndGraph::GetDC), 25},
        {"WndGraph::isWindow", slotOf(&WndGraph::isWindow), 60},
    };
    expectSlots(std::begin(table), std::end(table));
}

}  // namespace
