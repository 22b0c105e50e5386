/*
 * Builds the course-material pane: a logo window above a placeholder that holds the web host for
 * the room's class page. Create makes the windows and the host and then calls OnSize, which puts
 * the placeholder below the logo. OpenClassPage takes the address out of the room block and
 * navigates the host, whose events come back to the window procedure and are logged.
 */
#include "ClassMaterial.h"

#include <cstring>
#include <string>

#include "UiLog.h"
#include "platform/window.h"

namespace classroom {
namespace {

constexpr std::size_t kClassPageOffset = 356;

}  // namespace

// The host goes first, while the window that contains its placeholder still exists.
ClassMaterial::~ClassMaterial() {
    host_.Destroy();
    if (platform::isWindow(window_)) platform::destroyWindow(window_);
}

LRESULT ClassMaterial::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The host's events: nothing acts on them; they are recorded.
    if (message > WM_USER && message <= WM_USER + kDocumentComplete) {
        const UINT event = message - WM_USER;
        std::string line = "material " + std::to_string(event);
        if (event == kTitle || event == kBeforeNavigate || event == kDocumentComplete || event == kStatusText) {
            // These four events carry a text pointer in wParam; a null one is logged as empty
            // text.
            uiLogGbk(line + " ", wParam != 0 ? reinterpret_cast<const char*>(wParam) : "");
        } else if (event == kProgress) {
            uiLog(line + " " + std::to_string(wParam) + "/" + std::to_string(lParam));
        } else {
            uiLog(line);
        }
    }
    return platform::defWindowProc(window, message, wParam, lParam);
}

bool ClassMaterial::Create(HWND parent, int width, int height, const WebBrowserHost::ViewFactory& factory) {
    platform::registerWindowClass("ClassMaterial", procedure, nullptr);
    platform::registerWindowClass("ClassMaterialPlaceholder", platform::defWindowProc, nullptr);
    window_ = platform::createWindow(0, "ClassMaterial", "", platform::WS_CHILD | platform::WS_VISIBLE, 0, 0, width,
                                     height, parent);
    // After a failure here or below, what was already made stays in the members and is cleaned up
    // by the destructor.
    if (window_ == nullptr) return false;
    placeholder_ = platform::createWindow(0, "ClassMaterialPlaceholder", "", platform::WS_CHILD | platform::WS_VISIBLE,
                                          0, 0, width, height, window_);
    if (placeholder_ == nullptr) return false;
    platform::registerWindowClass("ClassMaterialLogo", platform::defWindowProc, nullptr);
    logoWindow_ = platform::createWindow(0, "ClassMaterialLogo", "", platform::WS_CHILD | platform::WS_VISIBLE, 0, 0, 0,
                                         0, window_);
    logo_.Attach(logoWindow_);
    logo_.SetBitmap(".\\img\\logo.bmp", 1);  // relative to the program folder
    host_.SetHostFlag(kFlagNo3dBorder, true);
    host_.SetHostFlag(kFlagDisableScriptInactive, true);
    host_.SetHostFlag(kFlagDialog, true);
    host_.SetHostFlag(kFlagFlatScrollBar, true);
    host_.SetContextMenuEnabled(false);
    if (host_.Create(placeholder_, window_, factory) && logoWindow_ != nullptr) {
        // With SWP_NOSIZE the two zero sizes are ignored: the logo only moves to the top left
        // corner.
        platform::setWindowPos(logoWindow_, nullptr, 0, 0, 0, 0, platform::SWP_NOSIZE | platform::SWP_NOZORDER);
    }
    OnSize(width, height);
    return true;
}

// A height of 95 or less leaves no room below the logo, so the old placement stays. At 300 x 600
// the placeholder stands at 0, 95 and measures 300 x 505.
void ClassMaterial::OnSize(int width, int height) {
    if (width <= 0 || height - kLogoHeight <= 0 || placeholder_ == nullptr) return;
    platform::moveWindow(placeholder_, 0, kLogoHeight, width, height - kLogoHeight, true);
    host_.Resize(RECT{0, kLogoHeight, width, height});
}

void ClassMaterial::OpenClassPage(const std::uint8_t* roomInfo, std::size_t roomInfoSize) {
    // Requires at least one byte past the offset, which also keeps the subtraction below from
    // wrapping. A block of 400 bytes leaves at most 44 for the address.
    if (roomInfo == nullptr || roomInfoSize <= kClassPageOffset) return;
    const char* start = reinterpret_cast<const char*>(roomInfo) + kClassPageOffset;
    // The server's text need not end within the block: read no further than the block.
    const std::string address(start, strnlen(start, roomInfoSize - kClassPageOffset));
    if (!isWebAddress(address)) {
        uiLogGbk("material refused ", address);
        return;
    }
    host_.Navigate(address);
}

}  // namespace classroom
