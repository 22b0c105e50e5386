// The popup menu element: what its children become, and which child a choice reaches.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/menu.h"
#include "qel2ex/Menu.h"

namespace {

// A child with a label: the menu reads a child's source text.
class Labelled : public Item {
public:
    explicit Labelled(const char* label) : label_(label ? label : "") , hasLabel_(label != nullptr) {}
    char* getSrc() override { return hasLabel_ ? label_.data() : nullptr; }

private:
    std::string label_;
    bool hasLabel_;
};

class RecordingMenu : public Qel2Ex_Menu {
public:
    int OnClickItem(Item* child) override {
        clicked = child;
        return 0;
    }
    Item* clicked = nullptr;
};

// Entries are enabled while their clipping is off (elements start with it on).
Item* add(Item& parent, const char* label) {
    Item* child = new Labelled(label);
    child->enableClip(false);
    parent.append(child);
    return child;
}

class WinMenu : public ::testing::Test {
protected:
    void SetUp() override {
        platform::takeShownMenus();
        menu.OnCreat();
    }
    void TearDown() override { platform::setMenuDriver({}); }
    RecordingMenu menu;
};

TEST_F(WinMenu, ChildrenBecomeEntriesSeparatorsAndSubmenus) {
    Item* open = add(menu, "Open");
    add(menu, "-");
    add(menu, "Hidden")->setVisible(false);
    Item* more = add(menu, "More");
    Item* inner = add(*more, "Inner");
    add(menu, "Off")->enableClip(true);
    add(menu, nullptr);

    UINT picked = 0;
    platform::setMenuDriver([&picked](HMENU shown, int, int) {
        // Picks the entry inside the submenu.
        for (const platform::MenuEntry& entry : platform::menuEntries(shown)) {
            if (entry.submenu != nullptr) picked = platform::menuEntries(entry.submenu).at(0).id;
        }
        return picked;
    });
    EXPECT_EQ(menu.fun("show", nullptr, nullptr), 1);
    EXPECT_FALSE(menu.isVisible());
    ASSERT_NE(menu.popup(), nullptr);
    const auto entries = platform::menuEntries(menu.popup());
    ASSERT_EQ(entries.size(), 5u);
    const std::string expected = std::to_string(entries[0].id) + ":Open\n-\n[More]\n  " + std::to_string(picked) +
                                 ":Inner\n" + std::to_string(entries[3].id) + ":Off(grayed)\n-\n";
    EXPECT_EQ(platform::takeShownMenus(), (std::vector<std::string>{expected}));
    // Every entry holds its child while the popup is open.
    EXPECT_TRUE(open->islock());
    EXPECT_TRUE(inner->islock());

    // The choice reaches its child; other ids and other messages do not.
    EXPECT_TRUE(menu.OnAcceptWndMsg(WM_COMMAND, picked, 0));
    EXPECT_EQ(menu.clicked, inner);
    menu.clicked = nullptr;
    EXPECT_FALSE(menu.OnAcceptWndMsg(WM_COMMAND, 9999, 0));
    EXPECT_FALSE(menu.OnAcceptWndMsg(WM_COMMAND + 1, picked, 0));
    EXPECT_EQ(menu.clicked, nullptr);

    // Deleting the menu lets the children go and closes the popup.
    EXPECT_TRUE(menu.OnDelete());
    EXPECT_FALSE(open->islock());
    EXPECT_EQ(menu.popup(), nullptr);
    EXPECT_FALSE(menu.OnAcceptWndMsg(WM_COMMAND, picked, 0));
}

TEST_F(WinMenu, WithoutChildrenNothingIsShown) {
    EXPECT_EQ(menu.fun("show", nullptr, nullptr), 1);
    EXPECT_FALSE(menu.isVisible());
    EXPECT_EQ(menu.popup(), nullptr);
    EXPECT_TRUE(platform::takeShownMenus().empty());
}

TEST_F(WinMenu, ShowingAgainReusesTheIds) {
    add(menu, "A");
    add(menu, "B");
    menu.setVisible(true);
    const auto first = platform::menuEntries(menu.popup());
    menu.setVisible(true);
    const auto second = platform::menuEntries(menu.popup());
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 2u);
    // The ids given back (in increasing order) are handed out again, the last one given back first;
    // earlier menus of the process may have left other free ids, so first's ids need not be 1 and 2.
    EXPECT_EQ(second[0].id, std::max(first[0].id, first[1].id));
    EXPECT_EQ(second[1].id, std::min(first[0].id, first[1].id));
    EXPECT_GE(std::min(first[0].id, first[1].id), 1u);
}

}  // namespace
