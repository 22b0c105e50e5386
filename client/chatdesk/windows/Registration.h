#pragma once
// The registration dialog "CV_DlgReg" (opened by the login dialog) and the head image chooser
// "CV_ChooseHead" it and the settings dialog open.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/items/ElementIdentity.h"
#include "im/ImSession.h"
#include "render/windows/Window.h"

#ifndef CHATDESK_API
#define CHATDESK_API QEL_EXPORT
#endif

namespace chatdesk {

class CV_DlgLogin;
class CV_ChooseHead;

// The message a chooser sends its receiver: wParam the chosen image number.
inline constexpr UINT kHeadChosenMessage = 11524;
inline constexpr std::uint16_t kDefaultHead = 257;

// "<library folder>\HeadImages\<n>.gif".
CHATDESK_API std::string HeadImageFile(unsigned number);
// The number, or 257 when its file is missing.
CHATDESK_API std::uint16_t ExistingHead(unsigned number);
// Makes (once, into chooser) the chooser of the script class "ChooseHeadImg" under owner, below the
// anchor, reporting to owner's window, and places it.
CHATDESK_API void OpenHeadChooser(Window* owner, Item* anchor, CV_ChooseHead*& chooser);

class CHATDESK_API CV_DlgReg : public Window {
public:
    QEL_ELEMENT(Window)
    CV_DlgReg();
    void OnCreat() override;
    void OnCreated() override;
    bool OnDelete() override;
    bool WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

    void setOpener(CV_DlgLogin* opener) { opener_ = opener; }
    std::uint16_t zone() const { return zone_; }
    std::uint16_t head() const { return head_; }
    const wobbin::OwnUserRecord* record() const { return record_.get(); }
    void forgetChooser(Item* chooser);
    CV_ChooseHead* chooser() const { return chooser_; }

private:
    void loadAgreement();
    void submit();
    void checkAccount();

    std::unique_ptr<wobbin::OwnUserRecord> record_;
    std::unique_ptr<wobbin::DetailRecord> detail_;
    CV_DlgLogin* opener_ = nullptr;
    CV_ChooseHead* chooser_ = nullptr;
    std::uint16_t zone_ = 0;
    std::uint16_t head_ = kDefaultHead;
};

class CHATDESK_API CV_ChooseHead : public Window {
public:
    QEL_ELEMENT(Window)
    void OnCreated() override;
    bool OnMouseWhell(MouseEvent* event, int x, int y) override;
    bool OnMouseDownL(MouseEvent* event, int x, int y) override;
    bool OnDelete() override;

    void setReceiver(HWND receiver) { receiver_ = receiver; }
    void setAnchor(Item* anchor, Item* opener) { anchor_ = anchor, opener_ = opener; }
    void place();
    // The cells made, in order, with their image numbers.
    struct Cell {
        Item* element;
        std::uint16_t number;
    };
    const std::vector<Cell>& cells() const { return cells_; }

private:
    void build();

    Item* container_ = nullptr;
    Item* scroll_ = nullptr;
    Item* anchor_ = nullptr;
    Item* opener_ = nullptr;
    std::string cellClass_, imageChild_;
    int x0_ = 0, y0_ = 0, dx_ = 0, dy_ = 0;
    bool initialised_ = false;
    std::vector<Cell> cells_;
    HWND receiver_ = nullptr;
};

}  // namespace chatdesk
