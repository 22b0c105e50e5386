// The grid list, the tab strip, the image number and the track bar.
#include <algorithm>
#include <cstdint>
#include <new>

#include "Control.h"
#include "core/items/Param.h"
#include "render/images/Images.h"
#include "render/windows/Window.h"

namespace control {

namespace {

// Null comes back when the element has no window yet or the name is null or empty, so callers can
// pass raw script arguments and need to test just the result.
Item* findInWindow(Item* self, const char* name) {
    Window* window = self->getWindow();
    return window && name && *name ? windowAsItem(window)->find(name, true) : nullptr;
}

// A new element like the template, as a child of parent: same class, place, size and text.
void copyTemplate(Item* parent, Item* model) {
    // The class name from the markup wins. getClassName is the fallback when that name is null or
    // empty.
    const char* className = model->getZmlClassName();
    if (className == nullptr || *className == 0) className = model->getClassName();
    Item* copy = parent->NEW(className, nullptr, true);
    if (copy == nullptr) return;
    copy->setPos(model->getX(), model->getY());
    copy->setSize(model->getWidth(), model->getHeight());
    if (const char* text = model->getSrc()) copy->setSrc(text);
    // Visibility is not taken from the model: CMyList::fun may have hidden the template, and its
    // copies must still show.
    copy->setVisible(true);
}

}  // namespace

// --- CMyList ---
int CMyList::ISTHISCLASS(int code) {
    // The code of the class name is worked out on the first call and kept. A code that does not
    // match goes on to the base class, so an element answers for its ancestors too.
    static const int own = System::hascord("CMyList");
    return code == own ? 1 : Item::ISTHISCLASS(code);
}
// Makes a fresh object with default fields. Nothing is copied from this one, and the result is
// null when memory runs out.
Item* CMyList::clone() { return new (std::nothrow) CMyList(); }
const char* CMyList::getClassName() { return "CMyList"; }
const char* CMyList::GetRecordName() { return Item::GetRecordName(); }

// The calls handled here mostly store settings that OnCreated reads when it builds the grid, so a
// setting that arrives after that changes no existing cell. A known code returns 1 even when its
// argument is unusable, and any other code goes to Item::fun.
std::intptr_t CMyList::fun(int code, const char* args, Item* caller) {
    static const int rowNum = System::hascord("RowNum"), columnNum = System::hascord("ColumnNum"),
                     listWidth = System::hascord("ListWidth"), listHeight = System::hascord("ListHeight"),
                     rowDistance = System::hascord("RowDistance"), columnDistance = System::hascord("ColumnDistance"),
                     ena = System::hascord("EnaImg"), dis = System::hascord("DisImg"), over = System::hascord("OverImg"),
                     click = System::hascord("ClickImg"), isEna = System::hascord("isEna"),
                     addItem = System::hascord("AddItem");
    // These pointers and numberCodes below are matched by index, so a new setting has to go into
    // the same place in both.
    int* const numbers[6] = {&rows_, &columns_, &cellWidth_, &cellHeight_, &rowGap_, &columnGap_};
    const int numberCodes[6] = {rowNum, columnNum, listWidth, listHeight, rowDistance, columnDistance};
    for (int i = 0; i < 6; ++i) {
        if (code == numberCodes[i]) {
            *numbers[i] = leadingInt(args);
            return 1;
        }
    }
    // The order follows CMyButton::State. The cells later pick a path with kEnabled, kDisabled,
    // kOver or kPressed as the index.
    const int pathCodes[4] = {ena, dis, over, click};
    for (int i = 0; i < 4; ++i) {
        if (code == pathCodes[i]) {
            paths_[i] = args ? args : "";
            return 1;
        }
    }
    if (code == isEna) {
        enabled_ = truthText(args);
        return 1;
    }
    if (code == addItem) {
        // The argument is tried first as the name of an element in the window. If there is none,
        // it is taken as a class name and a new child of the list becomes the template.
        template_ = findInWindow(this, args);
        if (template_ == nullptr && args && *args) template_ = NEW(args, nullptr, true);
        // A template that is the list's own child is hidden, as it serves as a model. One that
        // lives elsewhere on the page stays as it is.
        if (template_ && template_->getParent() == this) template_->setVisible(false);
        return 1;
    }
    return Item::fun(code, args, caller);
}

void CMyList::OnCreated() {
    Item::OnCreated();
    // Negative counts are tested one by one because two of them would multiply to a positive
    // product. The 64-bit product cannot overflow: 2147483647 x 2147483647 is about 4.6e18. Zero
    // rows or columns pass and make no cells.
    if (rows_ < 0 || columns_ < 0 ||
        static_cast<long long>(rows_) * static_cast<long long>(columns_) > kMaxCells) {
        System::Print("CMyList: %d x %d cells are more than %lld", rows_, columns_, kMaxCells);
        return;
    }
    for (int r = 0; r < rows_; ++r) {
        for (int c = 0; c < columns_; ++c) {
            // Cells are made row by row, so cell (r, c) sits at index r * columns_ + c. If one
            // cannot be made, building stops and the earlier cells stay.
            auto* cell = dynamic_cast<CMyListUnit*>(NEW("CMyListUnit", nullptr, true));
            if (cell == nullptr) return;
            cell->setSize(cellWidth_, cellHeight_);
            // With cells 100 wide and a gap of 10, column 2 starts at 2 * (100 + 10) = 220. The
            // sum and product are 64-bit, and the result is clamped to int just before setPos.
            const long long x = static_cast<long long>(c) * (static_cast<long long>(cellWidth_) + columnGap_);
            const long long y = static_cast<long long>(r) * (static_cast<long long>(cellHeight_) + rowGap_);
            cell->setPos(static_cast<int>(std::clamp<long long>(x, INT32_MIN, INT32_MAX)),
                         static_cast<int>(std::clamp<long long>(y, INT32_MIN, INT32_MAX)));
            // setup runs before the template is copied, so the cell's picture is created ahead of
            // the template's copy among its children.
            cell->setup(paths_, enabled_);
            if (template_) copyTemplate(cell, template_);
            cells_.push_back(cell);
        }
    }
}

// A cell calls this before it marks itself pressed, which is how a list keeps at most one pressed
// cell. Cells of other lists are not touched.
void CMyList::releasePressed() {
    for (CMyListUnit* cell : cells_) {
        if (cell->isPressed()) cell->release();
    }
}

// --- CMyListUnit ---
int CMyListUnit::ISTHISCLASS(int code) {
    static const int own = System::hascord("CMyListUnit");
    return code == own ? 1 : Item::ISTHISCLASS(code);
}
Item* CMyListUnit::clone() { return new (std::nothrow) CMyListUnit(); }
const char* CMyListUnit::getClassName() { return "CMyListUnit"; }
const char* CMyListUnit::GetRecordName() { return Item::GetRecordName(); }

// The cell takes its own copy of the paths, so it does not depend on the list's strings
// afterwards.
void CMyListUnit::setup(const std::string (&paths)[4], bool enabled) {
    for (int i = 0; i < 4; ++i) paths_[i] = paths[i];
    enabled_ = enabled;
    setPicturePath(enabled ? paths_[CMyButton::kEnabled] : paths_[CMyButton::kDisabled]);
}

// The image child is made on the first call and reused from then on. An empty path is recorded in
// shown_, but the image keeps the picture it already has.
void CMyListUnit::setPicturePath(const std::string& path) {
    shown_ = path;
    if (picture_ == nullptr) picture_ = dynamic_cast<Images*>(NEW("img", nullptr, true));
    if (picture_ && !path.empty()) picture_->setSrc(path.c_str());
}

void CMyListUnit::release() {
    pressed_ = false;
    setPicturePath(paths_[CMyButton::kEnabled]);
}

void CMyListUnit::OnMouseOver() {
    // A pressed cell keeps its pressed picture while the pointer comes and goes, until release
    // puts it back.
    if (enabled_ && !pressed_) setPicturePath(paths_[CMyButton::kOver]);
    over_ = true;
}

void CMyListUnit::OnMouseOut() {
    if (enabled_ && !pressed_) setPicturePath(paths_[CMyButton::kEnabled]);
    over_ = false;
}

bool CMyListUnit::OnMouseDownL(MouseEvent*, int, int) {
    if (enabled_) {
        // This has to come before the cell is marked: run afterwards, it would release this cell
        // as well. Pressing an already pressed cell releases it and presses it again.
        if (auto* list = dynamic_cast<CMyList*>(getParent())) list->releasePressed();
        setPicturePath(paths_[CMyButton::kPressed]);
        pressed_ = true;
    }
    // The down counts as handled even when the cell is disabled.
    return true;
}

// --- CTabControl ---
int CTabControl::ISTHISCLASS(int code) {
    static const int own = System::hascord("CTabControl");
    return code == own ? 1 : Item::ISTHISCLASS(code);
}
Item* CTabControl::clone() { return new (std::nothrow) CTabControl(); }
const char* CTabControl::getClassName() { return "CTabControl"; }
const char* CTabControl::GetRecordName() { return Item::GetRecordName(); }

// --- CTabControlButton ---
int CTabControlButton::ISTHISCLASS(int code) {
    static const int own = System::hascord("CTabControlButton");
    return code == own ? 1 : Item::ISTHISCLASS(code);
}
Item* CTabControlButton::clone() { return new (std::nothrow) CTabControlButton(); }
const char* CTabControlButton::getClassName() { return "CTabControlButton"; }
const char* CTabControlButton::GetRecordName() { return Item::GetRecordName(); }

// The strip holds plain pointers to its tabs, so a tab takes itself out of the list here.
// Otherwise the loop in another tab's OnMouseDownL would call a deleted one. A tab whose OnCreated
// has not run has no strip_ and is not in the list.
CTabControlButton::~CTabControlButton() {
    if (strip_) {
        auto& list = strip_->buttons();
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
}

CTabControl* CTabControlButton::strip() { return dynamic_cast<CTabControl*>(getParent()); }

std::intptr_t CTabControlButton::fun(int code, const char* args, Item* caller) {
    static const int ena = System::hascord("EnaImg"), dis = System::hascord("DisImg"), over = System::hascord("OverImg"),
                     click = System::hascord("ClickImg"), addItem = System::hascord("AddItem");
    // Same order as CMyButton::State, since show and deselect index pictures_ with those values.
    const int pathCodes[4] = {ena, dis, over, click};
    for (int i = 0; i < 4; ++i) {
        if (code == pathCodes[i]) {
            if (pictures_[i] == nullptr) pictures_[i] = dynamic_cast<Images*>(NEW("img", nullptr, true));
            if (pictures_[i] && args) {
                pictures_[i]->resetSize(true);
                pictures_[i]->setSrc(args);
            }
            return 1;
        }
    }
    if (code == addItem) {
        page_ = findInWindow(this, args);
        // A page made from a class name becomes a child of the tab's parent, next to the tab and
        // not inside it. Without a parent no page is made.
        if (page_ == nullptr && args && *args && getParent()) page_ = getParent()->NEW(args, nullptr, true);
        return 1;
    }
    return Item::fun(code, args, caller);
}

void CTabControlButton::show(int state) {
    // With no picture for the state, the current one stays. A tab without "OverImg" therefore
    // keeps its enabled picture under the pointer.
    if (pictures_[state] == nullptr) return;
    for (Images* picture : pictures_) {
        if (picture && picture->isVisible()) picture->setVisible(false);
    }
    pictures_[state]->setVisible(true);
}

void CTabControlButton::OnCreated() {
    Item::OnCreated();
    strip_ = strip();
    // takeFirst answers true once per strip, so one tab keeps its initial selected_ = true. The
    // others, and a tab outside a strip, are deselected here, which also hides their pages.
    if (strip_ && strip_->takeFirst()) {
        // The first tab stays selected as it is.
    } else {
        deselect();
    }
    if (strip_) strip_->buttons().push_back(this);
}

void CTabControlButton::deselect() {
    // selected_ starts out true, so the call from OnCreated gets past this test and does its work.
    // Later calls on an unselected tab do nothing.
    if (!selected_) return;
    if (pictures_[CMyButton::kEnabled]) {
        show(CMyButton::kEnabled);
    } else {
        // show would leave the pressed picture standing when there is no enabled one, so here the
        // pictures are hidden directly.
        for (Images* picture : pictures_) {
            if (picture && picture->isVisible()) picture->setVisible(false);
        }
    }
    if (page_) page_->setVisible(false);
    selected_ = false;
}

bool CTabControlButton::OnMouseDownL(MouseEvent*, int, int) {
    if (!enabled_ || selected_) return true;
    if (strip_) {
        // This tab is in the list too, but it is not selected at this point, so its own deselect
        // returns at once.
        for (CTabControlButton* other : strip_->buttons()) other->deselect();
    }
    for (Images* picture : pictures_) {
        if (picture && picture->isVisible()) picture->setVisible(false);
    }
    // The hiding above does not depend on this picture, so a tab without "ClickImg" shows no
    // picture while selected.
    if (pictures_[CMyButton::kPressed]) pictures_[CMyButton::kPressed]->setVisible(true);
    selected_ = true;
    // The page is shown after the others were deselected. If two tabs share a page, deselecting
    // the old tab hides it and this line brings it back.
    if (page_) page_->setVisible(true);
    return true;
}

void CTabControlButton::OnMouseOver() {
    if (!enabled_ || selected_) return;
    show(CMyButton::kOver);
    over_ = true;
}

void CTabControlButton::OnMouseOut() {
    if (!enabled_ || selected_) return;
    show(CMyButton::kEnabled);
    over_ = false;
}

// --- CImageNum ---
int CImageNum::ISTHISCLASS(int code) {
    static const int own = System::hascord("CImageNum");
    return code == own ? 1 : Item::ISTHISCLASS(code);
}
Item* CImageNum::clone() { return new (std::nothrow) CImageNum(); }
const char* CImageNum::getClassName() { return "CImageNum"; }
const char* CImageNum::GetRecordName() { return Item::GetRecordName(); }

std::intptr_t CImageNum::fun(int code, const char* args, Item* caller) {
    static const int imageSrc = System::hascord("ImageSrc"), num = System::hascord("Num"),
                     center = System::hascord("center");
    if (code == imageSrc) {
        PARAM cells[2];
        // Both a path and a frame count are needed. With anything else, or a count below 1, the
        // strip set earlier stays in force.
        if (args && Item::getParamByStr("si", args, cells) == 2) {
            if (cells[1].value < 1) {
                System::Print("CImageNum: the strip %s needs at least one frame, not %d", cells[0].text, cells[1].value);
            } else {
                strip_ = cells[0].text ? cells[0].text : "";
                frames_ = cells[1].value;
            }
        }
        return 1;
    }
    if (code == num) {
        // The text is stored unchecked. OnCreated decides whether it is a number.
        number_ = args ? args : "";
        return 1;
    }
    if (code == center) {
        centre_ = truthText(args);
        return 1;
    }
    return Item::fun(code, args, caller);
}

void CImageNum::OnCreated() {
    Item::OnCreated();
    // Anything but digits refuses the whole text, a sign or a decimal point included. An empty
    // text passes this test and simply makes no digits.
    if (number_.find_first_not_of("0123456789") != std::string::npos) {
        System::Print("请传数字");
        return;
    }
    if (frames_ < 1) {
        System::Print("CImageNum: no digit strip");
        return;
    }
    const long long n = static_cast<long long>(number_.size());
    for (long long i = 0; i < n; ++i) {
        auto* digit = dynamic_cast<Images*>(NEW("img", nullptr, true));
        if (digit == nullptr) return;
        digit->resetSize(true);
        digit->setSrc(strip_.c_str());
        // The strip is cut into frames before the size is read, because the layout below needs the
        // size of one frame: a strip of 8 x 120 with ten frames gives 8 x 12.
        digit->clipani(frames_);
        const int value = number_[static_cast<std::size_t>(i)] - '0';
        // A digit's value is its frame index. With a strip of four frames a 7 has no frame, so no
        // index is set for it.
        if (value < frames_) digit->setAniIndex(value);
        const long long w = digit->getWidth();
        const long long h = digit->getHeight();
        long long x = i * w;
        long long y = 0;
        if (centre_) {
            // Three digits 8 wide in an element 100 wide start at 50 - 12 = 38, then 46 and 54.
            // The total n * w is halved as a whole, so the row is centred and not the single
            // digit.
            x = i * w + getWidth() / 2 - n * w / 2;
            y = getHeight() / 2 - h / 2;
        }
        digit->setPos(static_cast<int>(std::clamp<long long>(x, INT32_MIN, INT32_MAX)),
                      static_cast<int>(std::clamp<long long>(y, INT32_MIN, INT32_MAX)));
    }
}

// --- TrackBar ---
int TrackBar::ISTHISCLASS(int code) {
    static const int own = System::hascord("TrackBar");
    return code == own ? 1 : Item::ISTHISCLASS(code);
}
Item* TrackBar::clone() { return new (std::nothrow) TrackBar(); }
const char* TrackBar::getClassName() { return "TrackBar"; }
const char* TrackBar::GetRecordName() { return Item::GetRecordName(); }

// This is the distance the button's left edge can travel, shared by setValue, valueOfButton and
// OnMouseDownL so that they agree on the ends. Callers that divide by it must rule out 0 first.
int TrackBar::span() const {
    if (button_ == nullptr) return 0;
    const long long span = static_cast<long long>(length_) - button_->getWidth();
    return span > 0 ? static_cast<int>(std::min<long long>(span, INT32_MAX)) : 0;
}

void TrackBar::setValue(int value) {
    if (button_ == nullptr) {
        System::Print("拖动条不存在");
        return;
    }
    if (value < 0) {
        System::Print("设定拖动条位置出错 - 数值过小");
        value = 0;
    } else if (value > 10000) {
        System::Print("设定拖动条位置出错 - 数值过大");
        value = 10000;
    }
    // With start 0 and a span of 180, 5000 gives 0 + 5000 * 180 / 10000 = 90. Moving the button
    // this way does not report to the receiver.
    const long long x = static_cast<long long>(start_) + static_cast<long long>(value) * span() / 10000;
    button_->setPos(static_cast<int>(std::clamp<long long>(x, INT32_MIN, INT32_MAX)), button_->getY());
}

int TrackBar::valueOfButton() const {
    if (button_ == nullptr || span() == 0) return 0;
    // The inverse of setValue, rounded towards zero: 5001 on a span of 180 places the button at
    // 90, which reads back as 5000. The clamp covers a button that currently stands outside the
    // track.
    const long long value = (static_cast<long long>(button_->getX()) - start_) * 10000 / span();
    return static_cast<int>(std::clamp<long long>(value, 0, 10000));
}

int TrackBar::reportValue() {
    const int value = valueOfButton();
    System::Print("Value: %d", value);
    // The receiver is looked up by name at each report, so it may be created after "CallItem" was
    // given. An empty name finds nothing and the value is just printed.
    if (Item* receiver = findInWindow(this, receiver_.c_str())) {
        receiver->fun("GetValue", std::to_string(value).c_str(), this);
    }
    return value;
}

std::intptr_t TrackBar::fun(int code, const char* args, Item* caller) {
    static const int dragBarPos = System::hascord("DragBarPos"), backImgSrc = System::hascord("BackImgSrc"),
                     dragImgSrc = System::hascord("DragImgSrc"), dragImgPos = System::hascord("DragImgPos"),
                     dragBarBtn = System::hascord("DragBarBtn"), valueCode = System::hascord("Value"),
                     callItem = System::hascord("CallItem");
    if (code == dragBarPos) {
        PARAM cells[3];
        if (args && Item::getParamByStr("iii", args, cells) == 3) {
            start_ = cells[0].value;
            trackY_ = cells[1].value;
            length_ = cells[2].value;
            // The button is moved here only if "DragBarBtn" came first. Its centre goes to the
            // start: with start 0 and a width of 20 it lands at -10, and TrackBarBtn::update then
            // moves it to 0.
            if (button_) {
                const long long x = static_cast<long long>(start_) - button_->getWidth() / 2;
                button_->setPos(static_cast<int>(std::clamp<long long>(x, INT32_MIN, INT32_MAX)), trackY_);
            }
        }
        return 1;
    }
    if (code == backImgSrc) {
        if (background_ == nullptr) background_ = dynamic_cast<Images*>(NEW("img", nullptr, true));
        if (background_ && args) {
            background_->setSrc(args);
            // The background takes the bar's size of this moment, so the bar's size should be set
            // before "BackImgSrc".
            background_->setSize(getWidth(), getHeight());
        }
        return 1;
    }
    if (code == dragImgSrc) {
        // The fill picture sits in a holder of its own. update changes the holder's width as the
        // button moves, while the picture inside keeps its size.
        if (holder_ == nullptr) holder_ = NEW("item", nullptr, true);
        if (holder_ && fill_ == nullptr) fill_ = dynamic_cast<Images*>(holder_->NEW("img", nullptr, true));
        if (fill_ && args) {
            fill_->resetSize(true);
            fill_->setSrc(args);
            // The height can be read only once the source is set. The width starts at 0 and is
            // left to update.
            holder_->setSize(0, fill_->getHeight());
        }
        return 1;
    }
    if (code == dragImgPos) {
        PARAM cells[2];
        if (holder_ == nullptr) {
            System::Print("图片不存在，无法设定位置");
        } else if (args && Item::getParamByStr("ii", args, cells) == 2) {
            holder_->setPos(cells[0].value, cells[1].value);
        }
        return 1;
    }
    if (code == dragBarBtn) {
        // The name is searched from the bar itself, not from the window. Once a button is found,
        // later names are ignored.
        if (button_ == nullptr && args && *args) button_ = find(args, true);
        return 1;
    }
    if (code == valueCode) {
        setValue(leadingInt(args));
        return 1;
    }
    if (code == callItem) {
        receiver_ = args ? args : "";
        return 1;
    }
    return Item::fun(code, args, caller);
}

void TrackBar::OnCreated() {
    Item::OnCreated();
    if (button_) {
        // The button must pass its mouse down on, as it would otherwise handle the press itself.
        if (auto* asButton = dynamic_cast<CMyButton*>(button_)) asButton->setPassMouseDown(true);
        button_->setDrag("self");
    }
    // The starting value is sent out once, so the receiver has it before the user moves anything.
    // Without a button that value is 0.
    reportValue();
}

void TrackBar::update() {
    if (button_ && holder_) {
        // The holder reaches from the track's start to the button's left edge. A button left of
        // the start gives 0 and not a negative width.
        const long long width = static_cast<long long>(button_->getX()) - start_;
        holder_->setSize(static_cast<int>(std::clamp<long long>(width, 0, INT32_MAX)), holder_->getHeight());
    }
    Item::update();
}

bool TrackBar::OnMouseDownL(MouseEvent* event, int x, int y) {
    if (button_) {
        long long along = static_cast<long long>(x) - start_;
        if (along < 0) along = 0;
        if (along > length_) {
            System::Print("拖动条的限制长度为%d", length_);
            along = length_;
        }
        // The button centred on the click, kept inside the track.
        long long left = along - button_->getWidth() / 2;
        // On a track of 200 with a button 20 wide, a click at 100 gives 90. One at 250 is cut to
        // 200, gives 190 and ends at 180.
        left = std::clamp<long long>(left, 0, span());
        button_->setPos(static_cast<int>(start_ + left), button_->getY());
        reportValue();
    }
    return Item::OnMouseDownL(event, x, y);
}

// --- TrackBarBtn ---
int TrackBarBtn::ISTHISCLASS(int code) {
    static const int own = System::hascord("TrackBarBtn");
    return code == own ? 1 : CMyButton::ISTHISCLASS(code);
}
Item* TrackBarBtn::clone() { return new (std::nothrow) TrackBarBtn(); }
const char* TrackBarBtn::getClassName() { return "TrackBarBtn"; }
const char* TrackBarBtn::GetRecordName() { return Item::GetRecordName(); }

// Climbs through the parents, so the button may be nested deeper inside the bar. The result is
// null when there is no bar above it.
TrackBar* TrackBarBtn::bar() {
    for (Item* up = getParent(); up != nullptr; up = up->getParent()) {
        if (auto* track = dynamic_cast<TrackBar*>(up)) return track;
    }
    return nullptr;
}

void TrackBarBtn::update() {
    if (TrackBar* track = bar()) {
        // OnDrag does not limit the movement, so the button is brought back here on each update.
        // For start 0, length 200 and width 20 the last allowed place is 180.
        const long long end = static_cast<long long>(track->trackStart()) + track->trackLength() - getWidth();
        if (getX() > end) {
            // When the button is wider than the track, end lies before the start, and the start
            // wins.
            setPos(static_cast<int>(std::max<long long>(end, track->trackStart())), getY());
            if (Item* holder = track->fillHolder()) {
                holder->setSize(static_cast<int>(std::max<long long>(end - track->trackStart(), 0)), holder->getHeight());
            }
        }
        if (getX() < track->trackStart()) setPos(track->trackStart(), getY());
    }
    CMyButton::update();
}

// The vertical part is replaced by 0, which keeps the button on its track line.
bool TrackBarBtn::OnDrag(int dx, int) { return CMyButton::OnDrag(dx, 0); }

void TrackBarBtn::OnDraged() {
    // The value is reported when the drag ends, not while it goes on. valueOfButton clamps, so it
    // is right even if update has not yet pulled the button back.
    if (TrackBar* track = bar()) track->reportValue();
}

}  // namespace control
