#include "core/items/ItemSystem.h"

#include <algorithm>
#include <cstring>

#include "core/items/Child.h"
#include "core/items/Item.h"
#include "core/system/ClassRegistry.h"
#include "core/system/String.h"
#include "core/system/System.h"

int ItemSystem::OBJECTCOUNT = 0;
int ItemSystem::ACTIVEOBJECTCOUNT = 0;
std::uint8_t ItemSystem::M_ISSERVER = 0;

Window* ItemRuntime::screen = nullptr;
bool (*ItemRuntime::addThreadFun)(Item*, const char*, const char*) = nullptr;
bool (*ItemRuntime::newString)(const char*, Item*, int, int) = nullptr;
void (*ItemRuntime::define)(const char*, const char*) = nullptr;

namespace {
// The counter behind the unique names that replace names beginning with '?'.
int uniqueNameCounter = 0;

struct ReservedWords {
    int document = System::hascord2("document");
    int html = System::hascord2("html");
    int screen = System::hascord2("screen");
    int all = System::hascord2("all");
    int style = System::hascord2("style");
    int self = System::hascord2("this");
    int window = System::hascord2("window");
    int parent = System::hascord2("parent");
    int group = System::hascord2("group");
    int htmlClass = System::hascord("Html");
};

const ReservedWords& reserved() {
    static const ReservedWords words;
    return words;
}
}  // namespace

ItemSystem::ItemSystem() { ++OBJECTCOUNT; }

ItemSystem::ItemSystem(const ItemSystem& other) : ItemBase(other) {
    ++OBJECTCOUNT;
    *this = other;
}

ItemSystem& ItemSystem::operator=(const ItemSystem& other) {
    if (this == &other) {
        return *this;
    }
    groupFlag_ = other.groupFlag_;
    enableChildValue_ = other.enableChildValue_;
    updateState_ = other.updateState_;
    objectType_ = other.objectType_;
    updateCount_ = other.updateCount_;
    name_ = other.name_;
    hasName_ = other.hasName_;
    nameId_ = other.nameId_;
    window_ = other.window_;
    cloneSource_ = other.cloneSource_;
    return *this;
}

ItemSystem::~ItemSystem() {
    // The children themselves are freed by the tidy pass, never here. Children still held elsewhere
    // outlive this element: they must not keep pointing at it.
    if (child_) {
        for (Item* item : child_->getVector()) {
            if (item && item->parent_ == self()) {
                item->parent_ = nullptr;
                item->window_ = nullptr;
            }
        }
    }
    delete child_;
    --OBJECTCOUNT;
}

int ItemSystem::ISTHISCLASS(int) { return 0; }

bool ItemSystem::appendString(const char* text, int mode) {
    if (ItemRuntime::newString) {
        ItemRuntime::newString(text, self(), mode, 0);
    }
    return true;
}

void ItemSystem::OnAppend(Item*) {}
void ItemSystem::OnSetParent() {}
void ItemSystem::OnRemove(Item*) {}
void ItemSystem::OnCreat() {}
void ItemSystem::update() {}

void ItemSystem::enableUpdate(char mode) {
    unsigned char state = static_cast<unsigned char>(mode);
    if (mode == 1) {
        state = UPDATE_ALWAYS;
    } else if (mode == 0) {
        state = UPDATE_NEVER;
    }
    if (state == updateState_) {
        return;
    }
    updateState_ = state;
    if (parent_ && parent_->getChild()) {
        parent_->getChild()->onSetItemEnableUpdateed(state == UPDATE_NEVER);
    }
}

unsigned char ItemSystem::getEnableUpdate() { return updateState_; }
void ItemSystem::OnCreated() {}

Item* ItemSystem::getThisClassInTop(int classCode) {
    if (ISTHISCLASS(classCode)) {
        return self();
    }
    return parent_ ? parent_->getThisClassInTop(classCode) : nullptr;
}

Window* ItemSystem::getWindow() { return window_ ? window_ : ItemRuntime::screen; }

Item* ItemSystem::getGroup() {
    for (ItemSystem* element = this; element; element = element->parent_) {
        if (element->isGroup()) {
            return element->self();
        }
        if (element->parent_ == element->self()) {
            break;
        }
    }
    return nullptr;
}

void ItemSystem::setSrc(const char*) {}
char* ItemSystem::getSrc() { return nullptr; }
int ItemSystem::getCode() { return 0; }

