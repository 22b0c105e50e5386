#pragma once
// The combo box: an editable text field with a drop-down list. The drop-down is a borderless
// top-level window showing a CV_List, highlighting the row under the pointer; a click copies the
// chosen row's value into the combo box, calls the owner's callback and closes it. It closes itself
// when the focus goes to a place outside it.
#include <cstdint>

#include "chatdesk/widgets/List.h"
#include "core/items/ElementIdentity.h"
#include "render/textelements/Text.h"
#include "render/windows/Window.h"

namespace chatdesk {

using DropDownCallback = void (*)(void* context);

class CHATDESK_API CV_ListBox : public Window {
public:
    QEL_ELEMENT(Window)
    void OnCreat() override;
    bool OnMouseMove(MouseEvent* event, int x, int y) override;
    bool OnMouseUpL(MouseEvent* event, int x, int y) override;
    void OnUpdate(std::uint32_t passCount) override;
    bool WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

    // --- Operation CV_ListBox adds after Window's ---
    virtual int DeleteRow(int index);

    int GetCurSel() const;
    void SetCurSel(int index);
    void SetCallback(DropDownCallback function, void* context) {
        callback_ = function;
        context_ = context;
    }
    void PlaceUnderOwner();

    CV_List* list() const { return list_; }
    int maxHeight() const { return maxHeight_; }
    int valueCell() const { return valueCell_; }
    bool closePending() const { return closePending_ != 0; }

    static constexpr int kHoverBorder = 0xB9AAA0;
    static constexpr int kHoverBackground = 0xF0EDE9;

private:
    // The row under the pointer at y (drop-down coordinates), or -1.
    int rowAt(int y) const;

    CV_List* list_ = nullptr;
    int valueCell_ = 0;
    int maxHeight_ = 0;
    DropDownCallback callback_ = nullptr;
    void* context_ = nullptr;
    int closePending_ = 0;
};

class CHATDESK_API CV_ComboBox : public Edit {
public:
    QEL_ELEMENT(Edit)
    bool OnMouseDownL(MouseEvent* event, int x, int y) override;

    CV_ListBox* dropDown() const { return dropDown_; }
    int openingEdge() const { return edge_; }

private:
    CV_ListBox* dropDown_ = nullptr;
    int edge_ = 0;
};

}  // namespace chatdesk
