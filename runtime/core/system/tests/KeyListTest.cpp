#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "core/system/KeyList.h"

namespace {

int objects[64];

TEST(KeyArray, PushFindRemoveAndReuse) {
    KeyArray array;
    array.push(5, &objects[0], 0);
    array.push(7, &objects[1], 0);
    EXPECT_EQ(array.find(5), &objects[0]);
    EXPECT_EQ(array.find(9), nullptr);

    array.push(5, &objects[2], 1);  // replace
    EXPECT_EQ(array.find(5), &objects[2]);
    array.push(5, &objects[3], 0);  // without replace: a second entry, found after the first
    EXPECT_EQ(array.find(5), &objects[2]);
    array.remove(5);
    EXPECT_EQ(array.find(5), &objects[3]);

    array.push(11, &objects[4], 0);  // takes the freed entry
    int position = 0;
    std::vector<void*> seen;
    while (void* object = array.nextObj(&position)) {
        seen.push_back(object);
    }
    EXPECT_EQ(seen, (std::vector<void*>{&objects[4], &objects[1], &objects[3]}));
}

TEST(KeyArray, GrowsPastManyEntries) {
    KeyArray array;
    for (int key = 1; key <= 60; ++key) {
        array.push(key, &objects[key], 0);
    }
    for (int key = 1; key <= 60; ++key) {
        ASSERT_EQ(array.find(key), &objects[key]) << key;
    }
}

TEST(KeyList, BucketsAndSearchVisitEveryObjectOnce) {
    KeyList list(7);
    for (int key = 1; key <= 40; ++key) {
        list.AddObj(key, &objects[key], 0);
    }
    EXPECT_EQ(list.FindObj(22), &objects[22]);
    list.DelObj(22);
    EXPECT_EQ(list.FindObj(22), nullptr);
    list.AddObj(15, &objects[0], 1);
    EXPECT_EQ(list.FindObj(15), &objects[0]);

    std::multiset<void*> seen;
    list.StartSearch();
    while (void* object = list.nextObj()) {
        seen.insert(object);
    }
    EXPECT_EQ(seen.size(), 39u);
    for (int key = 1; key <= 40; ++key) {
        if (key == 22 || key == 15) {
            continue;
        }
        EXPECT_EQ(seen.count(&objects[key]), 1u) << key;
    }
    EXPECT_EQ(seen.count(&objects[0]), 1u);
    EXPECT_EQ(list.nextObj(), nullptr);
}

TEST(KeyList, AtLeastOneBucketAndClearedListAnswersNothing) {
    KeyList list(0);
    list.AddObj(3, &objects[3], 0);
    EXPECT_EQ(list.FindObj(3), &objects[3]);
    list.clear();
    EXPECT_EQ(list.FindObj(3), nullptr);
    list.StartSearch();
    EXPECT_EQ(list.nextObj(), nullptr);
}

TEST(MethodLib, PackedRecordBothWays) {
    unsigned char buffer[32] = {};
    std::uint8_t c = 0xAB;
    std::uint16_t w = 0x1234;
    std::int32_t d = -5;
    float f = 2.5f;
    char text[8] = "hi";
    // 'x' stands for nothing; the 's' ends the record, so the 'c' after it is not handled.
    EXPECT_EQ(MethodLib::paramToBuf(buffer, "cwxdfsc", &c, &w, &d, &f, text), 6);
    EXPECT_EQ(buffer[0], 0xAB);
    std::uint16_t wBack;
    std::memcpy(&wBack, buffer + 1, 2);
    EXPECT_EQ(wBack, 0x1234);
    EXPECT_STREQ(reinterpret_cast<char*>(buffer + 11), "hi");

    std::uint8_t c2 = 0;
    std::uint16_t w2 = 0;
    std::int32_t d2 = 0;
    float f2 = 0;
    char text2[8] = {};
    EXPECT_EQ(MethodLib::paramByBuf(buffer, "cwxdfs", &c2, &w2, &d2, &f2, text2), 6);
    EXPECT_EQ(c2, c);
    EXPECT_EQ(w2, w);
    EXPECT_EQ(d2, d);
    EXPECT_EQ(f2, f);
    EXPECT_STREQ(text2, "hi");

    std::int32_t only = 0;
    EXPECT_EQ(MethodLib::paramByBuf(buffer + 3, "dqq", &only), 3);  // no 's': the whole type text
    EXPECT_EQ(only, -5);
}

}  // namespace
