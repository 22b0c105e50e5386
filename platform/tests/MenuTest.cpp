// Popup menus: entries by position, submenus, separators and grayed entries; the driver's choice is
// posted to the owner as WM_COMMAND, and only for an entry that can be chosen.
#include <gtest/gtest.h>

#include "platform/menu.h"
#include "platform/window.h"

namespace {

using namespace platform;

LRESULT menuQuietProcedure(HWND, UINT, WPARAM, LPARAM) { return 0; }

class Menus : public ::testing::Test {
protected:
    // The message queue and the record of shown menus are shared state that can outlast a test.
    // Both are emptied once the window exists, so that commands() and takeShownMenus() report what
    // the test itself caused.
    void SetUp() override {
        registerWindowClass("menutest", menuQuietProcedure, loadCursor(SystemCursor::Arrow));
        owner = createWindow(0, "menutest", "m", 0, 0, 0, 10, 10, nullptr);
        discardPostedMessages();
        takeShownMenus();
    }
    void TearDown() override {
        // A failed ASSERT leaves a test early, with a driver still set that refers to a local of
        // its loop. Clearing it here keeps a later menu from calling it.
        setMenuDriver({});
        destroyWindow(owner);
    }
    // The WM_COMMAND ids posted to the owner.
    std::vector<WPARAM> commands() {
        std::vector<WPARAM> ids;
        MSG message;
        // PM_REMOVE empties the queue, dropping whatever is not a command for the owner, so each
        // call returns the ids posted since the one before.
        while (peekMessage(&message, nullptr, PM_REMOVE)) {
            if (message.message == WM_COMMAND && message.hwnd == owner) ids.push_back(message.wParam);
        }
        return ids;
    }
    HWND owner = nullptr;
};

TEST_F(Menus, EntriesGoInByPositionAndPastTheEndAppend) {
    HMENU menu = createPopupMenu();
    HMENU sub = createPopupMenu();
    ASSERT_TRUE(insertMenu(sub, 0, MF_BYPOSITION | MF_STRING, 7, "inner"));
    // Positions 5 and 9 lie past the end and append, while the later insert at 0 pushes "one"
    // down: the order becomes first, one, separator, more.
    ASSERT_TRUE(insertMenu(menu, 0, MF_BYPOSITION | MF_STRING, 1, "one"));
    ASSERT_TRUE(insertMenu(menu, 5, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr));
    ASSERT_TRUE(insertMenu(menu, 9, MF_BYPOSITION | MF_POPUP, reinterpret_cast<std::uintptr_t>(sub), "more"));
    ASSERT_TRUE(insertMenu(menu, 0, MF_BYPOSITION | MF_GRAYED | MF_DISABLED, 2, "first"));
    EXPECT_FALSE(insertMenu(reinterpret_cast<HMENU>(std::uintptr_t{99999}), 0, MF_STRING, 1, "x"));
    // A menu inside itself would have no end when shown or destroyed, so it is refused.
    EXPECT_FALSE(insertMenu(menu, 0, MF_POPUP, reinterpret_cast<std::uintptr_t>(menu), "self"));
    ASSERT_TRUE(trackPopupMenu(menu, 0, 5, 5, owner));
    EXPECT_EQ(takeShownMenus(), (std::vector<std::string>{"2:first(grayed)\n1:one\n-\n[more]\n  7:inner\n"}));
    EXPECT_TRUE(destroyMenu(menu));
    EXPECT_TRUE(menuEntries(sub).empty());  // destroyed with its menu
    EXPECT_FALSE(destroyMenu(sub));
}

TEST_F(Menus, TheDriversChoiceIsPostedWhenItCanBeChosen) {
    HMENU menu = createPopupMenu();
    HMENU sub = createPopupMenu();
    insertMenu(sub, 0, MF_BYPOSITION | MF_STRING, 7, "inner");
    insertMenu(menu, 0, MF_BYPOSITION | MF_STRING, 1, "one");
    insertMenu(menu, 1, MF_BYPOSITION | MF_GRAYED | MF_DISABLED, 2, "off");
    insertMenu(menu, 2, MF_BYPOSITION | MF_POPUP, reinterpret_cast<std::uintptr_t>(sub), "more");
    // 7 sits in the submenu and still reaches the owner; 2 is grayed, 0 means no choice and 42 is
    // no entry, so these post nothing.
    const std::pair<UINT, std::vector<WPARAM>> cases[] = {{1, {1}}, {7, {7}}, {2, {}}, {0, {}}, {42, {}}};
    for (const auto& [pick, posted] : cases) {
        SCOPED_TRACE(pick);
        int pickedAtX = -1;
        setMenuDriver([&pickedAtX, pick = pick](HMENU, int x, int) {
            pickedAtX = x;
            return pick;
        });
        ASSERT_TRUE(trackPopupMenu(menu, 0, 33, 44, owner));
        EXPECT_EQ(pickedAtX, 33);
        EXPECT_EQ(commands(), posted);
    }
    // Without a driver the menu closes with no choice.
    setMenuDriver({});
    // The result tells whether the menu could be shown, not whether something was chosen: it is
    // true here and false once the menu is destroyed.
    EXPECT_TRUE(trackPopupMenu(menu, 0, 0, 0, owner));
    EXPECT_TRUE(commands().empty());
    destroyMenu(menu);
    EXPECT_FALSE(trackPopupMenu(menu, 0, 0, 0, owner));
}

}  // namespace
