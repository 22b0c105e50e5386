#pragma once
// The tree layer of the element chain: parent and children, the name and the search by name, the update
// switch, groups, server mode and the clone source. Virtual operations 1 to 20 of the chain's table are
// declared here, in the contracted order.
#include <cstdint>
#include <string>

#include "core/items/ItemBase.h"
#include "core/items/ItemTypes.h"

class QEL2_API ItemSystem : public ItemBase {
public:
    // Update states.
    static constexpr unsigned char UPDATE_ALWAYS = 2;
    static constexpr unsigned char UPDATE_NEVER = 3;
    static constexpr unsigned char UPDATE_WHEN_VISIBLE = 4;

    ItemSystem();
    // Copies the element's values (name, states, window, clone source). A copy starts outside the tree:
    // the child list and the parent belong to the original only.
    ItemSystem(const ItemSystem& other);
    ItemSystem& operator=(const ItemSystem& other);
    ~ItemSystem() override;

    // --- Virtual operations, in table order ---
    virtual int ISTHISCLASS(int code);
    virtual bool appendString(const char* text, int mode);
    virtual void OnAppend(Item* child);
    virtual void OnSetParent();
    virtual void OnRemove(Item* child);
    virtual void OnCreat();
    virtual void update();
    virtual void enableUpdate(char mode);
    virtual unsigned char getEnableUpdate();
    virtual void OnCreated();
    virtual Item* getThisClassInTop(int classCode);
    virtual Window* getWindow();
    virtual Item* getGroup();
    virtual void setSrc(const char* src);
    virtual char* getSrc();
    virtual int getCode();
    virtual std::intptr_t fun(int code, const char* args, Item* caller);
    virtual bool OnEvent(int type, Event* event);
    virtual bool __tidy();
    virtual int __getClassLength();

    // --- Names ---
    // Null when unnamed.
    const char* getName() const { return hasName_ ? name_.c_str() : nullptr; }
    int getNameId() const { return nameId_; }
    void setName(const char* name);

    // --- Tree ---
    Child* getChild() const { return child_; }
    Item* getParent() const { return parent_; }
    Item* find(const char* name, bool deep);
    Item* __find(const char* name, int nameCode, bool deep);
    // The deepest nesting of the tree: an element has at most DEPTH_LIMIT - 1 ancestors, so every walk
    // over a branch (painting, events, tidying, freeing) stays well inside the stack.
    static constexpr int DEPTH_LIMIT = 500;
    // Refused with a message when parent is this element or one of its descendants (the tree would
    // become a cycle), or when the branch would nest deeper than DEPTH_LIMIT.
    void setParent(Item* parent, Item* before = nullptr);
    // The number of ancestors.
    int depthInTree() const;
    // True, with a message naming className, when no new child may be made under this element: it is
    // deleted (nothing would ever free the child) or it sits at the depth limit.
    bool refuseNewChild(const char* className);
    void append(Item* items, Item* before = nullptr, int count = 1);
    bool remove(Item* child);
    // -2 without a child list, -1 when not found.
    int indexOf(Item* child) const;
    Item* operator[](int index);
    Item* operator[](const char* name);
    ItemSystem& operator+(Item& item);
    ItemSystem& operator-(Item& item);

    // --- Update ---
    std::uint32_t getUpdateCount() const { return updateCount_; }
    bool isEnableUpdate();
    // Runs update when the state and visibility allow and the element is not deleted.
    void __updateChk();
    // Counts a pass for classes whose update replaces Item::update.
    void __updateSystem();

    // --- Groups, markers, sources ---
    bool isGroup() const { return (groupFlag_ & 0xFF) != 0; }
    void setGroup(bool group) { groupFlag_ = group ? 1 : 0; }
    int getObjectType() const { return objectType_; }
    void setObjectType(int type) { objectType_ = type; }
    void enableChild(int value) { enableChildValue_ = value; }
    int isEnableChild() const { return enableChildValue_; }
    void replaceSrc(const char* from, const char* to);

    // The prototype this element was cloned from (set by the class registry).
    Item* getCloneSource() const { return cloneSource_; }
    void setCloneSource(Item* prototype) { cloneSource_ = prototype; }
    void setWindowField(Window* window) { window_ = window; }
    Window* getWindowField() const { return window_; }

    static bool ISSERVER();
    static void SETSERVER();

    // Live objects of the chain.
    static int OBJECTCOUNT;
    // Update passes of all elements in the current frame (the screen resets it).
    static int ACTIVEOBJECTCOUNT;
    static std::uint8_t M_ISSERVER;

protected:
    Item* self() { return reinterpret_cast<Item*>(this); }
    const Item* self() const { return reinterpret_cast<const Item*>(this); }
    void addUpdateCount() { ++updateCount_; }

private:
    friend class Child;

    std::uint32_t groupFlag_ = 0;
    int enableChildValue_ = 0;
    unsigned char updateState_ = UPDATE_ALWAYS;
    int objectType_ = 0;
    std::uint32_t updateCount_ = 0;
    std::string name_;
    bool hasName_ = false;
    int nameId_ = 0;
    Child* child_ = nullptr;
    Item* parent_ = nullptr;
    Window* window_ = nullptr;
    Item* cloneSource_ = nullptr;
};

// Runtime pieces the element layer reaches without depending on the layers above it; the screen and the
// text layer fill them in when they start.
struct QEL2_API ItemRuntime {
    // The screen element (Screen::screen): the window of every element outside a window.
    static Window* screen;
    // Queues a script function to run on a thread of the screen ("threadfun"); null until set.
    static bool (*addThreadFun)(Item* element, const char* function, const char* args);
    // Adds text-run children for a text (mode 0 markup text, 100 plain text); null until set.
    static bool (*newString)(const char* text, Item* parent, int mode, int flags);
    // Defines a name of the script's define table ("ISSERVER"); null until set.
    static void (*define)(const char* name, const char* value);
};
