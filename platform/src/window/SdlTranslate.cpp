#include "SdlTranslate.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/gbk.h"
#include "platform/window.h"

namespace platform::window_detail {
namespace {

struct KeyPair {
    SDL_Keycode sdl;
    UINT virtualKey;
};

// Keys whose code is not a letter or digit. Letters and digits map to their upper-case ASCII code.
constexpr KeyPair kKeys[] = {
    {SDLK_BACKSPACE, VK_BACK},     {SDLK_TAB, VK_TAB},
    {SDLK_RETURN, VK_RETURN},      {SDLK_KP_ENTER, VK_RETURN},
    {SDLK_ESCAPE, VK_ESCAPE},      {SDLK_SPACE, VK_SPACE},
    {SDLK_PAGEUP, VK_PRIOR},       {SDLK_PAGEDOWN, VK_NEXT},
    {SDLK_END, VK_END},            {SDLK_HOME, VK_HOME},
    {SDLK_LEFT, VK_LEFT},          {SDLK_UP, VK_UP},
    {SDLK_RIGHT, VK_RIGHT},        {SDLK_DOWN, VK_DOWN},
    {SDLK_INSERT, VK_INSERT},      {SDLK_DELETE, VK_DELETE},
    {SDLK_LSHIFT, VK_SHIFT},       {SDLK_RSHIFT, VK_SHIFT},
    {SDLK_LCTRL, VK_CONTROL},      {SDLK_RCTRL, VK_CONTROL},
    {SDLK_LALT, VK_MENU},          {SDLK_RALT, VK_MENU},
    {SDLK_PAUSE, 0x13},            {SDLK_CAPSLOCK, 0x14},
    {SDLK_PRINTSCREEN, 0x2C},      {SDLK_LGUI, 0x5B},
    {SDLK_RGUI, 0x5C},             {SDLK_APPLICATION, 0x5D},
    {SDLK_KP_0, 0x60},             {SDLK_KP_1, 0x61},
    {SDLK_KP_2, 0x62},             {SDLK_KP_3, 0x63},
    {SDLK_KP_4, 0x64},             {SDLK_KP_5, 0x65},
    {SDLK_KP_6, 0x66},             {SDLK_KP_7, 0x67},
    {SDLK_KP_8, 0x68},             {SDLK_KP_9, 0x69},
    {SDLK_KP_MULTIPLY, 0x6A},      {SDLK_KP_PLUS, 0x6B},
    {SDLK_KP_MINUS, 0x6D},         {SDLK_KP_PERIOD, 0x6E},
    {SDLK_KP_DIVIDE, 0x6F},        {SDLK_F1, VK_F1},
    {SDLK_F2, VK_F2},              {SDLK_F3, VK_F3},
    {SDLK_F4, VK_F4},              {SDLK_F5, VK_F5},
    {SDLK_F6, VK_F6},              {SDLK_F7, VK_F7},
    {SDLK_F8, VK_F8},              {SDLK_F9, VK_F9},
    {SDLK_F10, VK_F10},            {SDLK_F11, VK_F11},
    {SDLK_F12, VK_F12},            {SDLK_NUMLOCKCLEAR, 0x90},
    {SDLK_SCROLLLOCK, 0x91},       {SDLK_SEMICOLON, 0xBA},
    {SDLK_EQUALS, 0xBB},           {SDLK_COMMA, 0xBC},
    {SDLK_MINUS, 0xBD},            {SDLK_PERIOD, 0xBE},
    {SDLK_SLASH, 0xBF},            {SDLK_BACKQUOTE, 0xC0},
    {SDLK_LEFTBRACKET, 0xDB},      {SDLK_BACKSLASH, 0xDC},
    {SDLK_RIGHTBRACKET, 0xDD},     {SDLK_QUOTE, 0xDE},
};

WPARAM modifierKeys(SDL_Keymod modifiers) {
    WPARAM flags = 0;
    if (modifiers & KMOD_SHIFT) flags |= MK_SHIFT;
    if (modifiers & KMOD_CTRL) flags |= MK_CONTROL;
    return flags;
}

WPARAM buttonKeys(Uint32 buttonState) {
    WPARAM flags = 0;
    if (buttonState & SDL_BUTTON_LMASK) flags |= MK_LBUTTON;
    if (buttonState & SDL_BUTTON_RMASK) flags |= MK_RBUTTON;
    if (buttonState & SDL_BUTTON_MMASK) flags |= MK_MBUTTON;
    return flags;
}

// Client coordinates as the system packs them: two signed 16-bit halves.
LPARAM packPoint(int x, int y) {
    return MAKELPARAM(static_cast<WORD>(static_cast<std::int16_t>(x)),
                      static_cast<WORD>(static_cast<std::int16_t>(y)));
}

MSG makeMessage(const TranslateContext& context, UINT message, WPARAM wParam, LPARAM lParam,
                Uint32 timestamp) {
    MSG result{};
    result.hwnd = context.window;
    result.message = message;
    result.wParam = wParam;
    result.lParam = lParam;
    result.time = timestamp;
    result.pt = context.cursorScreen;
    return result;
}

void translateWindowEvent(const SDL_WindowEvent& event, const TranslateContext& context,
                          std::vector<MSG>& out) {
    switch (event.event) {
        case SDL_WINDOWEVENT_CLOSE:
            out.push_back(makeMessage(context, WM_CLOSE, 0, 0, event.timestamp));
            break;
        // A window is activated before it gets the focus and deactivated before it loses it.
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            out.push_back(makeMessage(context, WM_ACTIVATE, WA_ACTIVE, 0, event.timestamp));
            out.push_back(makeMessage(context, WM_SETFOCUS, 0, 0, event.timestamp));
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            out.push_back(makeMessage(context, WM_ACTIVATE, WA_INACTIVE, 0, event.timestamp));
            out.push_back(makeMessage(context, WM_KILLFOCUS, 0, 0, event.timestamp));
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            out.push_back(makeMessage(context, WM_SIZE, SIZE_RESTORED,
                                      packPoint(event.data1, event.data2), event.timestamp));
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            out.push_back(makeMessage(context, WM_SIZE, SIZE_MINIMIZED, 0, event.timestamp));
            break;
        case SDL_WINDOWEVENT_MOVED:
            out.push_back(makeMessage(context, WM_MOVE, 0, packPoint(event.data1, event.data2),
                                      event.timestamp));
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            out.push_back(makeMessage(context, WM_PAINT, 0, 0, event.timestamp));
            break;
        case SDL_WINDOWEVENT_LEAVE:
            out.push_back(makeMessage(context, WM_MOUSELEAVE, 0, 0, event.timestamp));
            break;
        default:
            break;
    }
}

void translateButton(const SDL_MouseButtonEvent& event, const TranslateContext& context,
                     std::vector<MSG>& out) {
    if (event.which == SDL_TOUCH_MOUSEID) {
        return;
    }
    const bool down = event.type == SDL_MOUSEBUTTONDOWN;
    const bool doubleClick = down && event.clicks == 2 && context.doubleClicks && context.pressInSameWindow;
    UINT message = 0;
    WPARAM ownBit = 0;
    switch (event.button) {
        case SDL_BUTTON_LEFT:
            message = doubleClick ? WM_LBUTTONDBLCLK : (down ? WM_LBUTTONDOWN : WM_LBUTTONUP);
            ownBit = MK_LBUTTON;
            break;
        case SDL_BUTTON_RIGHT:
            message = doubleClick ? WM_RBUTTONDBLCLK : (down ? WM_RBUTTONDOWN : WM_RBUTTONUP);
            ownBit = MK_RBUTTON;
            break;
        case SDL_BUTTON_MIDDLE:
            message = doubleClick ? WM_MBUTTONDBLCLK : (down ? WM_MBUTTONDOWN : WM_MBUTTONUP);
            ownBit = MK_MBUTTON;
            break;
        default:
            return;
    }
    // The key flags describe the buttons after the change, as the system reports them.
    WPARAM keys = buttonKeys(context.buttons) & ~ownBit;
    if (down) keys |= ownBit;
    keys |= modifierKeys(context.modifiers);
    out.push_back(makeMessage(context, message, keys, packPoint(event.x, event.y), event.timestamp));
}

void translateKey(const SDL_KeyboardEvent& event, const TranslateContext& context, std::vector<MSG>& out) {
    const UINT virtualKey = virtualKeyFromSdl(event.keysym.sym);
    if (virtualKey == 0) {
        return;
    }
    const bool down = event.type == SDL_KEYDOWN;
    const bool alt = (event.keysym.mod & KMOD_ALT) != 0 && virtualKey != VK_MENU;
    UINT message = down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
    // lParam: repeat count 1, scan code in bits 16-23, previous state in bit 30, transition in bit 31.
    std::uint32_t bits = 1u | ((static_cast<std::uint32_t>(event.keysym.scancode) & 0xFFu) << 16);
    if (!down || event.repeat) bits |= 1u << 30;
    if (!down) bits |= 1u << 31;
    out.push_back(makeMessage(context, message, virtualKey, static_cast<LPARAM>(bits), event.timestamp));
    // The characters the system's message translation makes of keys that give no text input: Enter, Tab,
    // Escape, Backspace, and Ctrl with a letter (1 to 26).
    if (message != WM_KEYDOWN) return;
    WPARAM character = 0;
    if ((event.keysym.mod & KMOD_CTRL) && virtualKey >= 'A' && virtualKey <= 'Z') {
        character = virtualKey - 'A' + 1;
    } else if (event.keysym.sym == SDLK_RETURN || event.keysym.sym == SDLK_KP_ENTER) {
        character = 13;
    } else if (event.keysym.sym == SDLK_TAB) {
        character = 9;
    } else if (event.keysym.sym == SDLK_ESCAPE) {
        character = 27;
    } else if (event.keysym.sym == SDLK_BACKSPACE) {
        character = 8;
    }
    if (character != 0) out.push_back(makeMessage(context, WM_CHAR, character, static_cast<LPARAM>(bits), event.timestamp));
}

}  // namespace

UINT virtualKeyFromSdl(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z) {
        return static_cast<UINT>('A' + (key - SDLK_a));
    }
    if (key >= SDLK_0 && key <= SDLK_9) {
        return static_cast<UINT>(key);
    }
    for (const KeyPair& pair : kKeys) {
        if (pair.sdl == key) {
            return pair.virtualKey;
        }
    }
    return 0;
}

