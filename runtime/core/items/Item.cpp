#include "core/items/Item.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/items/Child.h"
#include "core/system/ClassRegistry.h"
#include "core/system/String.h"
#include "core/system/System.h"
#include "core/system/SystemInternal.h"

namespace {

bool liveListEnabled = false;

std::vector<Item*>& liveList() {
    static std::vector<Item*> items;
    return items;
}

// The class registry names and clones prototypes through the element model.
struct PrototypeRegistration {
    PrototypeRegistration() {
        PrototypeOperations operations;
        operations.setName = [](ClassPrototype* prototype, const char* className) {
            static_cast<Item*>(prototype)->setName(className);
        };
        operations.cloneFrom = [](ClassPrototype* prototype) -> ClassPrototype* {
            Item* source = static_cast<Item*>(prototype);
            Item* copy = source->clone();
            if (copy) {
                // Through the element's own fun, so classes that replace it see the call.
                copy->fun("___SETCLONEBY", reinterpret_cast<const char*>(prototype), nullptr);
            }
            return copy;
        };
        setPrototypeOperations(operations);
    }
} prototypeRegistration;

}  // namespace

Item::Item() {
    if (liveListEnabled) {
        liveList().push_back(this);
    }
}

Item::Item(const Item& other) : ItemIo(other) {
    if (liveListEnabled) {
        liveList().push_back(this);
    }
}

Item& Item::operator=(const Item& other) {
    ItemIo::operator=(other);
    return *this;
}

Item::~Item() {
    std::vector<Item*>& items = liveList();
    auto found = std::find(items.begin(), items.end(), this);
    if (found != items.end()) {
        items.erase(found);
    }
    del();
    // The children that nothing holds any more go with the element; without this every element
    // destroyed outside a tidy pass (the screen at shut-down, a prototype, a test's root) would leak its
    // subtree. Children still held (locked, running a thread) are left alone.
    if (Child* child = getChild()) {
        child->tidy();
    }
}

void Item::operator delete(Item* item, std::destroying_delete_t) {
    // The complete object's address, taken while its dynamic type is still known.
    void* whole = dynamic_cast<void*>(item);
    if (item->hasRunningThread()) {
        // Deleting the element is how its threads learn that it goes (they watch for it, or its del
        // tells them), then they get a bounded time to end.
        item->del();
        if (!item->finishThreads()) {
            // Its thread still runs: freeing the element under it would be worse than keeping it.
            return;
        }
    }
    item->~Item();
    ::operator delete(whole);
}

int Item::ISTHISCLASS(int code) {
    static const int itemCode = System::hascord("Item");
    return code == itemCode ? 1 : 0;
}

void Item::update() {
    const std::int64_t deleteTime = getDelTime();
    if (deleteTime > 0 && currentTimeMillis(false) > deleteTime) {
        del();
        return;
    }
    const std::uint32_t passCount = getUpdateCount();
    if (!ItemSystem::M_ISSERVER || passCount % 100 == 0) {
        __update2D();
        __updateEvent();
    }
    if (passCount > 0) {
        updateIo(passCount);
        if (isDestroyed()) {
            return;
        }
        OnUpdate(passCount);
        if (Child* child = getChild()) {
            child->update();
        }
    } else {
        updateIo(passCount);
        OnCreated();
        if (isDestroyed()) {
            return;
        }
        scriptprc("OnCreated");
        OnUpdate(0);
        if (Child* child = getChild()) {
            child->update();
        }
        repaint();
    }
    addUpdateCount();
    ++ItemSystem::ACTIVEOBJECTCOUNT;
}

bool Item::OnEvent(int type, Event* event) {
    if (!event) {
        return false;
    }
    if (type == Event::EVENT_SCRIPTCALLSUB) {
        const char* text = reinterpret_cast<const char*>(event->wParam);
        if (text) {
            if (std::strchr(text, '(')) {
                zml(text);
            } else {
                scriptprc(text);
            }
        }
        return false;
    }
    if (type == Event::EVENT_OUTOTHERSHAR) {
        // A newcomer to the group gets the share of every shared member that is not the group itself.
        if (__isShare() && !isGroup() && event->element1) {
            String share;
            if (getNewShare(share)) {
                event->element1->send(share.c_str(), share.length() + 1, nullptr);
            }
        }
        return false;
    }
    if (type == Event::EVENT_SENDUSECLIP) {
        const RECT* clip = event->clipRectangle;
        const int left = getLeft();
        const int top = getTop();
        if (clip && left >= clip->left && left < clip->right && top >= clip->top && top < clip->bottom) {
            send(reinterpret_cast<const char*>(event->wParam), static_cast<int>(event->lParam), nullptr);
        }
        return false;
    }
    if (type == Event::EVENT_SAVEXML) {
        if (isGetZml()) {
            __OnGetHtmlEvent(event);
        }
        return false;
    }
    return ItemSystem::OnEvent(type, event) || ItemEvent::OnEvent(type, event) || Item2D::OnEvent(type, event);
}

std::intptr_t Item::fun(const char* name, const char* args, Item* caller) {
    return ItemScript::fun(name, args, caller);
}

bool Item::outEventToChild(Event* event, bool toChildren, bool reverse) {
    return ItemEvent::outEventToChild(event, toChildren, reverse);
}

const char* Item::GetRecordName() { return "item"; }
Item* Item::clone() { return new Item(); }
const char* Item::getClassName() { return "Item"; }

std::int64_t Item::currentTimeMillis(bool flag) {
    Item* parent = getParent();
    return parent && parent != this ? parent->currentTimeMillis(flag) : System::currentTimeMillis();
}

void Item::alert(const char* format, ...) {
    if (!format) {
        return;
    }
    va_list args;
    va_start(args, format);
    const std::string text = formatBoundedText(format, args);
    va_end(args);
    // The owner window's native handle is the window layer's; the box is shown without an owner.
    showAlertText(nullptr, text);
}

bool Item::canRelease() {
    // A lock is honoured even while the program exits: its holder (a download, a sound, a queued thread
    // function) still unlocks the element later, and that must not touch freed memory.
    if (islock()) {
        return false;
    }
    // Likewise an element whose thread may still touch it stays in memory (the exit flag asks the
    // thread to stop; the wait for it is bounded).
    if (!ItemThreads::canRelease()) {
        return false;
    }
    // A child still kept in the list (locked or running a thread) keeps its parent too; freeing the
    // parent would leave the child outside every list, never freed and pointing at a freed parent.
    Child* child = getChild();
    return !child || child->size() == 0;
}

void Item::OnUpdate(std::uint32_t) {}

int Item::getParam(const char* name, int* value, void**) {
    if (!name) {
        return 0;
    }
    int result = 0;
    if (std::strcmp(name, "alpha") == 0 || std::strcmp(name, "setalpha") == 0) {
        result = getAlpha();
    } else if (std::strcmp(name, "rotate") == 0) {
        result = getRotate();
    } else {
        return 0;
    }
    if (value) {
        *value = result;
    }
    return 1;
}

void Item::setLiveItemListEnabled(bool on) { liveListEnabled = on; }

std::vector<Item*> Item::liveItems() { return liveList(); }

std::string Item::liveItemDumpText() {
    const std::vector<Item*>& items = liveList();
    std::string text = "列举内存所有系统对象:" + std::to_string(items.size()) + " \r\n";
    for (Item* item : items) {
        char address[32];
        std::snprintf(address, sizeof address, "%llX", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(item)));
        String script;
        item->getZmlstring("", &script);
        text += "\r\n0X";
        text += address;
        text += " ";
        text += script.getString();
    }
    return text;
}
