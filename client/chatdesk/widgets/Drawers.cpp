/*
 * Stacks title bars and shows the content of the chosen one, in two separate schemes. In a
 * CV_DrawerContainer, a press marks a title and the release makes the container lay its titles out
 * again. In a CV_DrawerManager, a drawer's release calls Expand, which moves drawers between a
 * stack above the open content and one below it. CV_ColligateDrawer puts a page check and arrow
 * pictures in front of that Expand. SettingsPages keeps the page names for the check and passes
 * its verdict on through a variable on a state element.
 */
#include "chatdesk/widgets/Drawers.h"

#include <algorithm>
#include <cstring>

#include "chatdesk/widgets/WidgetSupport.h"
#include "core/system/System.h"
#include "render/windows/Window.h"

namespace chatdesk {

using widgets::parseArgs;
using widgets::textOf;

QEL_ELEMENT_DEFINE(CV_Drawer, Item, Item::GetRecordName(), "CV_Drawer")
QEL_ELEMENT_DEFINE(CV_DrawerManager, Item, Item::GetRecordName(), "CV_DrawerManager")
QEL_ELEMENT_DEFINE(CV_ColligateDrawer, CV_DrawerManager, CV_DrawerManager::GetRecordName(), "CV_ColligateDrawer")
QEL_ELEMENT_DEFINE(CV_DrawerContainer, Item, Item::GetRecordName(), "CV_DrawerContainer")
QEL_ELEMENT_DEFINE(CV_DrawerCtrl, Item, Item::GetRecordName(), "CV_DrawerCtrl")

namespace {

constexpr const char* kChangeVariable = "_bOnChangeSub";
constexpr const char* kNavigationState = "nConfig_CM";

int clamp(long long value) { return Item2D::clampCoordinate(value); }

// The bottom edge of an element, one pixel up: where the next title starts.
int under(const Item* element) { return clamp(static_cast<long long>(element->getY()) + element->getHeight() - 1); }

}  // namespace

// --- SettingsPages ---

void SettingsPages::SelectSubDlg(const char* name) {
    // The old current page has to be saved before it is overwritten. Going from "A" to "B" leaves
    // previous "A" and current "B"; a passed test then makes both "B", a failed one makes both
    // "A".
    previous_ = current_;
    current_ = name != nullptr ? name : "";
}

int SettingsPages::testPageChange() {
    // The check runs before the state element is looked at, so its result is returned even when
    // the names stay unchanged.
    const bool passed = checkPage(previous_);
    Item* state = widgets::findDeep(pagesElement(), kNavigationState);
    if (state != nullptr && state->getVar(kChangeVariable) == nullptr) return passed ? 1 : 0;
    if (passed) {
        previous_ = current_;
    } else {
        current_ = previous_;
    }
    if (state != nullptr) state->setVar(kChangeVariable, passed ? "1" : "0");
    return passed ? 1 : 0;
}

// --- CV_DrawerCtrl ---

bool CV_DrawerCtrl::OnMouseDownL(MouseEvent* event, int x, int y) {
    // The press just records the wish. The container acts on it at the release, and Relayout
    // clears it.
    openRequest_ = 1;
    return Item::OnMouseDownL(event, x, y);
}

// --- CV_DrawerContainer ---

CV_DrawerCtrl* CV_DrawerContainer::title(int index) const {
    if (index < 0 || index >= titleCount()) return nullptr;
    return titles_[static_cast<std::size_t>(index)];
}

// The height taken by the titles and their gaps, and also the y of the next title. With interval
// 2, height 18 and three titles it is 2 + 20 * 3 = 62. Call it after titles_ or interval_ changes.
void CV_DrawerContainer::recomputeReserved() {
    reserved_ = clamp(static_cast<long long>(interval_) +
                      (static_cast<long long>(interval_) + titleHeight_) * static_cast<long long>(titles_.size()));
}

// reserved_ still describes the earlier titles at this point, so it is the new title's y: 2 for
// the first, 22 for the second with the default sizes. It must be recomputed before Relayout,
// which takes it off the content's height. The first title attached is opened by giving it a
// request of its own.
void CV_DrawerContainer::attach(CV_DrawerCtrl* title, Item* content) {
    title->setPos(titleLeft_, reserved_);
    title->Item2D::setSize(-100, titleHeight_, 0, 0);
    titles_.push_back(title);
    title->setContent(content);
    recomputeReserved();
    if (titles_.size() == 1) {
        open_ = title;
        title->setOpenRequest(1);
    }
    Relayout();
}

// Walks the titles in order and stacks them from the top until it meets one with a request; those
// after it are aligned to the other end. Contents are hidden on the way and shown just for a
// requested title, so call this with a request pending if something is to be open.
void CV_DrawerContainer::Relayout() {
    const long long step = static_cast<long long>(interval_) + titleHeight_;
    const long long count = static_cast<long long>(titles_.size());
    bool below = false;
    for (std::size_t a = 0; a < titles_.size(); ++a) {
        CV_DrawerCtrl* title = titles_[a];
        if (!below) {
            title->setValign(0, 0);
            title->setPos(title->getX(), clamp(interval_ + static_cast<long long>(a) * step));
        } else {
            // Counts back from the last title. With step 20, interval 2 and three titles, the last
            // gets -2 and the middle one -22.
            title->setValign(100, clamp(step * (static_cast<long long>(a) - count + 1) - interval_));
        }
        Item* content = title->content();
        if (content != nullptr) {
            content->setPos(title->getX(), clamp(static_cast<long long>(title->getY()) + title->getHeight()));
            // The content gives up the room of all titles, wherever they are stacked, so its size
            // doesn't depend on which one is open.
            content->Item2D::setSize(-100, -100, 0, -reserved_);
            content->setVisible(false);
        }
        if (title->openRequest() != 0) {
            // If two requests are pending, the later title hides the content the earlier one has
            // just shown, which keeps a single content open.
            if (title != open_) {
                if (open_ != nullptr && open_->content() != nullptr) {
                    Item* old = open_->content();
                    old->setPos(open_->getX(), clamp(static_cast<long long>(open_->getY()) + open_->getHeight()));
                    old->setVisible(false);
                }
                open_ = title;
            }
            if (content != nullptr) content->setVisible(true);
            below = true;
        }
        // The request is used up, so the next release does not lay the titles out again.
        title->setOpenRequest(0);
    }
}

bool CV_DrawerContainer::OnMouseUpL(MouseEvent* event, int x, int y) {
    // Without a pending request the layout is skipped, since Relayout would hide the open content.
    const bool requested = std::any_of(titles_.begin(), titles_.end(),
                                       [](const CV_DrawerCtrl* title) { return title->openRequest() != 0; });
    if (requested) Relayout();
    return Item::OnMouseUpL(event, x, y);
}

std::intptr_t CV_DrawerContainer::fun(int code, const char* args, Item* caller) {
    static const int kHeight = System::hascord("SetChildHeight");
    static const int kInterval = System::hascord("SetChildInterval");
    static const int kAttach = System::hascord("AttachExpandItem");
    if (code == kHeight) {
        PARAM cells[1];
        if (parseArgs("i", args, cells) >= 1) titleHeight_ = clamp(cells[0].value);
        return 1;
    }
    if (code == kInterval) {
        PARAM cells[2];
        if (parseArgs("ii", args, cells) >= 2) {
            titleLeft_ = clamp(cells[0].value);
            interval_ = clamp(cells[1].value);
            recomputeReserved();
        }
        return 1;
    }
    if (code == kAttach) {
        PARAM cells[2];
        if (parseArgs("ss", args, cells) >= 2) {
            // The title must be a CV_DrawerCtrl below this container, while the content may be
            // anywhere in the window. A name that isn't found, an element of another class or a
            // title attached before leaves the container unchanged.
            auto* title = dynamic_cast<CV_DrawerCtrl*>(widgets::findDeep(this, cells[0].text));
            Window* window = getWindow();
            Item* content = widgets::findDeep(window != nullptr ? windowAsItem(window) : this, cells[1].text);
            const bool known = std::find(titles_.begin(), titles_.end(), title) != titles_.end();
            if (title != nullptr && content != nullptr && !known) attach(title, content);
        }
        return 1;
    }
    return Item::fun(code, args, caller);
}

// --- CV_Drawer ---

bool CV_Drawer::OnMouseUpL(MouseEvent*, int, int) {
    // position_ is -1 until CV_DrawerManager::add numbers the drawer, so a drawer outside a
    // manager's list doesn't take the click.
    if (position_ < 0) return false;
    if (auto* manager = dynamic_cast<CV_DrawerManager*>(getParent())) manager->Expand(position_);
    return true;
}

// --- CV_DrawerManager ---

CV_Drawer* CV_DrawerManager::drawer(int index) const {
    if (index < 0 || index >= drawerCount()) return nullptr;
    return drawers_[static_cast<std::size_t>(index)];
}

// Makes a drawer of the class given by "classname" and ties it to an existing content element.
// "classname" and "tname" therefore have to be sent first. The drawer joins drawers_ at the very
// end, so until then n is both its index and the number of drawers before it.
void CV_DrawerManager::add(const char* title, const char* contentName, int contentHeight) {
    if (title == nullptr || *title == '\0' || contentName == nullptr || *contentName == '\0' || drawerClass_.empty()) {
        return;
    }
    contentHeight = std::max(contentHeight, 0);
    const long long n = static_cast<long long>(drawers_.size());
    Item* content = widgets::findDeep(this, contentName);
    if (content == nullptr) return;
    Item* made = NEW(drawerClass_.c_str(), nullptr, true);
    if (made == nullptr) return;
    auto* drawer = dynamic_cast<CV_Drawer*>(made);
    if (drawer == nullptr) {
        // The class name comes from the caller and may name some other element, which is deleted
        // again.
        made->del();
        return;
    }
    // Kept hidden while it is being filled and placed; it is shown at the end.
    drawer->setVisible(false);
    drawer->setPosition(static_cast<int>(n));
    Item* titleElement = widgets::findDeep(drawer, titleName_.c_str());
    if (titleElement == nullptr) return;
    titleElement->setSrc(title);
    drawer->setContent(content);
    content->setVisible(false);
    drawer->setContentHeight(contentHeight);
    const long long height = drawer->getHeight();
    // The content starts below n + 1 title bars, less the overlaps. For the second drawer (n = 1)
    // with height 30 and margin 5, y is 60 + 5 - 2 = 63 and the height correction is 2 - 60 = -58.
    content->setPos(clamp(static_cast<long long>(drawer->getX()) + indent_), clamp(height * (n + 1) + margin_ - 2 * n));
    content->Item2D::setSize(-100, -100, -indent_, clamp(2 * n - height * (n + 1)));
    // The first drawer starts open and forms the top stack by itself. Its content overrides the
    // size set above: with height 30 and margin 5 the correction is -40.
    if (n == 0) {
        drawer->setTopStack(true);
        drawer->setPos(0, 0);
        content->setVisible(true);
        content->Item2D::setSize(-100, -100, -indent_, clamp(-height - 2LL * margin_));
    } else {
        // Each later drawer starts under the one before it, with its content closed.
        const CV_Drawer* previous = drawers_.back();
        drawer->setTopStack(false);
        // The second drawer goes below the first one's content, which is open; later ones follow
        // the title before them.
        if (n == 1) {
            const Item* firstContent = drawers_.front()->content();
            drawer->setPos(0, firstContent != nullptr ? under(firstContent) : under(previous));
        } else {
            drawer->setPos(0, under(previous));
        }
        content->setVisible(false);
    }
    // One more title leaves less room for the earlier contents, so they are sized again. With
    // height 30 and n = 3 the first three get -117, -116 and -115, and the new one has 6 - 120 =
    // -114 from above, the same series.
    if (n > 2) {
        for (std::size_t i = 0; i < 3; ++i) {
            if (Item* each = drawers_[i]->content()) {
                each->Item2D::setSize(-100, -100, -indent_, clamp(n + static_cast<long long>(i) - height * (n + 1)));
            }
        }
        long long k = 2;
        for (std::size_t i = 3; i < drawers_.size(); ++i, ++k) {
            const CV_Drawer* twoBefore = drawers_[i - 2];
            drawers_[i]->setPos(0, clamp(static_cast<long long>(twoBefore->getY()) + twoBefore->getHeight() - k));
            if (Item* each = drawers_[i]->content()) {
                each->Item2D::setSize(-100, -100, -indent_, clamp(n + static_cast<long long>(i) - height * (n + 1)));
            }
        }
    }
    drawer->setVisible(true);
    drawers_.push_back(drawer);
}

// Relies on the top stack being an unbroken run from the first drawer, with the open drawer, if
// there is one, last in it. Each of the three cases below keeps that so. The first drawer never
// leaves the top stack.
void CV_DrawerManager::Expand(int position) {
    if (position < 0 || position >= drawerCount()) return;
    const std::size_t p = static_cast<std::size_t>(position);
    CV_Drawer* target = drawers_[p];
    // Neighbouring titles overlap by one pixel. With height 30 and the first at y 0, slots 1 and 2
    // lie at 29 and 58.
    const long long slotHeight = static_cast<long long>(drawers_.front()->getHeight()) - 1;
    const long long firstY = drawers_.front()->getY();
    auto slot = [&](std::size_t i) { return clamp(firstY + static_cast<long long>(i) * slotHeight); };
    auto hide = [](CV_Drawer* drawer) {
        if (Item* content = drawer->content()) content->setVisible(false);
    };
    // Where the drawer after an open one starts. A drawer without content counts as ending at its
    // own title.
    auto contentEnd = [](CV_Drawer* drawer, int adjust) {
        const Item* content = drawer->content();
        return content != nullptr ? clamp(static_cast<long long>(content->getY()) + content->getHeight() + adjust)
                                  : clamp(static_cast<long long>(drawer->getY()) + drawer->getHeight() + adjust);
    };
    const bool open = target->content() != nullptr && target->content()->isVisible();
    // The open drawer was chosen again: it closes, and the ones after it move up until the top
    // stack holds them all. Going forward matters, as each place is taken from the drawer before
    // it.
    if (target->inTopStack() && open) {
        hide(target);
        for (std::size_t i = p + 1; i < drawers_.size(); ++i) {
            drawers_[i]->setPos(0, under(drawers_[i - 1]));
            drawers_[i]->setTopStack(true);
        }
        return;
    }
    // A closed drawer of the top stack opens where it is, and those after it go below its content.
    // Drawers before it need no hiding, because the open one can only come later. From the second
    // follower on, just those still in the top stack are moved; the rest are already below.
    if (target->inTopStack()) {
        if (p + 1 < drawers_.size()) {
            CV_Drawer* next = drawers_[p + 1];
            next->setPos(0, contentEnd(target, 0));
            next->setTopStack(false);
            hide(next);
            for (std::size_t i = p + 2; i < drawers_.size(); ++i) {
                hide(drawers_[i]);
                if (drawers_[i]->inTopStack()) {
                    drawers_[i]->setPos(0, under(drawers_[i - 1]));
                    drawers_[i]->setTopStack(false);
                }
            }
        }
        if (Item* content = target->content()) content->setVisible(true);
        return;
    }
    // The target lies below the open content, so it and the drawers before it move up into their
    // slots. Choosing drawer 2 of four while drawer 0 is open puts 1 and 2 into slots 1 and 2 and
    // leaves 3 below the new content.
    hide(drawers_.front());
    for (std::size_t i = 1; i < p; ++i) {
        hide(drawers_[i]);
        if (!drawers_[i]->inTopStack()) {
            drawers_[i]->setPos(0, slot(i));
            drawers_[i]->setTopStack(true);
        }
    }
    target->setPos(0, slot(p));
    target->setTopStack(true);
    if (Item* content = target->content()) content->setVisible(true);
    if (p + 1 < drawers_.size()) {
        // Has to follow the target's own move. The drawers after this one chain from its new
        // place.
        drawers_[p + 1]->setPos(0, contentEnd(target, -1));
        drawers_[p + 1]->setTopStack(false);
        for (std::size_t i = p + 2; i < drawers_.size(); ++i) {
            drawers_[i]->setPos(0, under(drawers_[i - 1]));
            drawers_[i]->setTopStack(false);
        }
    }
}

std::intptr_t CV_DrawerManager::fun(int code, const char* args, Item* caller) {
    static const int kAdd = System::hascord("add");
    static const int kClassName = System::hascord("classname");
    static const int kTitleName = System::hascord("tname");
    static const int kSpace = System::hascord("space");
    static const int kDeal = System::hascord("deal");
    if (code == kAdd) {
        // One cell more than the call takes, so that a fourth argument is seen as one.
        PARAM cells[4];
        if (parseArgs("ssdd", args, cells) == 3) add(cells[0].text, cells[1].text, cells[2].value);
        return 1;
    }
    if (code == kClassName || code == kTitleName) {
        PARAM cells[1];
        if (parseArgs("s", args, cells) >= 1 && cells[0].text != nullptr) {
            const std::size_t length = std::strlen(cells[0].text);
            // Names of 1 to 20 characters are taken; others are ignored and the earlier name
            // stays.
            if (length >= 1 && length <= 20) (code == kClassName ? drawerClass_ : titleName_) = cells[0].text;
        }
        return 1;
    }
    if (code == kSpace) {
        PARAM cells[2];
        const int count = parseArgs("dd", args, cells);
        // Two numbers set indent and margin; one sets the indent and puts the margin back to 5.
        // Negative values change nothing. Placed drawers don't move at once, as the values are
        // read in add.
        if (count == 2 && cells[0].value >= 0 && cells[1].value >= 0) {
            indent_ = clamp(cells[0].value);
            margin_ = clamp(cells[1].value);
        } else if (count == 1 && cells[0].value >= 0) {
            indent_ = clamp(cells[0].value);
            margin_ = 5;
        }
        return 1;
    }
    if (code == kDeal) return 1;
    return Item::fun(code, args, caller);
}

// --- CV_ColligateDrawer ---

void CV_ColligateDrawer::OnCreated() {
    CV_DrawerManager::OnCreated();
    arrowName_ = "DrawerLeft";
    // In the order of the Arrow enum, which indexes pictures_. The spelling "Dowd" is part of the
    // file names.
    static const char* const kFiles[4] = {"DrawerLeftUp.gif", "DrawerLeftUpClick.gif", "DrawerLeftDowd.gif",
                                          "DrawerLeftDowdClick.gif"};
    for (int i = 0; i < 4; ++i) pictures_[i] = widgets::skinPicture("Config", kFiles[i]);
}

// Asks the page check first, then sets the arrows, and leaves the moving of drawers to the base
// class. A refused page change returns before any arrow or drawer is touched.
void CV_ColligateDrawer::Expand(int position) {
    Window* window = getWindow();
    Item* root = window != nullptr ? windowAsItem(window) : nullptr;
    Item* dialog = nullptr;
    if (root != nullptr) {
        const char* rootName = root->getName();
        // The window's root may be the dialog itself, so its own name is tested before the search
        // below it.
        dialog = rootName != nullptr && std::strcmp(rootName, "nDlgConfig") == 0 ? root : root->find("nDlgConfig", true);
    }
    // The cast crosses from Item to SettingsPages, which works if the dialog's class derives from
    // both. The result is not used here; the verdict is read from the variable below.
    if (auto* pages = dialog != nullptr ? dynamic_cast<SettingsPages*>(dialog) : nullptr) pages->testPageChange();
    if (Item* state = widgets::findDeep(this, kNavigationState)) {
        // Only an explicit "0" stops the switch. A missing state element or variable lets it go
        // on.
        const char* value = state->getVar(kChangeVariable) != nullptr ? state->getVarString(kChangeVariable) : nullptr;
        if (value != nullptr && std::strcmp(value, "0") == 0) return;
    }
    if (position < 0) return;
    CV_Drawer* target = nullptr;
    for (CV_Drawer* each : drawers_) {
        if (each->position() == position) target = each;
    }
    if (target == nullptr) return;
    // Choosing the open drawer closes it, so its arrow alone changes.
    if (target->content() != nullptr && target->content()->isVisible()) {
        if (Item* arrow = widgets::findDeep(target, arrowName_.c_str())) arrow->setSrc(pictures_[kUp].c_str());
        CV_DrawerManager::Expand(position);
        return;
    }
    for (CV_Drawer* each : drawers_) {
        Item* arrow = widgets::findDeep(each, arrowName_.c_str());
        // Each drawer needs an arrow element of this name; a missing one ends the call before
        // anything expands.
        if (arrow == nullptr) return;
        if (each == target) {
            // Read before the base Expand, which puts the target into the top stack and would make
            // both cases look the same.
            arrow->setSrc(pictures_[each->inTopStack() ? kDown : kDownClick].c_str());
        } else {
            arrow->setSrc(pictures_[kUpClick].c_str());
        }
    }
    CV_DrawerManager::Expand(position);
}

std::intptr_t CV_ColligateDrawer::fun(int code, const char* args, Item* caller) {
    static const int kFront = System::hascord("front");
    if (code == kFront) {
        if (!drawers_.empty()) {
            if (Item* arrow = widgets::findDeep(drawers_.front(), arrowName_.c_str())) arrow->setSrc(pictures_[kUpClick].c_str());
        }
        return 1;
    }
    // Other codes, such as "add" and "space", are handled by the manager.
    return CV_DrawerManager::fun(code, args, caller);
}

}  // namespace chatdesk
