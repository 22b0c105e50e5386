#pragma once
// The event record that travels through the element tree, the mouse event, and the event numbers.
#include <cstdint>

#include "core/items/ItemTypes.h"

class QEL2_API Event {
public:
    // Called first by every ItemEvent::OnEvent when set; true counts as handled.
    using Filter = bool (*)(Item* element, int type, Event* event);

    Event(int type = 0, std::intptr_t wParam = 0, std::intptr_t lParam = 0, Item* element1 = nullptr,
          Item* element2 = nullptr);
    Event(const Event&) = default;
    Event& operator=(const Event&) = default;
    // Sets the same fields as the constructor but leaves the window-message flag as it is.
    void init(int type, std::intptr_t wParam = 0, std::intptr_t lParam = 0, Item* element1 = nullptr,
              Item* element2 = nullptr);

    // Non-zero: type, wParam and lParam are a native window message for OnAcceptWndMsg.
    std::uint32_t isWindowMessage = 0;
    std::uint32_t type = 0;
    // Values or pointers, by type.
    std::intptr_t wParam = 0;
    std::intptr_t lParam = 0;
    // Query results: a counter of EVENT_TITEMDRAW.
    std::intptr_t result1 = 0;
    Filter filter = nullptr;
    // A position in the receiving element's parent coordinates.
    int x = 0;
    int y = 0;
    // The rectangle of EVENT_SENDUSECLIP: a pointer does not fit the 32-bit coordinate words.
    const RECT* clipRectangle = nullptr;
    // Query results: the hit flag of EVENT_POINTIN, the "first seen" mark of EVENT_TITEMDRAW.
    std::intptr_t result2 = 0;
    // By type: the window of a mouse event, the caller of EVENT_RUNFUN, the receiver of EVENT_OUTOTHERSHAR.
    Item* element1 = nullptr;
    // An element that Child::outEvent skips.
    Item* element2 = nullptr;
    // 1: an element that did not handle the event passes it on to its children.
    std::uint8_t passDown = 1;
    // Query results: the last element missed by EVENT_POINTIN; the first/last pair of
    // EVENT_TITEMDRAW. Pointer-sized, since it carries elements.
    std::intptr_t result3 = 0;

    // The next event number of the process: 1, 2, ...; above 60000 each call also prints a warning.
    static int ONLYID();

    // Event numbers, each taken from ONLYID when the library loads (unique, not fixed).
    static int EVENT_MOUSE;
    static int EVENT_SENDUSECLIP;
    static int EVENT_OUTOTHERSHAR;
    static int EVENT_WNDPAINT;
    static int EVENT_DELOBJECT;
    static int EVENT_GETMAXOBJSZ;
    static int EVENT_GETTYPESETITEM;
    static int EVENT_TITEMDRAW;
    static int EVENT_POINTIN;
    static int EVENT_GETFIRSTSHOW;
    static int EVENT_SAVEXML;
    static int EVENT_GETSTRING;
    static int EVENT_GETDOCSIZE;
    static int EVENT_CHGWND;
    static int EVENT_IOP2P;
    static int EVENT_MOVPOS;
    static int EVENT_SCRIPTCALLSUB;
    static int EVENT_RUNFUN;
    static int EVENT_FUNTOALLSUB;
    static int EVENT_RECORD;
};

class QEL2_API MouseEvent : public Event {
public:
    MouseEvent(int kind = 0, int x = 0, int y = 0);

    int kind = 0;
    // Filled by the window procedure.
    std::intptr_t word1 = 0;
    std::intptr_t word2 = 0;

    static constexpr int MOVE = 1;
    static constexpr int LBDOWN = 2;
    static constexpr int LBUP = 3;
    static constexpr int LBCLIK = 4;
    static constexpr int LBDCLIK = 5;
    static constexpr int RBDOWN = 16;
    static constexpr int RBUP = 17;
    static constexpr int RBCLIK = 18;
    static constexpr int RBDCLIK = 19;
    static constexpr int MOUSEOUT = 40;
    static constexpr int SCOLLUP = 50;
    static constexpr int SCOLLDOWN = 51;
    static constexpr int LBDOWN_LostFocus = 200;
    static constexpr int LEFT = 1;
    static constexpr int RIGHT = 2;

    static int X;
    static int Y;
    static int PRESS;
    static int SYSPRESS;
    static std::int32_t PRESSTM;
    static std::int32_t DOWNTM;

    // Whether the left or right button is physically down; the window layer reports the buttons.
    static bool LBISDOWN();
    static bool RBISDOWN();
    static void setButtonsDown(bool left, bool right);
};
