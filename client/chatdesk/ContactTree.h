#pragma once
// The tree model the friend tree, the phonebook tree and the phonebook picker
// share: CV_TreeCtrl, one row that owns an ordered list of child rows;
// CV_TreeContainer, the root that lays the rows out as an indented list in a
// scrolling client area; CV_TreeClientArea, the plain element that holds the
// rows. CV_HeadImg, a head picture with a presence overlay, lives here too: the
// friend rows draw the same.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/items/ElementIdentity.h"
#include "core/items/Item.h"
#include "platform/export.h"

#ifndef CHATDESK_API
#define CHATDESK_API QEL_EXPORT
#endif

class Text;

namespace chatdesk {

class CV_TreeContainer;
class CV_Menu;

// Copies at most maxBytes of text into out (room for maxBytes + 1) and
// terminates it; a GBK character is never split. A null text gives an empty
// one.
CHATDESK_API void copyGbkCut(char* out, const char* text, std::size_t maxBytes);

class CHATDESK_API CV_TreeCtrl : public Item {
public:
    QEL_ELEMENT(Item)
    static constexpr std::uint8_t UNTICKED = 1;
    static constexpr std::uint8_t TICKED = 2;
    static constexpr std::uint8_t PARTLY = 3;

    CV_TreeCtrl() = default;
    CV_TreeCtrl(const CV_TreeCtrl&) = delete;
    CV_TreeCtrl& operator=(const CV_TreeCtrl&) = delete;
    // Leaves the list that holds it and tells its children their owner is gone,
    // whichever of the two the element tree frees first.
    ~CV_TreeCtrl() override;

    void OnCreat() override;
    void OnCreated() override;
    void OnFocus() override;
    void OnLostFocus() override;
    bool OnMouseUpL(MouseEvent* event, int x, int y) override;

    // --- Operations every row class may replace, in table order ---
    virtual void setData(void* data);
    // At most 20 bytes, cut on a character boundary.
    virtual void setText(const char* text);
    virtual void setCheckState(std::uint8_t state);
    // Null when the child could not be made (the tree is unchanged).
    virtual CV_TreeCtrl* addChild(std::intptr_t key, const char* text, Item* host, const char* className,
                                  CV_TreeCtrl* owner);
    // 1 when node was a direct child (removed and deleted); 0 otherwise, also
    // when a descendant removed it.
    virtual int removeChild(CV_TreeCtrl* node);
    virtual void removeAllChildren();
    virtual CV_TreeCtrl* findChild(std::intptr_t key);
    virtual int attachChild(CV_TreeCtrl* node);
    // key is a node pointer; the node leaves the list and stays alive.
    virtual int detachChild(std::intptr_t key);
    virtual int layoutChildren(int x, int y, int visible);
    virtual int hasFocusedChild();
    virtual void changeCheckState(std::uint8_t state);
    virtual void updateCheckFromChildren(std::uint8_t childState);
    virtual void setChildrenCheckState(std::uint8_t state);
    virtual void notifyOwnerCheck(std::uint8_t state);

    // --- Row state ---
    std::intptr_t key() const { return key_; }
    void setKey(std::intptr_t key) { key_ = key; }
    void* data() const { return data_; }
    const char* text() const { return text_; }
    std::uint8_t checkState() const { return checkState_; }
    const std::vector<CV_TreeCtrl*>& children() const { return children_; }
    CV_TreeCtrl* owner() const { return owner_; }
    Item* host() const { return host_; }
    const char* defaultChildClass() const { return defaultClass_; }
    Text* textElement() const { return textElement_; }
    // Index 0 or 1; null before the row is created.
    Item* picture(int index) const { return index == 0 || index == 1 ? pictures_[index] : nullptr; }

    bool isExpanded() const { return expanded_ != 0; }
    // Shows picture 0 when expanded, picture 1 when collapsed.
    void setExpanded(bool expanded);
    // An empty path hides the picture; an index other than 0 and 1 changes
    // nothing.
    void setPicture(int index, const char* path);

    struct Geometry {
        int width = 0, height = 0, adjustWidth = 0, adjustHeight = 0;
    };
    const Geometry& childGeometry() const { return geometry_; }
    void setChildGeometry(const Geometry& geometry) { geometry_ = geometry; }
    int indent() const { return indent_; }
    int scrollWidth() const { return scrollWidth_; }
    void setIndent(int indent);
    void setScrollWidth(int width);

