#pragma once
// Qel2Ex_Menu ("winmenu"): a popup menu built from the element's children when it is shown. A child
// with children is a submenu, a child whose source text is missing or begins with '-' a separator,
// any other child an entry labelled with its source text (grayed while its clipping is on). Choosing
// an entry runs that child's "OnClick". The element itself is never visible.
#include <map>

#include "core/items/ElementIdentity.h"
#include "core/items/Item.h"
#include "platform/menu.h"
#include "qel2ex/Qel2ExExport.h"

class QEL2EX_API Qel2Ex_Menu : public Item {
public:
    QEL_ELEMENT(Item)
    static const char* GetStaticRecordName() { return "winmenu"; }
    Qel2Ex_Menu() = default;
    // A copy owns no popup and no entries.
    Qel2Ex_Menu(const Qel2Ex_Menu& other) : Item(other) {}
    Qel2Ex_Menu& operator=(const Qel2Ex_Menu& other) = delete;
    ~Qel2Ex_Menu() override;

    void OnCreat() override;
    // Showing builds and opens the popup; the element itself stays hidden either way.
    void setVisible(bool show) override;
    bool OnAcceptWndMsg(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool OnDelete() override;

    // Called for a chosen entry before its "OnClick"; a non-zero result means handled.
    virtual int OnClickItem(Item* child);

    HMENU popup() const { return popup_; }

private:
    void releaseEntries();
    void collectMenu(HMENU menu, Item* parent);

    std::map<int, Item*> entries_;
    HMENU popup_ = nullptr;
};
