#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/system/ClassRegistry.h"
#include "core/system/System.h"
#include "core/system/SystemInternal.h"

namespace {

// An element stand-in that records its name, the prototype it was cloned from and its destruction.
class Probe : public ClassPrototype {
public:
    explicit Probe(std::vector<const Probe*>* destroyed) : destroyed_(destroyed) {}
    ~Probe() override { destroyed_->push_back(this); }
    std::string name;
    const Probe* clonedFrom = nullptr;
    std::vector<const Probe*>* destroyed_;
};

void nameProbe(ClassPrototype* prototype, const char* className) { static_cast<Probe*>(prototype)->name = className; }

ClassPrototype* cloneProbe(ClassPrototype* prototype) {
    auto* source = static_cast<Probe*>(prototype);
    auto* clone = new Probe(source->destroyed_);
    clone->clonedFrom = source;
    return clone;
}

class ClassRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        System::releaseSystemMem();
        setPrototypeOperations({nameProbe, cloneProbe});
        destroyed.clear();
    }
    void TearDown() override {
        System::releaseSystemMem();
        setPrototypeOperations({});
    }
    int timesDestroyed(const Probe* probe) const {
        return static_cast<int>(std::count(destroyed.begin(), destroyed.end(), probe));
    }
    std::vector<const Probe*> destroyed;
};

TEST_F(ClassRegistry, RefusesMissingNameOrPrototype) {
    Probe probe(&destroyed);
    EXPECT_FALSE(System::addClass(nullptr, &probe));
    EXPECT_FALSE(System::addClass("", &probe));
    EXPECT_FALSE(System::addClass("Thing", nullptr));
    EXPECT_TRUE(registeredClassNames().empty());
    EXPECT_EQ(System::getClassModl(""), nullptr);
    EXPECT_EQ(System::getClassModl(nullptr), nullptr);
    EXPECT_EQ(System::newClass(nullptr), nullptr);
}

TEST_F(ClassRegistry, LaterRegistrationReplacesAndKeepsTheFirstAliveUntilShutDown) {
    auto* first = new Probe(&destroyed);
    auto* second = new Probe(&destroyed);
    ASSERT_TRUE(System::addClass("Window", first));
    ASSERT_TRUE(System::addClass("window", second));
    EXPECT_EQ(System::getClassModl("WINDOW"), second);
    EXPECT_EQ(registeredClassNames(), std::vector<std::string>{"window"});
    EXPECT_EQ(first->name, "Window");
    EXPECT_EQ(second->name, "window");
    EXPECT_TRUE(destroyed.empty()) << "elements cloned from the first prototype still point to it";

    System::releaseSystemMem();
    EXPECT_EQ(timesDestroyed(first), 1);
    EXPECT_EQ(timesDestroyed(second), 1);
    EXPECT_EQ(System::getClassModl("window"), nullptr);
}

TEST_F(ClassRegistry, OneObjectUnderSeveralNamesIsDeletedOnce) {
    auto* shared = new Probe(&destroyed);
    auto* other = new Probe(&destroyed);
    ASSERT_TRUE(System::addClass("Button", shared));
    ASSERT_TRUE(System::addClass("button", shared));  // the same object again: nothing replaced
    ASSERT_TRUE(System::addClass("Knob", shared));
    ASSERT_TRUE(System::addClass("button", other));
    ASSERT_TRUE(System::addClass("Slider", shared));
    System::releaseSystemMem();
    EXPECT_EQ(timesDestroyed(shared), 1);
    EXPECT_EQ(timesDestroyed(other), 1);
    EXPECT_EQ(destroyed.size(), 2u);
}

TEST_F(ClassRegistry, NewClassClonesThePrototype) {
    auto* prototype = new Probe(&destroyed);
    ASSERT_TRUE(System::addClass("Picture", prototype));
    EXPECT_EQ(System::newClass("Nothing"), nullptr);

    auto* made = static_cast<Probe*>(static_cast<ClassPrototype*>(System::newClass("PICTURE")));
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made, prototype);
    EXPECT_EQ(made->clonedFrom, prototype);
    delete made;  // the caller owns it
    EXPECT_EQ(timesDestroyed(prototype), 0);
}

TEST_F(ClassRegistry, WithoutTheElementModelNothingIsCloned) {
    setPrototypeOperations({});
    auto* prototype = new Probe(&destroyed);
    ASSERT_TRUE(System::addClass("Picture", prototype));
    EXPECT_EQ(prototype->name, "");
    EXPECT_EQ(System::getClassModl("picture"), prototype);
    EXPECT_EQ(System::newClass("picture"), nullptr);
}

}  // namespace
