// The translation of SDL events into window messages, case by case.
#include <gtest/gtest.h>

#include <cstring>

#include "../src/window/SdlTranslate.h"
#include "platform/window.h"

using namespace platform;
using namespace platform::window_detail;

namespace {

// The tests here feed hand-built SDL events to translateSdlEvent, together with a TranslateContext
// that holds what the event lacks, such as the target window, held buttons, modifiers and cursor
// position. They compare the returned MSG vector, in order, with the expected window messages,
// while virtualKeyFromSdl is also checked on its own. Small builders fill in key, button and
// window events, and most tests then loop over a table of cases. Each case builds a fresh context,
// so nothing carries over from one to the next. The window handle is an arbitrary non-null value
// that is only compared.
HWND someWindow() { return reinterpret_cast<HWND>(static_cast<std::intptr_t>(7)); }

// The modifiers go into the event's own keysym.mod. A caller that also wants them in the context
// must set them there separately, as the "alt key" case does by passing KMOD_LALT twice.
SDL_Event keyEvent(Uint32 type, SDL_Keycode key, SDL_Scancode scancode, Uint16 mod, Uint8 repeat) {
    SDL_Event event{};
    event.type = type;
    event.key.type = type;
    event.key.keysym.sym = key;
    event.key.keysym.scancode = scancode;
    event.key.keysym.mod = mod;
    event.key.repeat = repeat;
    return event;
}

// The clicks value is SDL's click count: 1 for a single press and 2 for the second press of a
// double click. x and y are what the tests expect back, packed in lParam.
SDL_Event buttonEvent(Uint32 type, Uint8 button, Uint8 clicks, int x, int y) {
    SDL_Event event{};
    event.type = type;
    event.button.type = type;
    event.button.button = button;
    event.button.clicks = clicks;
    event.button.x = x;
    event.button.y = y;
    return event;
}

// Every SDL window event has the type SDL_WINDOWEVENT, and the id tells which one it is. The
// meaning of data1 and data2 depends on that id: width and height for a size change, x and y for a
// move.
SDL_Event windowEvent(SDL_WindowEventID id, int data1, int data2) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = id;
    event.window.data1 = data1;
    event.window.data2 = data2;
    return event;
}

}  // namespace

