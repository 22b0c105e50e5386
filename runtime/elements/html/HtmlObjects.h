#pragma once
// OBJECT, EMBED and PARAM tags, and the Flash movie an OBJECT shows when its codebase names the Flash
// Player's cabinet: a DllBox whose rectangle belongs to the player's control, hosted in a control-host
// window that is a child of the page's native window.
#include <cstdint>
#include <string>

#include "core/items/ElementIdentity.h"
#include "elements/html/HtmlElements.h"
#include "platform/wintypes.h"
#include "render/dllbox/DllBox.h"

namespace platform {
class ShockwaveFlash;
}

class QEL2_API WEB_OBJECT : public Div {
public:
    WEB_OBJECT();
    QEL_ELEMENT_IDENTITY()
    void update() override;
    // Keeps the size and place it was given.
    void __adjustPosAndSize(Item* caller) override;
};

class QEL2_API WEB_EMBED : public Div {
public:
    WEB_EMBED();
    QEL_ELEMENT_IDENTITY()
};

class QEL2_API WEB_PARAM : public WebFont {
public:
    WEB_PARAM();
    QEL_ELEMENT_IDENTITY()
};

// The player's control in its host window.
class QEL2_API FlashHost {
public:
    static constexpr int kMoviePathSize = 256;

    FlashHost() = default;
    // Puts the control's window procedure back and closes the host window (the control goes with it).
    virtual ~FlashHost();
    FlashHost(const FlashHost&) = delete;
    FlashHost& operator=(const FlashHost&) = delete;

    // rect is in the parent's client coordinates.
    bool createFlashControl(HWND parent, const RECT& rect, DWORD style);
    // Copies at most kMoviePathSize - 1 bytes of the movie path.
    void setMovie(const char* movie);
    bool play();
    void show();
    void hide();

    HWND hostWindow() const { return host_; }
    HWND controlWindow() const { return control_; }
    const char* moviePath() const { return movie_; }

private:
    HWND control_ = nullptr;
    HWND host_ = nullptr;
    std::intptr_t previousProcedure_ = 0;
    platform::ShockwaveFlash* holder_ = nullptr;
    char movie_[kMoviePathSize] = {};
};

class QEL2_API Flash : public DllBox {
public:
    Flash() = default;
    ~Flash() override;
    Flash(const Flash&) = delete;
    Flash& operator=(const Flash&) = delete;
    QEL_ELEMENT_IDENTITY()
    void setSrc(const char* movie) override;
    using DllBox::run;
    // Makes the host on the first update pass.
    void run() override;
    void update() override;
    void setVisible(bool visible) override;
    bool OnDelete() override;

    FlashHost* getHost() const { return host_; }
    // The movie's full cache name.
    const std::string& getMovie() const { return movie_; }

private:
    FlashHost* host_ = nullptr;
    std::string movie_;
    // The movie as the page named it: what the player is given.
    std::string movieText_;
    bool ran_ = false;
};
