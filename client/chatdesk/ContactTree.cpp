/*
 * Keeps a tree of rows with tick states, lays it out as an indented, scrolling list, and draws
 * head pictures with a presence overlay. Three links tie a row in and may name different nodes:
 * children_ decides order, layout and removal, owner_ receives tick changes, and host_ is the
 * element new rows are made in. The container uses its client area as host, so by default rows of
 * every depth are siblings there and only their coordinates indent them. Adding, removing or
 * expanding changes lists and flags; relayout() must follow to place the rows and set the scroll
 * bar.
 */
#include "chatdesk/ContactTree.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "chatdesk/Module.h"
#include "chatdesk/windows/Support.h"
#include "core/items/Event.h"
#include "qel2ex/Scroll.h"
#include "render/textelements/Text.h"

namespace chatdesk {

QEL_ELEMENT_DEFINE(CV_TreeCtrl, Item, Item::GetRecordName(), "CV_TreeCtrl")
QEL_ELEMENT_DEFINE(CV_TreeClientArea, Item, Item::GetRecordName(), "CV_TreeClientArea")
QEL_ELEMENT_DEFINE(CV_TreeContainer, CV_TreeCtrl, CV_TreeCtrl::GetRecordName(), "CV_TreeContainer")
QEL_ELEMENT_DEFINE(CV_HeadImg, Item, Item::GetRecordName(), "CV_HeadImg")

namespace {

constexpr int kFocusBackground = 16772846;  // 0xFFEEEE
constexpr int kFocusBorder = 12298922;      // 0xBBAAAA
constexpr const char* kRowFont = "宋体";

// Tests only the lead byte range of GBK; the byte after it is not checked.
bool isLeadByte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

// A picture shown (alpha 0) with its source, or hidden (alpha 100) for an empty
// path.
void setPictureSource(Item* picture, const char* path) {
    if (!picture) return;
    if (!path || !path[0]) {
        // The element keeps its earlier source and is only made transparent.
        picture->setAlpha(100);
        return;
    }
    picture->setSrc(path);
    picture->setAlpha(0);
}

}  // namespace

// Counts whole characters first and copies them in one go. With maxBytes 20 and 19 ASCII letters
// followed by a two-byte character, the count stops at 19, because 19 + 2 exceeds 20, and the
// terminator goes to out[19].
void copyGbkCut(char* out, const char* text, std::size_t maxBytes) {
    std::size_t used = 0;
    if (text) {
        while (text[used] != '\0') {
            // A lead byte right before the terminator counts as one byte; taken as a pair, it
            // would carry the scan past the end of the text.
            const bool pair = isLeadByte(static_cast<unsigned char>(text[used])) && text[used + 1] != '\0';
            const std::size_t width = pair ? 2 : 1;
            if (used + width > maxBytes) break;
            used += width;
        }
        std::memcpy(out, text, used);
    }
    out[used] = '\0';
}

// ---------------------------------------------------------------------------------------------------
// CV_TreeCtrl

CV_TreeCtrl::~CV_TreeCtrl() {
    // Children are not deleted here, only unlinked in both directions. Otherwise a child freed
    // later would search the list of a freed parent, or a parent freed later would walk over a
    // freed child.
    if (inList_) {
        auto& list = inList_->children_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    for (CV_TreeCtrl* child : children_) {
        if (child->inList_ == this) child->inList_ = nullptr;
        if (child->owner_ == this) child->owner_ = nullptr;
    }
}

// A plain row accepts "SetInterval" and drops its values; the container's own version is the one
// that stores them.
std::intptr_t CV_TreeCtrl::fun(int code, const char* args, Item* caller) {
    static const int setInterval = System::hascord("SetInterval", -1);
    if (code == setInterval) {
        PARAM params[2];
        Item::getParamByStr("ii", args, params);
        return 1;
    }
    return Item::fun(code, args, caller);
}

void CV_TreeCtrl::OnCreat() {
    Item::OnCreat();
    // A row takes the presses on it at once: a press may come before its first update pass (OnCreated),
    // and without this it fell through to the tree's own text behind and took the focus from the tick
    // pictures.
    setCaptureMouse(true);
    if (Item* made = NEW("text", nullptr, true)) {
        textElement_ = dynamic_cast<Text*>(made);
        made->setPos(20, 0);
        made->Item2D::setSize(120, -100, 0, 0);
        if (textElement_) {
            // Width -1: each character as wide as half the height (a full cell for a two-byte one).
            // A width of 0 drew every character of the name over the first.
            textElement_->setFont(kRowFont, -1, 12);
            // The text is as high as the row; its line sits in the middle.
            textElement_->setYcenter(1);
        }
    }
    for (Item*& picture : pictures_) picture = NEW("img", nullptr, true);
    std::snprintf(defaultClass_, sizeof defaultClass_, "%s", "CV_TreeCtrl");
    // What this row gives its children: 100 percent of the width (a negative size is a share), 20
    // high, and with the default indent 16 and bar width 8 a width correction of -24.
    geometry_ = Geometry{-100, 20, -(scrollWidth_ + indent_), 0};
}

void CV_TreeCtrl::OnCreated() {
    Item::OnCreated();
    setCaptureMouse(true);
    if (leaveUpdate_) enableUpdate(0);
}

void CV_TreeCtrl::OnFocus() {
    Item::OnFocus();
    setBgcolor(kFocusBackground);
    setBorder(kFocusBorder);
}

void CV_TreeCtrl::OnLostFocus() {
    Item::OnLostFocus();
    setBgcolor(-1);
    setBorderSize(0);
}

// setExpanded() changes only the flag and the pictures, so the layout has to follow it to show or
// hide the rows beneath and move those below.
bool CV_TreeCtrl::OnMouseUpL(MouseEvent* event, int x, int y) {
    Item::OnMouseUpL(event, x, y);
    setExpanded(!isExpanded());
    if (CV_TreeContainer* tree = container()) tree->relayout();
    return true;
}

void CV_TreeCtrl::setData(void* data) { data_ = data; }

void CV_TreeCtrl::setText(const char* text) {
    copyGbkCut(text_, text, sizeof text_ - 1);
    if (textElement_) textElement_->setSrc(text_);
}

void CV_TreeCtrl::setCheckState(std::uint8_t state) { checkState_ = state; }

// Makes a row in a host element and appends it to this node's list. Without a host argument the
// row goes where this node's rows go, and it inherits that place as its own host_, so its later
// children land there too. The owner may be another node than this one: ticks then go to that
// owner, while layout still follows this list. The new row is not placed until the next layout.
CV_TreeCtrl* CV_TreeCtrl::addChild(std::intptr_t key, const char* text, Item* host, const char* className,
                                   CV_TreeCtrl* owner) {
    if (className) {
        // A name that does not fit keeps the class of the calls before.
        const std::size_t length = strnlen(className, sizeof defaultClass_);
        // The name is remembered, so later calls with a null className make the same class; an
        // empty name also leaves it unchanged.
        if (length >= 1 && length < sizeof defaultClass_) std::memcpy(defaultClass_, className, length + 1);
    }
    Item* where = host ? host : (host_ ? host_ : this);
    Item* made = where->NEW(defaultClass_, nullptr, true);
    auto* child = dynamic_cast<CV_TreeCtrl*>(made);
    if (!child) {
        // Not a row class: nothing of it may stay in the tree.
        if (made) made->del();
        return nullptr;
    }
    child->host_ = where;
    child->owner_ = owner ? owner : this;
    child->key_ = key;
    child->setText(text);
    // The size comes from this node's geometry, not the child's, and is applied once here; later
    // changes to the geometry do not reach rows already made.
    child->Item2D::setSize(geometry_.width, geometry_.height, geometry_.adjustWidth, geometry_.adjustHeight);
    appendToList(child);
    return child;
}

void CV_TreeCtrl::appendToList(CV_TreeCtrl* node) {
    // A node sits in one list at a time, so that freeing it can never leave a
    // stale entry behind.
    if (node->inList_) {
        auto& old = node->inList_->children_;
        old.erase(std::remove(old.begin(), old.end(), node), old.end());
    }
    children_.push_back(node);
    node->inList_ = this;
}

// Searches depth first, and 1 comes back only from the node that held the row directly. For a row
// inside a group, the group returns 1 and the tree above it returns 0, so a caller at the top
// cannot tell from 0 that nothing was removed.
int CV_TreeCtrl::removeChild(CV_TreeCtrl* node) {
    if (!node) return 0;
    for (std::size_t i = 0; i < children_.size(); ++i) {
        CV_TreeCtrl* child = children_[i];
        if (child != node) {
            if (child->removeChild(node)) return 0;
            continue;
        }
        // The rows beneath go first: they may be elements of the shared host rather than of this
        // row, so deleting this row alone need not reach them. The row is also unlinked before
        // del(), which leaves its destructor no list to search.
        child->removeAllChildren();
        children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(i));
        child->inList_ = nullptr;
        child->del();
        return 1;
    }
    return 0;
}

void CV_TreeCtrl::removeAllChildren() {
    std::vector<CV_TreeCtrl*> gone;
    // The list is emptied before the first row is deleted, so code running during a deletion finds
    // no half-freed rows in children_.
    gone.swap(children_);
    for (CV_TreeCtrl* child : gone) {
        child->inList_ = nullptr;
        child->removeAllChildren();
        child->del();
    }
}

// Looks at direct children only; with duplicate keys the first in list order wins.
CV_TreeCtrl* CV_TreeCtrl::findChild(std::intptr_t key) {
    for (CV_TreeCtrl* child : children_) {
        if (child->key_ == key) return child;
    }
    return nullptr;
}

// Moves the node out of its former list to the end of this one and makes this node its owner. Its
// element parent and its position stay as they are until the next layout.
int CV_TreeCtrl::attachChild(CV_TreeCtrl* node) {
    if (!node || node == this) return 0;
    appendToList(node);
    node->owner_ = this;
    return 1;
}

int CV_TreeCtrl::detachChild(std::intptr_t key) {
    if (key == 0) return 0;
    for (auto it = children_.begin(); it != children_.end(); ++it) {
        // Compares the row's address, not its key_; the detached row keeps its owner_.
        if (reinterpret_cast<std::intptr_t>(*it) == key) {
            (*it)->inList_ = nullptr;
            children_.erase(it);
            return 1;
        }
    }
    return 0;
}

// Places the rows beneath this one, starting at y, and returns the height they take, which the
// caller adds to its own y. Two childless rows of height 20 return 2 * (20 + 2) = 44; a collapsed
// or hidden node returns 0.
int CV_TreeCtrl::layoutChildren(int x, int y, int visible) {
    if (visible && expanded_) {
        x += indent_;
        int total = 0;
        for (CV_TreeCtrl* child : children_) {
            child->setPos(x, y + 2);
            child->setVisible(true);
            // Rows below the top level are as wide as the tree (a share of it), and that share is worked
            // out only by the per-frame update, which most rows leave: sized here, a row that stayed 0
            // wide would let every click on it fall through to the tree behind.
            child->__autoSizeUpdate();
            const int row = geometry_.height + 2;
            y += row;
            const int below = child->layoutChildren(x, y, 1);
            y += below;
            total += row + below;
        }
        return total;
    }
    // Hiding goes through every level because the rows may be siblings in the host and would not
    // vanish with their parent. Each row keeps its own expanded_ flag, so a reopened group shows
    // its subgroups as they were.
    for (CV_TreeCtrl* child : children_) {
        child->setVisible(false);
        child->layoutChildren(x, y, 0);
    }
    return 0;
}

int CV_TreeCtrl::hasFocusedChild() {
    for (CV_TreeCtrl* child : children_) {
        if (child->isFocus()) return 1;
        // Collapsed children are not searched, so a focused row inside one does not count.
        if (child->expanded_ && child->hasFocusedChild()) return 1;
    }
    return 0;
}

// Entry point for a tick by the user or by code: first this row, then everything beneath, then the
// owners above. The row's own state must be set before the owner is told, because the owner may
// read it again from its list.
void CV_TreeCtrl::changeCheckState(std::uint8_t state) {
    setCheckState(state);
    setChildrenCheckState(state);
    notifyOwnerCheck(state);
}

// Works out this row's state from one changed child and passes the result up. With three unticked
// children, ticking the first makes the row PARTLY; ticking the second leaves it PARTLY, since the
// scan still finds an unticked one; ticking the third makes it TICKED.
void CV_TreeCtrl::updateCheckFromChildren(std::uint8_t childState) {
    std::uint8_t next = checkState_;
    // A partly ticked child makes its parent partly ticked whatever the others hold, and an only
    // child decides alone.
    if (childState == PARTLY || children_.size() == 1) {
        next = childState;
    } else if (checkState_ == UNTICKED) {
        if (childState == TICKED) next = PARTLY;
    } else if (checkState_ == TICKED) {
        if (childState == UNTICKED) next = PARTLY;
    } else if (checkState_ == PARTLY) {
        bool anyUnticked = false, anyTicked = false, anyPartly = false;
        for (CV_TreeCtrl* child : children_) {
            anyUnticked |= child->checkState_ == UNTICKED;
            anyTicked |= child->checkState_ == TICKED;
            anyPartly |= child->checkState_ == PARTLY;
        }
        if (anyPartly || (anyUnticked && anyTicked)) {
            next = PARTLY;
        } else if (anyTicked) {
            next = TICKED;
        } else if (anyUnticked) {
            next = UNTICKED;
        }
    } else {
        // A stored state outside the three known values is left alone and the owners are not told.
        return;
    }
    setCheckState(next);
    notifyOwnerCheck(next);
}

// Goes down without notifying owners; otherwise each child would report back up in the middle of
// the change.
void CV_TreeCtrl::setChildrenCheckState(std::uint8_t state) {
    for (CV_TreeCtrl* child : children_) {
        child->setCheckState(state);
        child->setChildrenCheckState(state);
    }
}

void CV_TreeCtrl::notifyOwnerCheck(std::uint8_t state) {
    if (owner_) owner_->updateCheckFromChildren(state);
}

void CV_TreeCtrl::setExpanded(bool expanded) {
    expanded_ = expanded ? 1 : 0;
    showPicturesForState();
}

void CV_TreeCtrl::showPicturesForState() {
    if (pictures_[0]) pictures_[0]->setVisible(expanded_ != 0);
    if (pictures_[1]) pictures_[1]->setVisible(expanded_ == 0);
}

// A picture appears only if it has a path and also matches the expanded state: the path sets the
// alpha, the state sets the visibility.
void CV_TreeCtrl::setPicture(int index, const char* path) {
    if (index != 0 && index != 1) return;
    setPictureSource(pictures_[index], path);
    showPicturesForState();
}

void CV_TreeCtrl::setIndent(int indent) {
    indent_ = indent;
    // Must be kept in step with both widths: indent 4 and a bar of 12 give -16. Rows added
    // afterwards get the new value.
    geometry_.adjustWidth = -(indent_ + scrollWidth_);
}

void CV_TreeCtrl::setScrollWidth(int width) {
    scrollWidth_ = width;
    geometry_.adjustWidth = -(indent_ + scrollWidth_);
}

CV_TreeContainer* CV_TreeCtrl::container() {
    // Rows sit in the client area (top level) or in a row of it; the walk is
    // bounded by the tree depth.
    for (Item* element = getParent(); element; element = element->getParent()) {
        // The search starts at the parent, so a container does not find itself.
        if (auto* tree = dynamic_cast<CV_TreeContainer*>(element)) return tree;
    }
    return nullptr;
}

const char* CV_TreeCtrl::containerName() {
    CV_TreeContainer* tree = container();
    const char* name = tree ? tree->getName() : nullptr;
    return name ? name : "";
}

// ---------------------------------------------------------------------------------------------------
// CV_TreeContainer

CV_TreeContainer::CV_TreeContainer() { indent_ = 4; }

CV_TreeContainer::~CV_TreeContainer() {
    dropAddGroupMenu();
    // removeAllChildren() empties releases_ after running it, so each release runs once, either
    // there or here.
    for (auto& release : releases_) release();
}

void CV_TreeContainer::removeAllChildren() {
    // The rows go before the releases, since their data may point into the lent records until they
    // are deleted.
    CV_TreeCtrl::removeAllChildren();
    std::vector<std::function<void()>> releases;
    // Swapped out first, so a release that registers another one does not disturb this loop.
    releases.swap(releases_);
    for (auto& release : releases) release();
}

void CV_TreeContainer::keepUntilCleared(std::function<void()> release) {
    // An empty function is dropped because calling it later would throw.
    if (release) releases_.push_back(std::move(release));
}

std::intptr_t CV_TreeContainer::fun(int code, const char* args, Item* caller) {
    static const int setInterval = System::hascord("SetInterval", -1);
    static const int setScrollClassName = System::hascord("SetScrollVClassName", -1);
    static const int reportRowsCode = System::hascord("ReportRows", -1);
    PARAM params[2];
    if (code == reportRowsCode) {
        // Missing or unreadable arguments switch the reports off; switching on sends one at once,
        // without waiting for the next layout.
        reportRows_ = Item::getParamByStr("i", args, params) == 1 && params[0].value != 0;
        if (reportRows_) reportRows();
        return 1;
    }
    if (code == setInterval) {
        // Both numbers are needed; with fewer, the old values stay and the call still returns 1.
        if (Item::getParamByStr("ii", args, params) == 2) {
            secondInterval_ = params[0].value;
            wheelStep_ = params[1].value;
        }
        return 1;
    }
    if (code == setScrollClassName) {
        if (Item::getParamByStr("s", args, params) == 1) setScrollClass(params[0].text);
        return 1;
    }
    return CV_TreeCtrl::fun(code, args, caller);
}

void CV_TreeContainer::OnCreat() {
    CV_TreeCtrl::OnCreat();
    // Has to come after the base call, which sets the row geometry. Top-level rows become 16 high,
    // while a plain row still gives its own children 20.
    geometry_ = Geometry{100, 16, -4, 0};
    clientArea_ = NEW("CV_TreeClientArea", nullptr, true);
    if (clientArea_) clientArea_->setPos(0, 0);
    // From here on, rows added without a host are made in the client area.
    host_ = clientArea_;
}

void CV_TreeContainer::OnCreated() {
    CV_TreeCtrl::OnCreated();
    relayout();
}

bool CV_TreeContainer::OnEvent(int type, Event* event) {
    // Lets other code ask for a new layout by event instead of a direct call.
    if (type == RELAYOUT_EVENT) {
        relayout();
        return true;
    }
    return CV_TreeCtrl::OnEvent(type, event);
}

bool CV_TreeContainer::OnMouseUpL(MouseEvent* event, int x, int y) {
    // The container itself neither expands nor collapses.
    const bool handled = Item::OnMouseUpL(event, x, y);
    if (hasFocusedChild()) relayout();
    return handled;
}

// The product is formed in 64 bits so that a large step cannot overflow. With step 2, a notch of
// 120 gives 120 * 22 / 120 = 22, -120 gives -22, and 5 gives 0, as the division cuts toward zero.
int CV_TreeContainer::wheelAmount(int delta) const {
    return static_cast<int>(static_cast<long long>(delta) * (static_cast<long long>(wheelStep_) + 20) / 120);
}

bool CV_TreeContainer::OnMouseWhell(MouseEvent* event, int x, int y) {
    if (auto* scroll = dynamic_cast<CScroll*>(scrollBar_); scroll && event) {
        // The wheel delta is the signed high word of wParam: 0xFF88 has to become -120, and
        // without the 16-bit cast it would be 65416 and scroll the wrong way.
        const int delta = static_cast<std::int16_t>((static_cast<std::uintptr_t>(event->wParam) >> 16) & 0xFFFF);
        scroll->SetPressBar(wheelAmount(delta));
    }
    return CV_TreeCtrl::OnMouseWhell(event, x, y);
}

void CV_TreeContainer::setScrollClass(const char* className) {
    copyGbkCut(scrollClass_, className, sizeof scrollClass_ - 1);
    // Before OnCreat there is no client area, and only the class name is stored.
    if (!clientArea_) return;
    clientArea_->Item2D::setSize(-100, 100, -scrollWidth_, 0);
    scrollBar_ = clientArea_->NEW(scrollClass_, nullptr, true);
    if (!scrollBar_) return;
    // The width assumed so far gives way to the real width of the bar, which also corrects the
    // geometry for top-level rows added later.
    setScrollWidth(scrollBar_->getWidth());
    if (auto* scroll = dynamic_cast<CScroll*>(scrollBar_)) {
        scroll->SetHideSelf(true);
        scroll->setChgDragPos(true);
        scroll->setScrollpos(true);
    }
}

void CV_TreeContainer::scrollToEnd() {
    auto* scroll = dynamic_cast<CScroll*>(scrollBar_);
    if (!scroll) return;
    // The bar measures the tree and its rows once a frame; a row added since would be left below the
    // end it knew.
    scroll->GetMinView();
    scroll->GetScrollRange();
    scroll->CtrlEnd();
}

// Runs down the tree with one y, adding 2 above each row and 2 at the end. One expanded group of
// height 16 with two rows of 20: the group stands at 2, its rows at 20 and 42, and the height is
// 18 + 44 + 2 = 64.
int CV_TreeContainer::relayout() {
    int y = 0;
    for (CV_TreeCtrl* node : children_) {
        node->setPos(indent_, y + 2);
        y += geometry_.height + 2;
        y += node->layoutChildren(indent_, y, 1);
    }
    y += 2;
    if (clientArea_) clientArea_->Item2D::setSize(-100, y, -scrollWidth_, 0);
    updateScrollBar(y);
    // Comes last, so that the script gets the final positions.
    if (reportRows_) reportRows();
    return y;
}

void CV_TreeContainer::reportRows() {
    // Numbers only: the text goes to the script quoted, and nothing from a peer is in it.
    std::string text = "'";
    for (CV_TreeCtrl* group : children_)
        for (CV_TreeCtrl* row : group->children()) {
            // The length is 1 while only the opening quote is there, so the first entry gets no
            // space before it. Two rows give '7@20 8@42', and an empty tree gives a pair of
            // quotes.
            if (text.size() > 1) text += ' ';
            text += std::to_string(static_cast<long long>(row->key())) + '@';
            text += row->isVisible() ? std::to_string(row->getY()) : std::string("-");
        }
    text += "'";
    callScript(this, "OnRowsPlaced", text.c_str());
}

// Compares the visible height with the content. A height of 300 over 400 gives 75, so the grip
// takes 75 percent; over 64 it gives 468, everything fits and the bar is hidden. Equal heights
// give 100 and hide it too. A zero content height is refused because of the division.
void CV_TreeContainer::updateScrollBar(int contentHeight) {
    if (!scrollBar_ || !clientArea_ || contentHeight == 0) return;
    Item* dragBar = scrollBar_->find("DRAGBAR", true);
    if (!dragBar) return;
    const long long percent = static_cast<long long>(getHeight()) * 100 / contentHeight;
    if (percent < 1 || percent > 99) {
        // Sent home before it is hidden, because a hidden bar could not be used to scroll back to
        // the top.
        if (auto* scroll = dynamic_cast<CScroll*>(scrollBar_)) scroll->CtrlHome();
        scrollBar_->setVisible(false);
        scrollBar_->Item2D::setSize(0, -100, 0, 0);
        // Without a bar the content gets the full width; the other path keeps the bar's width
        // free.
        clientArea_->Item2D::setSize(-100, contentHeight, 0, 0);
        return;
    }
    scrollBar_->setVisible(true);
    scrollBar_->Item2D::setSize(scrollWidth_, -100, 0, 0);
    // A bar never fills more than 90 percent, and one that would be thinner than
    // 10 percent is drawn at 90 too, so that it stays a grip.
    const int barPercent = percent > 90 || percent < 10 ? 90 : static_cast<int>(percent);
    dragBar->Item2D::setSize(dragBar->getWidth(), -barPercent, 0, 0);
    clientArea_->Item2D::setSize(-100, contentHeight, -scrollWidth_, 0);
}

// ---------------------------------------------------------------------------------------------------
// CV_HeadImg

const char* presenceOverlayFile(int status) {
    // The result points into one buffer per thread and is overwritten by the next call that finds
    // an overlay, so a caller that keeps the path must copy it.
    static thread_local char path[600];
    const char* file = nullptr;
    if (status == 2 || status == 3) file = "ImBusy.gif";
    if (status == 5) file = "ImLeave.gif";
    if (!file) return "";
    std::snprintf(path, sizeof path, "%s\\%s\\%s", GetImFolder(), "HeadImages", file);
    return path;
}

std::intptr_t CV_HeadImg::fun(int code, const char* args, Item* caller) {
    static const int setImageSrcCode = System::hascord("SetImageSrc", -1);
    if (code == setImageSrcCode) {
        PARAM params[2];
        // A missing path is an empty one: the picture is hidden.
        const int count = Item::getParamByStr("is", args, params);
        // A call without a readable index changes nothing but still counts as handled.
        if (count >= 1) setImageSrc(params[0].value, count == 2 ? params[1].text : "");
        return 1;
    }
    return Item::fun(code, args, caller);
}

void CV_HeadImg::OnCreat() {
    Item::OnCreat();
    for (Item*& picture : pictures_) picture = NEW("img", nullptr, true);
    shade_ = NEW("item", nullptr, true);
}

void CV_HeadImg::sizePictures() {
    for (Item* picture : pictures_) {
        // Both pictures are squares with the side of the element's current height, so the size is
        // set again after each change of picture or status.
        if (picture) picture->Item2D::setSize(getHeight(), getHeight());
    }
}

void CV_HeadImg::setImageSrc(int index, const char* path) {
    if (index != 0 && index != 1) return;
    // Picture 1 is shared with setStatus(), whose next call replaces an overlay set here.
    setPictureSource(pictures_[index], path);
    sizePictures();
}

void CV_HeadImg::setStatus(int status) {
    if (shade_) {
        shade_->setBgcolor(0);
        shade_->setAlpha(status == 0 || status == 4 ? -100 : 100);
    }
    // A status without an overlay gives an empty path, which hides the previous one: going from 2
    // to 1 removes the busy picture.
    setPictureSource(pictures_[1], presenceOverlayFile(status));
    sizePictures();
}

}  // namespace chatdesk