// The mapping is many to one in places: main Enter and keypad Enter both give 0x0D, and left and
// right Shift both give 0x10. Letters map to their upper-case code whatever the Shift state, so
// SDLK_a gives 'A'. A result of 0 means the key has no virtual key, as for SDLK_AUDIOPLAY.
TEST(WindowTranslate, VirtualKeysOfSdlKeys) {
    struct Case {
        SDL_Keycode key;
        UINT expected;
    };
    const Case cases[] = {
        {SDLK_a, 'A'},          {SDLK_z, 'Z'},        {SDLK_0, '0'},         {SDLK_9, '9'},
        {SDLK_RETURN, 0x0D},    {SDLK_KP_ENTER, 0x0D}, {SDLK_ESCAPE, 0x1B},   {SDLK_BACKSPACE, 0x08},
        {SDLK_TAB, 0x09},       {SDLK_SPACE, 0x20},   {SDLK_PAGEUP, 0x21},   {SDLK_PAGEDOWN, 0x22},
        {SDLK_END, 0x23},       {SDLK_HOME, 0x24},    {SDLK_LEFT, 0x25},     {SDLK_UP, 0x26},
        {SDLK_RIGHT, 0x27},     {SDLK_DOWN, 0x28},    {SDLK_INSERT, 0x2D},   {SDLK_DELETE, 0x2E},
        {SDLK_LSHIFT, 0x10},    {SDLK_RSHIFT, 0x10},  {SDLK_LCTRL, 0x11},    {SDLK_RCTRL, 0x11},
        {SDLK_LALT, 0x12},      {SDLK_F1, 0x70},      {SDLK_F6, 0x75},       {SDLK_F12, 0x7B},
        {SDLK_KP_0, 0x60},      {SDLK_KP_9, 0x69},    {SDLK_SEMICOLON, 0xBA}, {SDLK_EQUALS, 0xBB},
        {SDLK_COMMA, 0xBC},     {SDLK_MINUS, 0xBD},   {SDLK_PERIOD, 0xBE},   {SDLK_SLASH, 0xBF},
        {SDLK_BACKQUOTE, 0xC0}, {SDLK_LEFTBRACKET, 0xDB}, {SDLK_BACKSLASH, 0xDC},
        {SDLK_RIGHTBRACKET, 0xDD}, {SDLK_QUOTE, 0xDE}, {SDLK_CAPSLOCK, 0x14}, {SDLK_AUDIOPLAY, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(SDL_GetKeyName(c.key));
        EXPECT_EQ(virtualKeyFromSdl(c.key), c.expected);
    }
}

// Covers the events that yield exactly one message. The double-click rows leave doubleClicks and
// pressInSameWindow at their defaults, so they also depend on those defaults allowing a double
// click.
TEST(WindowTranslate, EventsBecomeMessages) {
    struct Case {
        const char* name;
        SDL_Event event;
        SDL_Keymod modifiers;
        // The held-button mask handed over in the context. The button that changed is corrected
        // for in wParam: "right down" passes 0 and still expects MK_RBUTTON, while "left up keeps
        // right held" passes left and right and expects only MK_RBUTTON, plus MK_SHIFT.
        Uint32 buttons;
        UINT message;
        WPARAM wParam;
        // Mouse, size and move rows pack two 16-bit halves, the first value low. Key rows hold a
        // repeat count of 1 in the low word, the SDL scancode from bit 16, bit 30 when the key was
        // already down and bit 31 on release. For A, scancode 4, a first press gives 0x00040001
        // and a repeat gives 0x40040001.
        LPARAM lParam;
    };
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = 12;
    motion.motion.y = 300;
    motion.motion.state = SDL_BUTTON_LMASK;
    SDL_Event negativeMotion = motion;
    // A pointer left of the window has a negative x, which must survive as a 16-bit two's
    // complement value: 65536 - 3 = 65533, or 0xFFFD. The y of 300 is kept from the copied event
    // and must not be disturbed by the sign of x.
    negativeMotion.motion.x = -3;
    negativeMotion.motion.state = 0;
    const Case cases[] = {
        {"close", windowEvent(SDL_WINDOWEVENT_CLOSE, 0, 0), KMOD_NONE, 0, WM_CLOSE, 0, 0},
        {"size", windowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 800, 600), KMOD_NONE, 0, WM_SIZE, SIZE_RESTORED,
         MAKELPARAM(800, 600)},
        {"minimise", windowEvent(SDL_WINDOWEVENT_MINIMIZED, 0, 0), KMOD_NONE, 0, WM_SIZE, SIZE_MINIMIZED, 0},
        {"move", windowEvent(SDL_WINDOWEVENT_MOVED, 40, 50), KMOD_NONE, 0, WM_MOVE, 0, MAKELPARAM(40, 50)},
        {"expose", windowEvent(SDL_WINDOWEVENT_EXPOSED, 0, 0), KMOD_NONE, 0, WM_PAINT, 0, 0},
        {"motion with left button and ctrl", motion, KMOD_LCTRL, SDL_BUTTON_LMASK, WM_MOUSEMOVE,
         MK_LBUTTON | MK_CONTROL, MAKELPARAM(12, 300)},
        {"motion left of the window", negativeMotion, KMOD_NONE, 0, WM_MOUSEMOVE, 0, MAKELPARAM(0xFFFD, 300)},
        {"left down", buttonEvent(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 5, 6), KMOD_NONE, SDL_BUTTON_LMASK,
         WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 6)},
        {"left double", buttonEvent(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 2, 5, 6), KMOD_NONE, SDL_BUTTON_LMASK,
         WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 6)},
        {"left up keeps right held", buttonEvent(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 1, 5, 6), KMOD_LSHIFT,
         SDL_BUTTON_LMASK | SDL_BUTTON_RMASK, WM_LBUTTONUP, MK_RBUTTON | MK_SHIFT, MAKELPARAM(5, 6)},
        {"right down", buttonEvent(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 1, 1, 2), KMOD_NONE, 0, WM_RBUTTONDOWN,
         MK_RBUTTON, MAKELPARAM(1, 2)},
        {"right double", buttonEvent(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 2, 1, 2), KMOD_NONE, 0,
         WM_RBUTTONDBLCLK, MK_RBUTTON, MAKELPARAM(1, 2)},
        {"middle up", buttonEvent(SDL_MOUSEBUTTONUP, SDL_BUTTON_MIDDLE, 1, 1, 2), KMOD_NONE, 0, WM_MBUTTONUP, 0,
         MAKELPARAM(1, 2)},
        {"key down", keyEvent(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A, KMOD_NONE, 0), KMOD_NONE, 0, WM_KEYDOWN, 'A',
         static_cast<LPARAM>(1u | (SDL_SCANCODE_A << 16))},
        {"key repeat", keyEvent(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A, KMOD_NONE, 1), KMOD_NONE, 0, WM_KEYDOWN, 'A',
         static_cast<LPARAM>(1u | (SDL_SCANCODE_A << 16) | (1u << 30))},
        {"key up", keyEvent(SDL_KEYUP, SDLK_F6, SDL_SCANCODE_F6, KMOD_NONE, 0), KMOD_NONE, 0, WM_KEYUP, VK_F6,
         static_cast<LPARAM>(1u | (SDL_SCANCODE_F6 << 16) | (1u << 30) | (1u << 31))},
        {"alt key", keyEvent(SDL_KEYDOWN, SDLK_x, SDL_SCANCODE_X, KMOD_LALT, 0), KMOD_LALT, 0, WM_SYSKEYDOWN,
         'X', static_cast<LPARAM>(1u | (SDL_SCANCODE_X << 16))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TranslateContext context;
        context.window = someWindow();
        context.modifiers = c.modifiers;
        context.buttons = c.buttons;
        const std::vector<MSG> messages = translateSdlEvent(c.event, context);
        // The size is asserted, not just expected, because the lines below index into the vector.
        // A failure here leaves the whole test, so later rows do not run; the trace names the row
        // that stopped it.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].hwnd, someWindow());
        EXPECT_EQ(messages[0].message, c.message);
        EXPECT_EQ(messages[0].wParam, c.wParam);
        EXPECT_EQ(messages[0].lParam, c.lParam);
    }
}