// "___SETCLONEBY": the class registry tells a new clone its prototype, passed in the place of the
// argument text. Only a pointer to a registered prototype is taken, so a script that calls the
// method with text of its own changes nothing.
std::intptr_t ItemSystem::fun(int code, const char* args, Item*) {
    static const int setCloneBy = System::hascord("___SETCLONEBY");
    if (code != setCloneBy || !isClassPrototype(args)) {
        return FUN_NOT_HANDLED;
    }
    cloneSource_ = static_cast<Item*>(reinterpret_cast<ClassPrototype*>(const_cast<char*>(args)));
    return 1;
}

bool ItemSystem::OnEvent(int type, Event* event) {
    if (event && type == Event::EVENT_CHGWND) {
        window_ = reinterpret_cast<Window*>(event->wParam);
    }
    return false;
}

bool ItemSystem::__tidy() { return child_ ? child_->tidy() : true; }
int ItemSystem::__getClassLength() { return 1; }

void ItemSystem::setName(const char* name) {
    if (!name) {
        return;
    }
    if (name[0] == '&') {
        self()->alert("%s", "do not use '&' as first word of m_pName");
    }
    if (name[0] == '?') {
        name_ = "|" + std::to_string(uniqueNameCounter++);
    } else {
        name_ = name;
    }
    hasName_ = true;
    nameId_ = System::hascord2(name_.c_str());
}

Item* ItemSystem::find(const char* name, bool deep) {
    if (!name || self()->isDestroyed()) {
        return nullptr;
    }
    if (name[0] == '&') {
        // Only a variable that refers to an element (and does not own it) names one; a text or number
        // variable is never taken for an element, and an element deleted since is not handed out.
        VARCLASS* value = self()->getVarClass(name + 1);
        if (!value || value->kind != VARCLASS::POINTER || value->owns) {
            return nullptr;
        }
        Item* element = reinterpret_cast<Item*>(value->word);
        return element && !element->isDestroyed() && ItemActive::ISSAFE(element) ? element : nullptr;
    }
    const int code = System::hascord2(name);
    Item* found = __find(name, code, deep);
    // A shallow search covers this element and its direct children (what named timers and
    // operator[] rely on); a deep one covers the whole subtree.
    if (!found && !deep && child_) {
        found = child_->find(name, code, false);
    }
    return found;
}

Item* ItemSystem::__find(const char* name, int nameCode, bool deep) {
    if (!name) {
        return nullptr;
    }
    const ReservedWords& words = reserved();
    if (nameCode == words.document) {
        Item* html = getThisClassInTop(words.htmlClass);
        return html ? html : windowAsItem(getWindow());
    }
    if (nameCode == words.html) {
        return getThisClassInTop(words.htmlClass);
    }
    if (nameCode == words.screen) {
        return windowAsItem(ItemRuntime::screen);
    }
    if (nameCode == words.all || nameCode == words.style || nameCode == words.self) {
        return self();
    }
    if (nameCode == words.window) {
        return windowAsItem(getWindow());
    }
    if (nameCode == words.parent) {
        return parent_;
    }
    if (nameCode == words.group) {
        return getGroup();
    }
    if (nameCode == nameId_ && Item::STREQUETE(name, getName())) {
        return self();
    }
    if (child_ && deep) {
        return child_->find(name, nameCode, true);
    }
    return nullptr;
}

int ItemSystem::depthInTree() const {
    int depth = 0;
    for (const Item* at = parent_; at; at = at->getParent()) ++depth;
    return depth;
}

bool ItemSystem::refuseNewChild(const char* className) {
    const char* name = getName();
    if (self()->isDestroyed()) {
        System::Print("NEW:deleted element[%s] no new [%s]\n", name ? name : "", className ? className : "");
        return true;
    }
    if (depthInTree() + 1 >= DEPTH_LIMIT) {
        System::Print("NEW:too deep[%s] no new [%s] limit=%d\n", name ? name : "", className ? className : "",
                      DEPTH_LIMIT);
        return true;
    }
    return false;
}

namespace {

void refuseCycle(const Item* parent) {
    const char* name = parent->getName();
    System::Print("ser parent err loop [%s]\n", name ? name : "");
}

// The levels of the branch from element down to its deepest descendant (1 for a leaf); the tree is
// never deeper than the limit, so the recursion is bounded.
int branchHeight(Item* element) {
    int height = 0;
    if (Child* children = element->getChild()) {
        for (int i = 0; i < children->size(); ++i) {
            if (Item* child = children->elementAt(i)) height = std::max(height, branchHeight(child));
        }
    }
    return height + 1;
}

// Whether putting element under parent would make a cycle (parent is element or lies below it) or nest
// deeper than the limit; refused with a message. One walk up from parent answers both.
bool refuseAsChild(Item* parent, Item* element) {
    int levels = 0;
    for (const Item* at = parent; at; at = at->getParent()) {
        if (at == element) {
            refuseCycle(parent);
            return true;
        }
        ++levels;
    }
    if (levels + branchHeight(element) <= ItemSystem::DEPTH_LIMIT) return false;
    const char* name = parent->getName();
    System::Print("ser parent err too deep [%s] limit=%d\n", name ? name : "", ItemSystem::DEPTH_LIMIT);
    return true;
}

}  // namespace

