#pragma once
// The presenter used without a display: every known window has an in-memory screen image of its client
// size that presents copy into, and a record of what each present touched.
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "render/surfaces/WindowPresenter.h"

class QEL2_API HeadlessScreen : public WindowPresenter {
public:
    // Makes a window known with that client size (visible, not minimised, a black screen image).
    void addWindow(HWND window, int width, int height);
    void removeWindow(HWND window);
    // A new client size; the screen image keeps what fits.
    void setClientSize(HWND window, int width, int height);
    void setMinimised(HWND window, bool minimised);
    void setVisible(HWND window, bool visible);

    // The screen image: rows of client width RGB565 pixels; empty for an unknown window.
    std::vector<std::uint16_t> image(HWND window) const;
    // The rectangles of the last present, and how many presents reached the window.
    std::vector<RECT> lastPresented(HWND window) const;
    int presentCount(HWND window) const;
    // The rectangles taken out of the window's shape by the last shaping, and whether one was set.
    std::vector<RECT> shapeRemoved(HWND window) const;
    bool hasShape(HWND window) const;

    bool clientSize(HWND window, int& width, int& height) override;
    bool isMinimised(HWND window) override;
    bool isVisible(HWND window) override;
    void present(HWND window, const PresentFrame& frame, std::span<const RECT> rectangles) override;
    bool setWindowShape(HWND window, int width, int height, std::span<const RECT> removed) override;

private:
    struct Window {
        int width = 0;
        int height = 0;
        bool minimised = false;
        bool visible = true;
        std::vector<std::uint16_t> image;
        std::vector<RECT> lastPresented;
        int presents = 0;
        bool shaped = false;
        std::vector<RECT> removed;
    };
    mutable std::mutex mutex_;
    std::map<HWND, Window> windows_;
};

// The process-wide headless screen (install it with setWindowPresenter to use it).
QEL2_API HeadlessScreen& headlessScreen();