// Every row sends a click count of 2, so only the two context flags decide the outcome. The
// double-click message needs both; if either is false, the press falls back to the plain
// button-down message and is not lost.
TEST(WindowTranslate, DoubleClicksOnlyForClassesThatAskForThemAndInOneWindow) {
    struct Case {
        Uint8 button;
        bool doubleClicks;
        bool sameWindow;  // the previous press went to this window
        UINT message;
    };
    const Case cases[] = {
        {SDL_BUTTON_LEFT, true, true, WM_LBUTTONDBLCLK},
        {SDL_BUTTON_LEFT, false, true, WM_LBUTTONDOWN},
        {SDL_BUTTON_RIGHT, false, true, WM_RBUTTONDOWN},
        {SDL_BUTTON_LEFT, true, false, WM_LBUTTONDOWN},
        {SDL_BUTTON_RIGHT, true, false, WM_RBUTTONDOWN},
    };
    for (const Case& c : cases) {
        // The button is cast to int because a Uint8 would be streamed as a character, not a
        // number.
        SCOPED_TRACE(testing::Message() << int(c.button) << (c.doubleClicks ? " with" : " without")
                                        << (c.sameWindow ? " in the same window" : " after a press elsewhere"));
        TranslateContext context;
        context.window = someWindow();
        context.doubleClicks = c.doubleClicks;
        context.pressInSameWindow = c.sameWindow;
        const std::vector<MSG> messages = translateSdlEvent(buttonEvent(SDL_MOUSEBUTTONDOWN, c.button, 2, 5, 6), context);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].message, c.message);
    }
}

// One SDL focus event yields two messages for the same window, and their order matters:
// WM_ACTIVATE comes first, then WM_SETFOCUS or WM_KILLFOCUS.
TEST(WindowTranslate, FocusChangesActivateFirst) {
    struct Case {
        const char* name;
        SDL_WindowEventID event;
        WPARAM activation;
        UINT focusMessage;
    };
    const Case cases[] = {
        {"focus in", SDL_WINDOWEVENT_FOCUS_GAINED, WA_ACTIVE, WM_SETFOCUS},
        {"focus out", SDL_WINDOWEVENT_FOCUS_LOST, WA_INACTIVE, WM_KILLFOCUS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TranslateContext context;
        context.window = someWindow();
        const std::vector<MSG> messages = translateSdlEvent(windowEvent(c.event, 0, 0), context);
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[0].message, WM_ACTIVATE);
        EXPECT_EQ(messages[0].wParam, c.activation);
        EXPECT_EQ(messages[1].message, c.focusMessage);
        for (const MSG& message : messages) EXPECT_EQ(message.hwnd, someWindow());
    }
}