void ItemSystem::setParent(Item* parent, Item* before) {
    if (parent == parent_) {
        return;
    }
    if (parent && refuseAsChild(parent, self())) return;
    Item* me = self();
    Window* oldWindow = getWindow();
    const bool fromAppend = before != nullptr && before == parent;
    if (!fromAppend && parent_) {
        me->repaint();
        parent_->remove(me);
    }
    parent_ = parent;
    window_ = parent ? parent->getWindow() : nullptr;
    if (!parent) {
        return;
    }
    if (!fromAppend) {
        if (!parent->child_) {
            parent->child_ = new Child(parent);
        }
        parent->child_->addElement(me, before, 1);
    }
    parent->OnAppend(me);
    OnSetParent();
    me->tellParentAdjust();
    if (getWindow() != oldWindow && child_) {
        Event event(Event::EVENT_CHGWND, reinterpret_cast<std::intptr_t>(getWindow()));
        me->outEventToChild(&event, true, false);
    }
    me->repaint();
    // A deleted element waits in its parent's list for the tidy pass, which frees it only once its
    // list is empty. A child that arrives after the deletion (a page still being built when a link in it
    // replaced the document) goes with it; kept, it would hold its parent in memory for good.
    if (parent->isDestroyed()) me->del();
}

void ItemSystem::append(Item* items, Item* before, int count) {
    if (!items || items->getParent() == self()) {
        return;
    }
    if (!child_) {
        child_ = new Child(self());
    }
    for (int i = 0; i < count; ++i) {
        Item* item = items + i;
        if (refuseAsChild(self(), item)) continue;
        // An element lives in one child list only: it leaves its old parent's list first, or the tidy
        // passes of both parents would free it.
        if (Item* oldParent = item->getParent()) {
            oldParent->remove(item);
            item->parent_ = nullptr;
        }
        child_->addElement(item, before, 1);
        item->setParent(self(), self());
    }
}

bool ItemSystem::remove(Item* child) {
    return child_ ? child_->remove(child) : false;
}

int ItemSystem::indexOf(Item* child) const {
    return child_ ? child_->indexOf(child) : -2;
}

Item* ItemSystem::operator[](int index) {
    return child_ ? child_->elementAt(index) : nullptr;
}

Item* ItemSystem::operator[](const char* name) {
    return child_ && name ? find(name, false) : nullptr;
}

ItemSystem& ItemSystem::operator+(Item& item) {
    append(&item, nullptr, 1);
    return *this;
}

ItemSystem& ItemSystem::operator-(Item& item) {
    remove(&item);
    return *this;
}

bool ItemSystem::isEnableUpdate() {
    const unsigned char state = getEnableUpdate();
    if (state == UPDATE_ALWAYS) {
        return true;
    }
    if (state == UPDATE_NEVER) {
        return false;
    }
    return self()->isVisible();
}

void ItemSystem::__updateChk() {
    if (self()->isDestroyed()) {
        return;
    }
    const unsigned char state = getEnableUpdate();
    if (state == UPDATE_ALWAYS || (state != UPDATE_NEVER && self()->isVisible())) {
        update();
    }
}

void ItemSystem::__updateSystem() {
    ++updateCount_;
    ++ACTIVEOBJECTCOUNT;
}

void ItemSystem::replaceSrc(const char* from, const char* to) {
    char* source = getSrc();
    if (!from || !to || !source) {
        return;
    }
    // Every occurrence: replaceString replaces the first one, so it repeats on the rest.
    std::string result;
    std::string rest = source;
    const std::size_t fromLength = std::strlen(from);
    if (fromLength == 0) {
        return;
    }
    for (std::size_t at = rest.find(from); at != std::string::npos; at = rest.find(from)) {
        result += rest.substr(0, at);
        result += to;
        rest.erase(0, at + fromLength);
    }
    result += rest;
    if (!result.empty()) {
        setSrc(result.c_str());
    }
}

bool ItemSystem::ISSERVER() { return M_ISSERVER != 0; }

void ItemSystem::SETSERVER() {
    M_ISSERVER = 1;
    if (ItemRuntime::define) {
        ItemRuntime::define("ISSERVER", "true");
    }
}