    // The container whose tree holds this row (walking up the elements), or null.
    CV_TreeContainer* container();
    // The container's name, or "" without one.
    const char* containerName();

protected:
    // Which of the two pictures the expanded state shows; friend rows show both.
    virtual void showPicturesForState();
    // Rows that need no per-frame update leave it once their first pass is done: an element that was
    // never updated draws nothing, and that pass also sizes the row's text to the row's height.
    void leaveUpdateAfterFirstPass() { leaveUpdate_ = true; }
    std::vector<CV_TreeCtrl*> children_;
    Item* pictures_[2] = {nullptr, nullptr};
    Text* textElement_ = nullptr;
    char text_[21] = {};
    char defaultClass_[65] = {};
    std::intptr_t key_ = -1;
    void* data_ = nullptr;
    Item* host_ = nullptr;
    CV_TreeCtrl* owner_ = nullptr;
    Geometry geometry_;
    int indent_ = 16;
    int scrollWidth_ = 8;
    int expanded_ = 0;
    std::uint8_t checkState_ = UNTICKED;

private:
    bool leaveUpdate_ = false;
    void appendToList(CV_TreeCtrl* node);
    // The node whose children list holds this one (the owner may be another
    // node).
    CV_TreeCtrl* inList_ = nullptr;
};

class CHATDESK_API CV_TreeClientArea : public Item {
public:
    QEL_ELEMENT_IDENTITY()
};

class CHATDESK_API CV_TreeContainer : public CV_TreeCtrl {
public:
    QEL_ELEMENT(CV_TreeCtrl)
    static constexpr int RELAYOUT_EVENT = 11624;

    CV_TreeContainer();
    ~CV_TreeContainer() override;
    void OnCreat() override;
    // Also lets go of what the rows were lent (keepUntilCleared).
    void removeAllChildren() override;
    // Runs release when the rows are all removed or the tree goes: for records lent to the rows whose
    // owner frees them on release.
    void keepUntilCleared(std::function<void()> release);
    void OnCreated() override;
    bool OnEvent(int type, Event* event) override;
    bool OnMouseUpL(MouseEvent* event, int x, int y) override;
    bool OnMouseWhell(MouseEvent* event, int x, int y) override;
    // Right button up on a tree other than the friend tree and the picker's: the skin's "CAddGroupMenu"
    // (made once per tree) at the mouse; its first item adds a group "新建组" and scrolls to the end.
    // With the rows' menus (ContactRows.cpp).
    bool OnMouseUpR(MouseEvent* event, int x, int y) override;
    void onAddGroupMenu(int item);
    CV_Menu* addGroupMenu() const { return addGroupMenu_; }

    // Lays every row out and sizes the client area and the scroll bar; the
    // content height.
    int relayout();
    // Makes the scroll bar of a script class inside the client area.
    void setScrollClass(const char* className);
    // Scrolls to the last row, measured as the tree stands now.
    void scrollToEnd();
    // What one wheel notch of delta moves the scroll bar by.
    int wheelAmount(int delta) const;

    Item* clientArea() const { return clientArea_; }
    Item* scrollBar() const { return scrollBar_; }
    int wheelStep() const { return wheelStep_; }
    int secondInterval() const { return secondInterval_; }
    // After "ReportRows(1)" every layout calls the script procedure "OnRowsPlaced" with one text:
    // "key@y" for each row of the second level (a friend row's key is its user id; "key@-" while its
    // group is collapsed), in tree order, so that a skin can print where the rows stand. Off by default: a layout costs nothing more.
    bool reportsRows() const { return reportRows_; }

private:
    void updateScrollBar(int contentHeight);
    int wheelStep_ = 2;
    bool reportRows_ = false;
    void reportRows();
    int secondInterval_ = 2;
    char scrollClass_[65] = {};
    Item* clientArea_ = nullptr;
    Item* scrollBar_ = nullptr;
    std::vector<std::function<void()>> releases_;
    CV_Menu* addGroupMenu_ = nullptr;
    void dropAddGroupMenu();
};

class CHATDESK_API CV_HeadImg : public Item {
public:
    QEL_ELEMENT(Item)
    void OnCreat() override;
    // Shade and overlay for a presence status: 0 and 4 shaded without overlay, 2
    // and 3 busy, 5 away.
    virtual void setStatus(int status);
    // Index 0 the head, 1 the overlay; an empty path hides it; other indexes
    // change nothing.
    void setImageSrc(int index, const char* path);
    Item* picture(int index) const { return index == 0 || index == 1 ? pictures_[index] : nullptr; }
    Item* shade() const { return shade_; }

private:
    void sizePictures();
    Item* pictures_[2] = {nullptr, nullptr};
    Item* shade_ = nullptr;
};

// The overlay picture of a presence status under the client folder ("" for
// none): busy for 2 and 3, away for 5.
CHATDESK_API const char* presenceOverlayFile(int status);

}  // namespace chatdesk
