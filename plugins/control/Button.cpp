// The image button and its click area.
#include <climits>
#include <cstdio>
#include <new>

#include "Control.h"
#include "core/items/Param.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "render/images/Images.h"

namespace control {

// Anything but "false", in either letter case, counts as true, and so do null, the empty string
// and "0".
bool truthText(const char* text) { return platform::gbkLower(text ? text : "") != "false"; }

// Reads the number at the start of a text and ignores what follows: "  -12px" gives -12, and "abc"
// or null gives 0. Values beyond int stop at INT_MAX or INT_MIN.
int leadingInt(const char* text) {
    if (text == nullptr) return 0;
    const char* at = text;
    while (*at == ' ') ++at;
    bool negative = false;
    if (*at == '-' || *at == '+') negative = *at++ == '-';
    long long value = 0;
    for (; *at >= '0' && *at <= '9'; ++at) {
        value = value * 10 + (*at - '0');
        // Held at 2147483648, one past INT_MAX, so that long digit runs cannot overflow while
        // "-2147483648" still comes out exactly.
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) return static_cast<int>(-value < INT_MIN ? INT_MIN : -value);
    return static_cast<int>(value > INT_MAX ? INT_MAX : value);
}

namespace {

// Parses args by signature and says whether every argument came.
struct Arguments {
    // The longest signature used here, "iiii", fills all four cells; a longer one needs a larger
    // array.
    PARAM cells[4];
    int count = 0;
    Arguments(const char* signature, const char* args) {
        count = args ? Item::getParamByStr(signature, args, cells) : 0;
        // One letter of the signature stands for one argument, so "sii" is full at a count of 3.
        // Null args count as 0.
        full = count == static_cast<int>(std::char_traits<char>::length(signature));
    }
    bool full = false;
    const char* text(int i) const { return cells[i].text ? cells[i].text : ""; }
    int number(int i) const { return cells[i].value; }
};

// A relative name is the page's: it lies beside the script file that made the element.
bool fileThere(Item* self, const std::string& name) {
    std::string full = name;
    const std::string* creator = self->getCreateFile();
    if (!platform::isAbsoluteName(name) && creator != nullptr) {
        // Either kind of slash ends the folder: a creator of "ui/page.txt" and the name
        // "ok_ena.png" give "ui/ok_ena.png". With no slash the name is tried as it stands.
        const std::size_t slash = creator->find_last_of("/\\");
        if (slash != std::string::npos) full = creator->substr(0, slash + 1) + name;
    }
    std::FILE* file = platform::openFile(full, "rb");
    if (file == nullptr) return false;
    std::fclose(file);
    return true;
}

}  // namespace

// --- CMyButton ---
int CMyButton::ISTHISCLASS(int code) {
    static const int own = System::hascord("CMyButton");
    // A code that is not this class's own is passed to Item, so the button also answers to what
    // its base accepts.
    return code == own ? 1 : Item::ISTHISCLASS(code);
}
Item* CMyButton::clone() { return new (std::nothrow) CMyButton(); }
const char* CMyButton::getClassName() { return "CMyButton"; }
const char* CMyButton::GetRecordName() { return Item::GetRecordName(); }

// Empty here; a subclass can override it to act on a click before the script does.
void CMyButton::OnClickHook() {}

// Makes a state's picture on first use and keeps it for later calls. It starts hidden, so loading
// a picture does not show it; null means that NEW gave no Images.
Images* CMyButton::makePicture(State state) {
    if (pictures_[state] == nullptr) {
        auto* picture = dynamic_cast<Images*>(NEW("img", nullptr, true));
        if (picture == nullptr) return nullptr;
        picture->setVisible(false);
        pictures_[state] = picture;
    }
    return pictures_[state];
}

void CMyButton::areaFromPicture(const Images* picture) {
    // A picture sets the click area only while its width or height is still 0. With no area given,
    // an 80 by 30 picture makes it 80 by 30, and later pictures leave it alone.
    if (picture == nullptr || (areaRect_[2] != 0 && areaRect_[3] != 0)) return;
    areaRect_[2] = picture->getWidth();
    areaRect_[3] = picture->getHeight();
    placeArea();
}

void CMyButton::placeArea() {
    // The area is made in OnCreated. Until then the rectangle waits in areaRect_, and OnCreated
    // applies it.
    if (area_ == nullptr) return;
    area_->setPos(areaRect_[0], areaRect_[1]);
    area_->setSize(areaRect_[2], areaRect_[3]);
}

void CMyButton::setWhole(State state, const char* path) {
    Images* picture = makePicture(state);
    if (picture == nullptr) return;
    picture->resetSize(true);  // its own natural size
    picture->setSrc(path);
    areaFromPicture(picture);
}

void CMyButton::setStripFrame(State state, const char* path, int index, int count) {
    if (count < 1) {
        System::Print("CMyButton: the strip %s needs at least one frame, not %d", path, count);
        return;
    }
    // Frames count from 0, so a strip of 4 takes 0 to 3.
    if (index < 0 || index >= count) {
        System::Print("CMyButton: frame %d is not in the strip %s of %d", index, path, count);
        return;
    }
    Images* picture = makePicture(state);
    if (picture == nullptr) return;
    picture->resetSize(true);
    picture->setSrc(path);
    picture->clipani(count);
    picture->setAniIndex(index);
    areaFromPicture(picture);
}

void CMyButton::setStripAnimation(State state, const char* path, int frames, float speed) {
    if (frames < 1) {
        System::Print("CMyButton: the strip %s needs at least one frame, not %d", path, frames);
        return;
    }
    Images* picture = makePicture(state);
    if (picture == nullptr) return;
    picture->resetSize(true);
    picture->setSrc(path);
    picture->clipani(frames);
    picture->setAnispeed(speed);
    areaFromPicture(picture);
}

// Builds one name per state: "ok" and "png" give ok_ena.png, ok_dis.png, ok_over.png and
// ok_click.png. The index is cast to State, so the parts must stay in that order.
void CMyButton::autoSet(const char* base, const char* extension) {
    static const char* const parts[4] = {"_ena.", "_dis.", "_over.", "_click."};
    for (int state = 0; state < 4; ++state) {
        const std::string name = std::string(base) + parts[state] + extension;
        // A missing file leaves its picture unmade, which lets the area handlers keep the present
        // picture for that state. Only a missing enabled picture is reported.
        if (fileThere(this, name)) {
            setWhole(static_cast<State>(state), name.c_str());
        } else if (state == kEnabled) {
            System::Print("无法找到文件%s", name.c_str());
        }
    }
}

void CMyButton::autoSetStrip(const char* path, int count) {
    if (count < 1) {
        System::Print("CMyButton: the strip %s needs at least one frame, not %d", path, count);
        return;
    }
    // Frame 0 enabled, 1 over, 2 pressed, 3 disabled, as far as the strip reaches.
    static const State order[4] = {kEnabled, kOver, kPressed, kDisabled};
    // A strip of 3 sets no disabled picture; a strip of 6 is still divided by 6, but only its
    // first four frames are used.
    for (int frame = 0; frame < count && frame < 4; ++frame) setStripFrame(order[frame], path, frame, count);
}

// Hides all pictures before showing one, so callers first check that the state has a picture;
// otherwise the button would vanish.
void CMyButton::showState(State state) {
    for (Images* picture : pictures_) {
        if (picture && picture->isVisible()) picture->setVisible(false);
    }
    if (pictures_[state]) pictures_[state]->setVisible(true);
}

void CMyButton::OnCreated() {
    Item::OnCreated();
    for (Images* picture : pictures_) {
        if (picture) picture->setVisible(false);
    }
    if (enabled_ && pictures_[kEnabled]) pictures_[kEnabled]->setVisible(true);
    if (!enabled_ && pictures_[kDisabled]) pictures_[kDisabled]->setVisible(true);
    // The area is created once, then given the rectangle and border colour that script calls may
    // have stored before this point.
    if (area_ == nullptr) area_ = NEW("CButtonEffectArea", nullptr, true);
    placeArea();
    if (area_ && areaBorder_) area_->setBorder(borderColour_);
}

void CMyButton::update() {
    if (enabled_) {
        if (pictures_[kDisabled] && pictures_[kDisabled]->isVisible()) pictures_[kDisabled]->setVisible(false);
    } else if (pictures_[kDisabled]) {
        // Repeated at each update, so a disabled button goes back to its disabled picture whatever
        // was shown in between.
        showState(kDisabled);
    }
    Item::update();
}

void CMyButton::areaOver() {
    if (!enabled_) return;
    if (pictures_[kOver]) showState(kOver);
    // Set even without an over picture, because areaUp uses it to decide whether a release is a
    // click.
    over_ = true;
}

void CMyButton::areaOut() {
    if (!enabled_) return;
    if (pictures_[kEnabled]) showState(kEnabled);
    over_ = false;
}

// Returns whether the press ends here. A disabled button swallows it; an enabled one lets it
// through only after SendDownL has set passMouseDown_.
bool CMyButton::areaDown() {
    if (!enabled_) return true;
    if (pictures_[kPressed]) showState(kPressed);
    if (clickOffset_) setOffset(offsetX_, offsetY_);
    return !passMouseDown_;
}

void CMyButton::areaUp() {
    if (!enabled_) return;
    if (over_) {
        if (pictures_[kOver]) showState(kOver);
    } else if (pictures_[kEnabled]) {
        showState(kEnabled);
    }
    // Takes back the shift that areaDown made, also when the pointer has left the button.
    if (clickOffset_) setOffset(0, 0);
    // A release counts as a click only with the pointer over the area: press, move out, release
    // runs nothing. The hook runs before the script's ClickToDo.
    if (over_) {
        OnClickHook();
        scriptprc("ClickToDo");
    }
}

// Runs a script command by its code. The codes are worked out once and kept in statics. 1 means
// that the command was recognised, even if incomplete arguments made it do nothing; an unknown
// code goes to Item.
std::intptr_t CMyButton::fun(int code, const char* args, Item* caller) {
    static const int ena = System::hascord("EnaImg"), dis = System::hascord("DisImg"),
                     overImg = System::hascord("OverImg"), click = System::hascord("ClickImg"),
                     ena2 = System::hascord("EnaImg2"), dis2 = System::hascord("DisImg2"),
                     over2 = System::hascord("OverImg2"), click2 = System::hascord("ClickImg2"),
                     enaAni = System::hascord("EnaAni"), disAni = System::hascord("DisAni"),
                     overAni = System::hascord("OverAni"), clickAni = System::hascord("ClickAni"),
                     autoSetImg = System::hascord("AutoSetImg"), autoSetImg2 = System::hascord("AutoSetImg2"),
                     isEna = System::hascord("isEna"), effectArea = System::hascord("EffectArea"),
                     effectAreaBorder = System::hascord("EffectAreaBorder"),
                     clickOffset = System::hascord("ClickOffset"), sendDownL = System::hascord("SendDownL"),
                     test = System::hascord("test");
    // Position in each table is the State value, so the three tables must keep the same order:
    // OverImg2 is found at index 2 and sets the picture of state 2.
    const int whole[4] = {ena, dis, overImg, click};
    const int strip[4] = {ena2, dis2, over2, click2};
    const int animated[4] = {enaAni, disAni, overAni, clickAni};
    for (int state = 0; state < 4; ++state) {
        if (code == whole[state]) {
            if (args) setWhole(static_cast<State>(state), args);
            return 1;
        }
        if (code == strip[state]) {
            const Arguments a("sii", args);
            if (a.full) setStripFrame(static_cast<State>(state), a.text(0), a.number(1), a.number(2));
            return 1;
        }
        if (code == animated[state]) {
            const Arguments a("sif", args);
            // The third argument is a fraction, so it is read from the cell's real member instead
            // of through number().
            if (a.full) setStripAnimation(static_cast<State>(state), a.text(0), a.number(1), a.cells[2].real);
            return 1;
        }
    }
    if (code == autoSetImg) {
        const Arguments a("ss", args);
        if (a.full) autoSet(a.text(0), a.text(1));
        return 1;
    }
    if (code == autoSetImg2) {
        const Arguments a("si", args);
        if (a.full) autoSetStrip(a.text(0), a.number(1));
        return 1;
    }
    if (code == isEna) {
        // With no argument truthText gives true, so a bare isEna enables the button.
        enabled_ = truthText(args);
        const State shown = enabled_ ? kEnabled : kDisabled;
        if (pictures_[shown]) showState(shown);
        return 1;
    }
    if (code == effectArea) {
        const Arguments a("iiii", args);
        if (a.full) {
            // The rectangle changes only when all four numbers came. A width or height of 0 lets
            // the next picture set the size.
            for (int i = 0; i < 4; ++i) areaRect_[i] = a.number(i);
            placeArea();
        }
        return 1;
    }
    if (code == effectAreaBorder) {
        areaBorder_ = true;
        borderColour_ = toRgb(args ? args : "");
        // If the area does not exist yet, the stored colour and flag make OnCreated draw the
        // border.
        if (area_) area_->setBorder(borderColour_);
        return 1;
    }
    if (code == clickOffset) {
        const Arguments a("ii", args);
        if (a.full) {
            clickOffset_ = true;
            offsetX_ = a.number(0);
            offsetY_ = a.number(1);
        }
        return 1;
    }
    if (code == sendDownL) {
        passMouseDown_ = truthText(args);
        return 1;
    }
    if (code == test) return 1;
    return Item::fun(code, args, caller);
}

// --- CButtonEffectArea ---
int CButtonEffectArea::ISTHISCLASS(int code) {
    static const int own = System::hascord("CButtonEffectArea");
    return code == own ? 1 : Item::ISTHISCLASS(code);
}
Item* CButtonEffectArea::clone() { return new (std::nothrow) CButtonEffectArea(); }
const char* CButtonEffectArea::getClassName() { return "CButtonEffectArea"; }
const char* CButtonEffectArea::GetRecordName() { return Item::GetRecordName(); }

// Looked up at each event instead of stored; null when the parent is not a CMyButton, and the
// handlers then leave the button logic out.
CMyButton* CButtonEffectArea::button() { return dynamic_cast<CMyButton*>(getParent()); }

void CButtonEffectArea::OnMouseOver() {
    if (CMyButton* owner = button()) owner->areaOver();
}

void CButtonEffectArea::OnMouseOut() {
    if (CMyButton* owner = button()) owner->areaOut();
}

bool CButtonEffectArea::OnMouseDownL(MouseEvent* event, int x, int y) {
    CMyButton* owner = button();
    if (owner == nullptr) return true;
    // Item gets the press only when the button chose to pass it on.
    if (owner->areaDown()) return true;
    return Item::OnMouseDownL(event, x, y);
}

// The release always ends here, even when SendDownL lets the press through.
bool CButtonEffectArea::OnMouseUpL(MouseEvent*, int, int) {
    if (CMyButton* owner = button()) owner->areaUp();
    return true;
}

}  // namespace control
