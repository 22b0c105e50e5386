#pragma once
// Drawers: stacked title bars, each owning a content element, one open at a time. The container and
// its titles lay out the main window's contact area (titles above the open one at the top, the rest
// at the bottom); the manager and its drawers stack titles above and below the open content and serve
// the settings dialog's navigation, whose arrows show the open page and which asks the dialog's page
// check before it switches.
#include <string>
#include <vector>

#include "core/items/ElementIdentity.h"
#include "core/items/Item.h"
#include "platform/export.h"

#ifndef CHATDESK_API
#define CHATDESK_API QEL_EXPORT
#endif

namespace chatdesk {

// The settings dialog's page bookkeeping and its page-change test: the navigation asks it before every
// page switch. The dialog supplies the check of a page and the element the navigation state lives in.
class CHATDESK_API SettingsPages {
public:
    virtual ~SettingsPages() = default;
    // The current page becomes the previous one; name becomes current.
    void SelectSubDlg(const char* name);
    // Tests the page being left (the previous one): passed, previous = current and "_bOnChangeSub" of
    // "nConfig_CM" becomes "1"; failed, current = previous (the user stays) and it becomes "0". Without
    // "nConfig_CM" the names change the same way; with "nConfig_CM" lacking the variable nothing
    // changes. The check's result.
    int testPageChange();
    const std::string& currentPage() const { return current_; }
    const std::string& previousPage() const { return previous_; }

protected:
    // The check of one page (a failure shows its message and focuses the field); true when it passes.
    virtual bool checkPage(const std::string& page) = 0;
    // The dialog element that holds "nConfig_CM".
    virtual Item* pagesElement() = 0;

private:
    std::string current_;
    std::string previous_;
};

class CHATDESK_API CV_DrawerCtrl : public Item {
public:
    QEL_ELEMENT_IDENTITY()
    bool OnMouseDownL(MouseEvent* event, int x, int y) override;

    int openRequest() const { return openRequest_; }
    void setOpenRequest(int request) { openRequest_ = request; }
    Item* content() const { return content_; }
    void setContent(Item* content) { content_ = content; }

private:
    int openRequest_ = 0;
    Item* content_ = nullptr;
};

class CHATDESK_API CV_DrawerContainer : public Item {
public:
    QEL_ELEMENT(Item)
    bool OnMouseUpL(MouseEvent* event, int x, int y) override;

    void Relayout();
    int titleCount() const { return static_cast<int>(titles_.size()); }
    CV_DrawerCtrl* title(int index) const;
    CV_DrawerCtrl* openTitle() const { return open_; }
    int reservedHeight() const { return reserved_; }

private:
    void recomputeReserved();
    void attach(CV_DrawerCtrl* title, Item* content);

    std::vector<CV_DrawerCtrl*> titles_;
    int titleHeight_ = 18;
    int interval_ = 2;
    int titleLeft_ = 0;
    int reserved_ = 2;
    CV_DrawerCtrl* open_ = nullptr;
};

class CHATDESK_API CV_Drawer : public Item {
public:
    QEL_ELEMENT_IDENTITY()
    bool OnMouseUpL(MouseEvent* event, int x, int y) override;

    bool inTopStack() const { return topStack_ != 0; }
    void setTopStack(bool on) { topStack_ = on ? 1 : 0; }
    int position() const { return position_; }
    void setPosition(int position) { position_ = position; }
    int contentHeight() const { return contentHeight_; }
    void setContentHeight(int height) { contentHeight_ = height; }
    Item* content() const { return content_; }
    void setContent(Item* content) { content_ = content; }

private:
    unsigned char topStack_ = 0;
    int position_ = -1;
    int contentHeight_ = 0;
    Item* content_ = nullptr;
};

class CHATDESK_API CV_DrawerManager : public Item {
public:
    QEL_ELEMENT(Item)

    // --- Operation CV_DrawerManager adds after Item's ---
    virtual void Expand(int position);

    int drawerCount() const { return static_cast<int>(drawers_.size()); }
    CV_Drawer* drawer(int index) const;
    const std::string& drawerClass() const { return drawerClass_; }
    const std::string& titleName() const { return titleName_; }
    int indent() const { return indent_; }
    int margin() const { return margin_; }

protected:
    std::vector<CV_Drawer*> drawers_;

private:
    void add(const char* title, const char* contentName, int contentHeight);

    std::string drawerClass_;
    std::string titleName_;
    int indent_ = 20;
    int margin_ = 5;
};

class CHATDESK_API CV_ColligateDrawer : public CV_DrawerManager {
public:
    QEL_ELEMENT(CV_DrawerManager)
    void OnCreated() override;
    void Expand(int position) override;

    const std::string& arrowName() const { return arrowName_; }
    enum Arrow { kUp = 0, kUpClick = 1, kDown = 2, kDownClick = 3 };
    const std::string& arrowPicture(Arrow arrow) const { return pictures_[arrow]; }

private:
    std::string arrowName_;
    std::string pictures_[4];
};

}  // namespace chatdesk