// Ctrl with a letter gives the letter's place in the alphabet, so V gives 22 and A gives 1. The
// context's modifiers are left unset, which means the Ctrl state has to come from the key event
// itself. A plain letter must give no WM_CHAR here, or it would be entered twice once its text
// input event arrives.
TEST(WindowTranslate, KeysWithoutTextGiveTheirCharacterAfterTheKey) {
    struct Case {
        const char* name;
        SDL_Keycode key;
        SDL_Scancode scancode;
        // Uint16 and not SDL_Keymod, because KMOD_LCTRL | KMOD_LALT is an int, which does not
        // convert implicitly to the enum.
        Uint16 modifiers;
        WPARAM character;  // 0: the key down alone
    };
    const Case cases[] = {
        {"enter", SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_NONE, 13},
        {"tab", SDLK_TAB, SDL_SCANCODE_TAB, KMOD_NONE, 9},
        {"escape", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, KMOD_NONE, 27},
        {"backspace", SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, KMOD_NONE, 8},
        {"ctrl+v", SDLK_v, SDL_SCANCODE_V, KMOD_LCTRL, 22},
        {"ctrl+a", SDLK_a, SDL_SCANCODE_A, KMOD_RCTRL, 1},
        {"plain letter (its character comes as text input)", SDLK_v, SDL_SCANCODE_V, KMOD_NONE, 0},
        {"ctrl+alt+v is a system key", SDLK_v, SDL_SCANCODE_V, KMOD_LCTRL | KMOD_LALT, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TranslateContext context;
        context.window = someWindow();
        const auto messages = translateSdlEvent(keyEvent(SDL_KEYDOWN, c.key, c.scancode, c.modifiers, 0), context);
        ASSERT_EQ(messages.size(), c.character ? 2u : 1u);
        if (c.character == 0) continue;
        EXPECT_EQ(messages[1].message, WM_CHAR);
        EXPECT_EQ(messages[1].wParam, c.character);
    }
    // A key release gives no character.
    EXPECT_EQ(translateSdlEvent(keyEvent(SDL_KEYUP, SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_NONE, 0),
                                TranslateContext{}).size(), 1u);
}

// Each wheel step counts as 120, so -2 gives -240. The position comes from the context's
// cursorScreen, not from the event.
TEST(WindowTranslate, WheelCarriesDistanceAndScreenPoint) {
    SDL_Event event{};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.y = -2;
    TranslateContext context;
    context.window = someWindow();
    context.cursorScreen = POINT{100, 200};
    auto messages = translateSdlEvent(event, context);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].message, WM_MOUSEWHEEL);
    // HIWORD yields an unsigned 16-bit value, here 65296; the cast to int16_t turns it back into
    // -240.
    EXPECT_EQ(static_cast<std::int16_t>(HIWORD(messages[0].wParam)), -240);
    EXPECT_EQ(messages[0].lParam, MAKELPARAM(100, 200));
    // A flipped direction means SDL reports the opposite sign, so the same y of -2 must now give
    // +240.
    event.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    messages = translateSdlEvent(event, context);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(static_cast<std::int16_t>(HIWORD(messages[0].wParam)), 240);
}

// SDL delivers UTF-8, and the result is one WM_CHAR per GBK byte, not per character. The three
// UTF-8 bytes of U+4E2D become two messages, lead byte 0xD6 before trail byte 0xD0. The bytes must
// arrive as unsigned values, since a sign-extended 0xD6 would not equal the expected wParam.
TEST(WindowTranslate, TextBecomesGbkCharacters) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    std::strcpy(event.text.text, "a\xE4\xB8\xAD");  // "a" and U+4E2D, GBK D6 D0
    TranslateContext context;
    context.window = someWindow();
    const auto messages = translateSdlEvent(event, context);
    ASSERT_EQ(messages.size(), 3u);
    const WPARAM expected[] = {'a', 0xD6, 0xD0};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(messages[i].message, WM_CHAR);
        EXPECT_EQ(messages[i].wParam, expected[i]);
    }
}

TEST(WindowTranslate, TextInputDropsCharactersWithoutGbkForm) {
    // U+1F600 (no GBK form) between two characters that have one: only it is dropped.
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    // The four bytes F0 9F 98 80 have to be skipped as one unit. Decoding then resumes at E4, so
    // 'x', D6 and D0 remain and no substitute character appears.
    std::strcpy(event.text.text, "x\xF0\x9F\x98\x80\xE4\xB8\xAD");
    TranslateContext context;
    context.window = someWindow();
    const auto messages = translateSdlEvent(event, context);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].wParam, WPARAM{'x'});
    EXPECT_EQ(messages[1].wParam, WPARAM{0xD6});
    EXPECT_EQ(messages[2].wParam, WPARAM{0xD0});
}

// Three different ways to get an empty vector: an event type with no message, a key whose virtual
// key is 0, and a mouse button other than left, right or middle.
TEST(WindowTranslate, UnknownEventsAndKeysGiveNothing) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    EXPECT_TRUE(translateSdlEvent(quit, TranslateContext{}).empty());
    EXPECT_TRUE(translateSdlEvent(keyEvent(SDL_KEYDOWN, SDLK_AUDIOPLAY, SDL_SCANCODE_AUDIOPLAY, 0, 0),
                                  TranslateContext{})
                    .empty());
    EXPECT_TRUE(translateSdlEvent(buttonEvent(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_X1, 1, 0, 0), TranslateContext{})
                    .empty());
}
