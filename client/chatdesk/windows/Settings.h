#pragma once
// The settings dialog "CV_DlgConfig" ("CDlgConfig"): four pages loaded from the IM library when it
// opens, a page checked when the user leaves it, "apply" enabled while something differs, everything
// stored on "OK" or "apply".
#include <cstdint>
#include <optional>
#include <string>

#include "chatdesk/widgets/Drawers.h"
#include "core/items/ElementIdentity.h"
#include "im/ImSession.h"
#include "render/windows/Window.h"

#ifndef CHATDESK_API
#define CHATDESK_API QEL_EXPORT
#endif

namespace chatdesk {

class CV_ChooseHead;

// The code tables of the profile (index = code, 0 the empty text).
enum class CodeTable { BloodType, Constellation, Zodiac };
// The text of a code; a code beyond its table gives "".
CHATDESK_API const char* CodeText(CodeTable table, unsigned code);
// The code of a text; a text not in the table gives current.
CHATDESK_API std::uint8_t CodeOfText(CodeTable table, const char* text, std::uint8_t current);

// Own-record and detail-record mask bits of a profile update.
inline constexpr std::uint32_t kMaskHead = 1, kMaskNickname = 2, kMaskSex = 4, kMaskPhone = 8, kMaskAge = 0x200,
                               kMaskName = 0x400, kMaskProvince = 0x1000, kMaskCity = 0x2000,
                               kMaskPostal = 0x4000, kMaskWork = 0x8000, kMaskEmail = 0x10000,
                               kMaskHobbies = 0x20000, kMaskZodiac = 0x40000, kMaskConstellation = 0x80000,
                               kMaskBlood = 0x100000, kMaskDescription = 0x200000;

class CHATDESK_API CV_DlgConfig : public Window, public SettingsPages {
public:
    QEL_ELEMENT(Window)
    void OnCreated() override;
    bool OnDelete() override;
    bool OnKeyUp(int key) override;
    bool WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

    bool storeAll();
    int proxyType() const { return proxyType_; }
    std::uint16_t shownHead() const { return head_; }
    void forgetChooser(Item* chooser);

private:
    void loadAll();
    // The page checks the navigation asks for before a switch.
    bool checkPage(const std::string& page) override;
    Item* pagesElement() override { return this; }
    // The profile and detail masks of what the pages hold against the records; with records given,
    // the changed fields are copied into them.
    std::uint32_t profileChanges(wobbin::OwnUserRecord* own, wobbin::DetailRecord* detail);
    std::uint32_t detailChanges(wobbin::DetailRecord* detail);
    std::uint32_t optionChanges(wobbin::ClientSettingsRecord* settings);
    bool storeProxy();
    void applyProxyLook();

    // Copies: the library lends its records only until the getter's next call, which the chat window,
    // a channel or an event may make while this dialog is open.
    std::optional<wobbin::OwnUserRecord> own_;
    std::optional<wobbin::DetailRecord> detail_;
    std::uint16_t head_ = 0;
    int proxyType_ = -1;
    bool changed_ = false;
    CV_ChooseHead* chooser_ = nullptr;
};

}  // namespace chatdesk