std::vector<MSG> translateSdlEvent(const SDL_Event& event, const TranslateContext& context) {
    std::vector<MSG> out;
    switch (event.type) {
        case SDL_WINDOWEVENT:
            translateWindowEvent(event.window, context, out);
            break;
        case SDL_MOUSEMOTION:
            if (event.motion.which != SDL_TOUCH_MOUSEID) {
                out.push_back(makeMessage(context, WM_MOUSEMOVE,
                                          buttonKeys(event.motion.state) | modifierKeys(context.modifiers),
                                          packPoint(event.motion.x, event.motion.y), event.motion.timestamp));
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            translateButton(event.button, context, out);
            break;
        case SDL_MOUSEWHEEL: {
            int steps = event.wheel.y;
            if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) steps = -steps;
            if (steps == 0) break;
            // The wheel distance (120 per notch) in the high word; the pointer in screen coordinates.
            const auto distance = static_cast<WORD>(static_cast<std::int16_t>(steps * 120));
            const WPARAM wParam =
                (static_cast<WPARAM>(distance) << 16) | modifierKeys(context.modifiers) |
                buttonKeys(context.buttons);
            out.push_back(makeMessage(context, WM_MOUSEWHEEL, wParam,
                                      packPoint(context.cursorScreen.x, context.cursorScreen.y),
                                      event.wheel.timestamp));
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            translateKey(event.key, context, out);
            break;
        case SDL_TEXTINPUT: {
            // Character by character: one the system's code page lacks is dropped with a note rather
            // than typed as a stand-in.
            const std::string_view utf8(event.text.text);
            std::size_t i = 0;
            while (i < utf8.size()) {
                std::size_t length = 1;
                while (i + length < utf8.size() &&
                       (static_cast<unsigned char>(utf8[i + length]) & 0xC0) == 0x80) {
                    ++length;
                }
                std::string gbk;
                if (utf8ToGbkStrict(utf8.substr(i, length), gbk)) {
                    for (unsigned char byte : gbk) {
                        out.push_back(makeMessage(context, WM_CHAR, byte, 1, event.text.timestamp));
                    }
                } else {
                    std::fprintf(stderr, "input: \"%.*s\" has no GBK form; dropped\n",
                                 static_cast<int>(length), utf8.data() + i);
                }
                i += length;
            }
            break;
        }
        default:
            break;
    }
    return out;
}

}  // namespace platform::window_detail
