#pragma once
// The skinned widgets of "control.zll": an image button with four state pictures and a click area, a
// grid list of picture cells, a tab strip, a number drawn from digit pictures, and a track bar that
// reports 0 to 10000 to another element's "GetValue". Pages make them by class name.
#include <string>
#include <vector>

#include "core/items/ElementIdentity.h"
#include "core/items/Item.h"

class Images;

namespace control {

// A truth text: "false" in any case is false, every other text (none included) is true.
bool truthText(const char* text);
// The leading decimal digits of a text (an optional sign first), 0 when there are none; saturates at
// the int limits instead of overflowing.
int leadingInt(const char* text);

// --- Image button ---
class CMyButton : public Item {
public:
    QEL_ELEMENT(Item)
    void update() override;
    void OnCreated() override;
    // Runs on a completed click, before the script procedure "ClickToDo"; for derived classes.
    virtual void OnClickHook();

    enum State { kEnabled = 0, kDisabled = 1, kOver = 2, kPressed = 3 };
    Images* picture(State state) const { return pictures_[state]; }
    bool isEnabled() const { return enabled_; }
    bool isOver() const { return over_; }
    Item* effectArea() const { return area_; }
    int areaX() const { return areaRect_[0]; }
    int areaY() const { return areaRect_[1]; }
    int areaWidth() const { return areaRect_[2]; }
    int areaHeight() const { return areaRect_[3]; }
    void setPassMouseDown(bool on) { passMouseDown_ = on; }

    // The click area's steps (the area itself only forwards to them).
    void areaOver();
    void areaOut();
    // True when the down was handled here (no pass-on); the area then runs its base handling otherwise.
    bool areaDown();
    void areaUp();
    bool passesMouseDown() const { return passMouseDown_; }

protected:
    void showState(State state);

private:
    Images* makePicture(State state);
    void setWhole(State state, const char* path);
    void setStripFrame(State state, const char* path, int index, int count);
    void setStripAnimation(State state, const char* path, int frames, float speed);
    void areaFromPicture(const Images* picture);
    void placeArea();
    void autoSet(const char* base, const char* extension);
    void autoSetStrip(const char* path, int count);

    Images* pictures_[4] = {};
    bool enabled_ = true;
    bool over_ = false;
    bool clickOffset_ = false;
    int offsetX_ = 0;
    int offsetY_ = 0;
    bool passMouseDown_ = false;
    int areaRect_[4] = {};
    bool areaBorder_ = false;
    int borderColour_ = 0;
    Item* area_ = nullptr;
};

class CButtonEffectArea : public Item {
public:
    QEL_ELEMENT_IDENTITY()
    bool OnMouseDownL(MouseEvent* event, int x, int y) override;
    bool OnMouseUpL(MouseEvent* event, int x, int y) override;
    void OnMouseOver() override;
    void OnMouseOut() override;

private:
    CMyButton* button();
};

// --- Grid list ---
class CMyListUnit;

class CMyList : public Item {
public:
    QEL_ELEMENT(Item)
    void OnCreated() override;

    // The most cells a list makes: a skin is outside input.
    static constexpr long long kMaxCells = 10000;
    const std::vector<CMyListUnit*>& cells() const { return cells_; }
    // Every pressed cell of this list goes back to its enabled picture.
    void releasePressed();

private:
    int rows_ = 0;
    int columns_ = 0;
    int cellWidth_ = 100;
    int cellHeight_ = 30;
    int rowGap_ = 0;
    int columnGap_ = 0;
    std::string paths_[4];
    bool enabled_ = true;
    Item* template_ = nullptr;
    std::vector<CMyListUnit*> cells_;
};

class CMyListUnit : public Item {
public:
    QEL_ELEMENT_IDENTITY()
    void OnCreated() override {}
    bool OnMouseDownL(MouseEvent* event, int x, int y) override;
    bool OnMouseUpL(MouseEvent*, int, int) override { return true; }
    void OnMouseOver() override;
    void OnMouseOut() override;

    void setup(const std::string (&paths)[4], bool enabled);
    void setPicturePath(const std::string& path);
    const std::string& picturePath() const { return shown_; }
    bool isPressed() const { return pressed_; }
    void release();

private:
    std::string paths_[4];
    std::string shown_;
    bool enabled_ = true;
    bool over_ = false;
    bool pressed_ = false;
    Images* picture_ = nullptr;
};

// --- Tab strip ---
class CTabControlButton;

class CTabControl : public Item {
public:
    QEL_ELEMENT_IDENTITY()
    std::vector<CTabControlButton*>& buttons() { return buttons_; }
    bool takeFirst() {
        const bool first = first_;
        first_ = false;
        return first;
    }

private:
    std::vector<CTabControlButton*> buttons_;
    bool first_ = true;
};

class CTabControlButton : public Item {
public:
    QEL_ELEMENT(Item)
    ~CTabControlButton() override;
    void OnCreated() override;
    bool OnMouseDownL(MouseEvent* event, int x, int y) override;
    bool OnMouseUpL(MouseEvent*, int, int) override { return true; }
    void OnMouseOver() override;
    void OnMouseOut() override;

    bool isSelected() const { return selected_; }
    Item* pageItem() const { return page_; }
    Images* picture(int state) const { return pictures_[state]; }
    void deselect();

private:
    void show(int state);
    CTabControl* strip();

    bool enabled_ = true;
    bool over_ = false;
    bool selected_ = true;
    Images* pictures_[4] = {};
    Item* page_ = nullptr;
    CTabControl* strip_ = nullptr;
};

// --- Image number ---
class CImageNum : public Item {
public:
    QEL_ELEMENT(Item)
    void OnCreated() override;

private:
    std::string number_ = "0";
    std::string strip_;
    int frames_ = 0;
    bool centre_ = false;
};

// --- Track bar ---
class TrackBarBtn;

class TrackBar : public Item {
public:
    QEL_ELEMENT(Item)
    void update() override;
    void OnCreated() override;
    bool OnMouseDownL(MouseEvent* event, int x, int y) override;

    // Places the button for a value of 0 to 10000 (out-of-range values are printed and clamped).
    void setValue(int value);
    // The value of the button's place, printed and handed to the receiver's "GetValue".
    int reportValue();
    int valueOfButton() const;
    int trackStart() const { return start_; }
    int trackLength() const { return length_; }
    Item* button() const { return button_; }
    Item* fillHolder() const { return holder_; }

private:
    // The button's span along the track: length less the button's width, 0 when the button fills it.
    int span() const;

    Item* button_ = nullptr;
    Images* background_ = nullptr;
    Item* holder_ = nullptr;
    Images* fill_ = nullptr;
    int start_ = 0;
    int trackY_ = 0;
    int length_ = 50;
    std::string receiver_;
};

class TrackBarBtn : public CMyButton {
public:
    QEL_ELEMENT_IDENTITY()
    void update() override;
    bool OnDrag(int dx, int dy) override;
    void OnDraged() override;

private:
    TrackBar* bar();
};

}  // namespace control
