#pragma once
// The course-material column, the frame's left pane: the logo on top (95 pixels) and under it the
// class page of the room in a web host.
#include "SkinBitmap.h"
#include "WebBrowserHost.h"
#include "platform/wintypes.h"

namespace classroom {

inline constexpr int kLogoHeight = 95;

class ClassMaterial {
public:
    ClassMaterial() = default;
    ~ClassMaterial();
    ClassMaterial(const ClassMaterial&) = delete;
    ClassMaterial& operator=(const ClassMaterial&) = delete;

    // The column's window inside parent (width x height), its placeholder, and the page host in it.
    // False when a window cannot be made; a host that cannot be made leaves the placeholder empty.
    bool Create(HWND parent, int width, int height, const WebBrowserHost::ViewFactory& factory = nullptr);
    // The column's client area changed: the placeholder fills it below the logo, when there is room.
    void OnSize(int width, int height);
    // The room's class page: the address at byte 356 of the room block, when it is a web address.
    void OpenClassPage(const std::uint8_t* roomInfo, std::size_t roomInfoSize);

    WebBrowserHost& host() { return host_; }
    HWND window() const { return window_; }
    HWND placeholder() const { return placeholder_; }
    const CLogoStatic& logo() const { return logo_; }
    HWND logoWindow() const { return logoWindow_; }

private:
    static LRESULT procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    WebBrowserHost host_;
    CLogoStatic logo_;
    HWND logoWindow_ = nullptr;
    HWND window_ = nullptr;
    HWND placeholder_ = nullptr;
};

}  // namespace classroom
