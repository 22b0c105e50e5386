// The tile layer's staggered grid, the computing pool's choice of client, and the answer to a
// computing request.
#include <gtest/gtest.h>

#include <cstring>

#include "core/items/Child.h"
#include "core/script/ClassLib.h"
#include "core/system/System.h"
#include "net/connect/Io.h"
#include "net/netclasses/Computing.h"
#include "platform/clock.h"

namespace {

class ManualTime : public ::testing::Test {
protected:
    void SetUp() override { platform::useManualClock(50'000); }
    void TearDown() override { platform::useRealClock(); }
};

TEST(Map25dLayerTest, ColumnsAreHalfATileApartAndOddOnesRaised) {
    static const bool registered = [] {
        System::addClass("item", new Item());
        return true;
    }();
    (void)registered;
    Item root;
    auto* library = new ClassLib();
    root.append(library);
    library->setIndex(7);
    auto* layer = new Map25dLayer();
    root.append(layer);
    layer->fun("initMap", "7,64,32", nullptr);
    layer->fun("addImgs", "0,1,item,item,item", nullptr);
    Child* tiles = layer->getChild();
    ASSERT_NE(tiles, nullptr);
    ASSERT_EQ(tiles->size(), 3);
    const int expected[3][2] = {{0, 32}, {32, 16}, {64, 32}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(tiles->elementAt(i)->getLeft(), expected[i][0]) << i;
        EXPECT_EQ(tiles->elementAt(i)->getTop(), expected[i][1]) << i;
    }
    // A negative odd column is raised as well (the remainder keeps the column's sign).
    layer->addImg("item", -1, 1);
    EXPECT_EQ(tiles->elementAt(3)->getLeft(), -32);
    EXPECT_EQ(tiles->elementAt(3)->getTop(), 48);
    layer->addImgs(0, 0, "");
    EXPECT_EQ(tiles->size(), 4);
    root.delAllChild();
    root.__tidy();
}

// A connection element whose ping a test sets, and that keeps what it sends.
class PingIo : public Io {
public:
    explicit PingIo(int ping) { ioData().lastPing = ping; }
    void send(const char* data, int length, IPADDRESS*) override { sent.emplace_back(data, static_cast<std::size_t>(length)); }
    std::vector<std::string> sent;
};

TEST_F(ManualTime, TheClientOfLeastCostIsChosen) {
    // The connections outlive the pools that hold them.
    PingIo fast(10);
    PingIo slow(20);
    PingIo far(100000);
    PingIo next(1);
    Computing pool;
    EXPECT_EQ(pool.getComputIo(), nullptr);
    pool.addClien(&fast);
    pool.addClien(&slow);
    ASSERT_NE(pool.getComputIo(), nullptr);
    EXPECT_EQ(pool.getComputIo()->io, &fast) << "cost 100 against 200";
    // A request 150 ms ago adds 150 to the first client's cost.
    const_cast<CLIENT_COMPUTING&>(pool.clients()[0]).time = 50'000 - 150;
    EXPECT_EQ(pool.getComputIo()->io, &slow);
    // Older than 2000 ms counts nothing.
    const_cast<CLIENT_COMPUTING&>(pool.clients()[0]).time = 50'000 - 2001;
    EXPECT_EQ(pool.getComputIo()->io, &fast);
    // A cost of 1000000 or more is never chosen.
    Computing lonely;
    lonely.addClien(&far);
    EXPECT_EQ(lonely.getComputIo(), nullptr);
    // A deleted connection leaves its entry free; the next client takes it.
    fast.del();
    pool.update();
    EXPECT_EQ(pool.clients()[0].io, nullptr);
    pool.addClien(&next);
    EXPECT_EQ(pool.clients()[0].io, &next);
    EXPECT_EQ(pool.clients().size(), 2u);
}

TEST(ClineComputingTest, AJiaAskIsAnsweredWithItsIdAndTwo) {
    PingIo wire(0);
    ClineComputing answerer;
    answerer.setIo(&wire);
    std::string ask(4, '\0');
    const std::int32_t id = 7;
    std::memcpy(ask.data(), &id, 4);
    ask += "JIA,xy";
    EXPECT_EQ(answerer.acceptComputingAsk(&wire, ask.data(), static_cast<int>(ask.size())), 1);
    ASSERT_EQ(wire.sent.size(), 1u);
    std::string expected = "R";
    const auto code = static_cast<std::uint32_t>(System::hascord("!COMPUTING"));
    expected.append(reinterpret_cast<const char*>(&code), 4);
    const std::int32_t two = 2;
    expected.append(reinterpret_cast<const char*>(&id), 4);
    expected.append(reinterpret_cast<const char*>(&two), 4);
    EXPECT_EQ(wire.sent[0], expected);
    // Other names, and asks too short to hold an id, answer nothing.
    std::string other = ask.substr(0, 4) + "ADD,1";
    EXPECT_EQ(answerer.acceptComputingAsk(&wire, other.data(), static_cast<int>(other.size())), 0);
    EXPECT_EQ(answerer.acceptComputingAsk(&wire, "JIA", 3), 0);
    EXPECT_EQ(wire.sent.size(), 1u);
    answerer.setIo(nullptr);
}

}  // namespace
