// Scroll-bar children made by class name, the alerts of unusable choices, and the alert of a first-show
// query, read back from the headless message-box log.
#include <gtest/gtest.h>

#include <string>

#include "core/items/Item.h"
#include "core/system/System.h"
#include "testsupport/FileContents.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/TemporaryFolder.h"

namespace {

// Stands in for the built-in bar classes: records the bar type it is told.
class BarProbe : public Item {
public:
    Item* clone() override { return new BarProbe(); }
    std::intptr_t fun(int code, const char* args, Item* caller) override {
        if (code == System::hascord("setscrollbartype")) {
            type = args ? args : "";
            told = caller;
            return 1;
        }
        return Item::fun(code, args, caller);
    }
    using Item::fun;
    std::string type;
    Item* told = nullptr;
};

class MessageBoxLog : public ::testing::Test {
protected:
    std::string logged() const { return testsupport::readFile(path_); }

    // A folder of the test's own: runs of this program side by side do not share the log.
    testsupport::TemporaryFolder folder_;
    const std::string path_ = folder_ / "alerts.txt";
    testsupport::ScopedSetting logSetting_{"QEL_MSGBOX_LOG", path_};
};

}  // namespace

TEST_F(MessageBoxLog, ScrollBarsAreChildrenOfTheNamedClass) {
    static const bool registered = System::addClass("TestBarY", new BarProbe()) && System::addClass("TestBarX", new BarProbe());
    ASSERT_TRUE(registered);
    Item box;
    box.setSize(100, 80);
    EXPECT_EQ(box.getScrollBar(2), nullptr);
    box.setScroll("TestBarX;TestBarY");
    auto* vertical = dynamic_cast<BarProbe*>(box.getScrollBar(2));
    auto* horizontal = dynamic_cast<BarProbe*>(box.getScrollBar(1));
    ASSERT_NE(vertical, nullptr);
    ASSERT_NE(horizontal, nullptr);
    EXPECT_NE(vertical, horizontal);
    EXPECT_EQ(vertical->type, "2");
    EXPECT_EQ(horizontal->type, "1");
    EXPECT_EQ(vertical->told, &box);
    EXPECT_EQ(vertical->getParent(), &box);
    // A shown bar takes its width from the client area.
    vertical->setSize(12, 80);
    EXPECT_EQ(box.getClientWidth(), 88);
    box.setScroll("no");
    EXPECT_EQ(box.getScrollBar(2), nullptr);
    EXPECT_TRUE(vertical->isDestroyed());
    EXPECT_EQ(logged(), "");
    box.delAllChild();
    box.__tidy();
}

TEST_F(MessageBoxLog, UnusableChoicesAlert) {
    Item box;
    box.setScroll("onlyone;");
    box.setVScroll("NoSuchBarClass");
    Event query(Event::EVENT_GETFIRSTSHOW);
    box.OnEvent(Event::EVENT_GETFIRSTSHOW, &query);
    const std::string text = logged();
    EXPECT_NE(text.find("setScroll's class need specify vertical and horizontal scroll"), std::string::npos) << text;
    EXPECT_NE(text.find("do not find specify scroll's class[NoSuchBarClass]"), std::string::npos) << text;
    EXPECT_NE(text.find("EVENT_GETFIRSTSHOW"), std::string::npos) << text;
    EXPECT_EQ(box.getScrollBar(2), nullptr);
}

TEST_F(MessageBoxLog, AFirstShowQueryAlertsAndTheProgramGoesOn) {
    Item item;
    Event event(Event::EVENT_GETFIRSTSHOW);
    EXPECT_FALSE(item.OnEvent(Event::EVENT_GETFIRSTSHOW, &event));
    EXPECT_TRUE(item.isVisible());
    EXPECT_NE(logged().find("EVENT_GETFIRSTSHOW"), std::string::npos) << logged();
}
