#include "core/items/Event.h"

#include "core/system/System.h"
#include "platform/window.h"

namespace {
// Constant-initialised, so event numbers taken during static initialisation of any unit start at 1.
int eventCounter = 0;
bool leftButtonDown = false;
bool rightButtonDown = false;
}  // namespace

int Event::ONLYID() {
    ++eventCounter;
    if (eventCounter > 60000) {
        System::Print("Event::ONLYID? %d", eventCounter + 1);
    }
    return eventCounter;
}

// Taken in this order when the library loads.
int Event::EVENT_MOUSE = Event::ONLYID();
int Event::EVENT_SENDUSECLIP = Event::ONLYID();
int Event::EVENT_OUTOTHERSHAR = Event::ONLYID();
int Event::EVENT_WNDPAINT = Event::ONLYID();
int Event::EVENT_DELOBJECT = Event::ONLYID();
int Event::EVENT_GETMAXOBJSZ = Event::ONLYID();
int Event::EVENT_GETTYPESETITEM = Event::ONLYID();
int Event::EVENT_TITEMDRAW = Event::ONLYID();
int Event::EVENT_POINTIN = Event::ONLYID();
int Event::EVENT_GETFIRSTSHOW = Event::ONLYID();
int Event::EVENT_SAVEXML = Event::ONLYID();
int Event::EVENT_GETSTRING = Event::ONLYID();
int Event::EVENT_GETDOCSIZE = Event::ONLYID();
int Event::EVENT_CHGWND = Event::ONLYID();
int Event::EVENT_IOP2P = Event::ONLYID();
int Event::EVENT_MOVPOS = Event::ONLYID();
int Event::EVENT_SCRIPTCALLSUB = Event::ONLYID();
int Event::EVENT_RUNFUN = Event::ONLYID();
int Event::EVENT_FUNTOALLSUB = Event::ONLYID();
int Event::EVENT_RECORD = Event::ONLYID();

Event::Event(int eventType, std::intptr_t w, std::intptr_t l, Item* first, Item* second) {
    init(eventType, w, l, first, second);
    isWindowMessage = 0;
}

void Event::init(int eventType, std::intptr_t w, std::intptr_t l, Item* first, Item* second) {
    type = static_cast<std::uint32_t>(eventType);
    wParam = w;
    lParam = l;
    element1 = first;
    element2 = second;
    passDown = 1;
    result1 = result2 = result3 = 0;
    filter = nullptr;
    x = y = 0;
    clipRectangle = nullptr;
}

int MouseEvent::X = 0;
int MouseEvent::Y = 0;
int MouseEvent::PRESS = 0;
int MouseEvent::SYSPRESS = 0;
std::int32_t MouseEvent::PRESSTM = 0;
std::int32_t MouseEvent::DOWNTM = 0;

MouseEvent::MouseEvent(int mouseKind, int mouseX, int mouseY) : Event(Event::EVENT_MOUSE), kind(mouseKind) {
    x = mouseX;
    y = mouseY;
}

bool MouseEvent::LBISDOWN() { return leftButtonDown || platform::getAsyncKeyState(VK_LBUTTON) < 0; }
bool MouseEvent::RBISDOWN() { return rightButtonDown || platform::getAsyncKeyState(VK_RBUTTON) < 0; }
void MouseEvent::setButtonsDown(bool left, bool right) {
    leftButtonDown = left;
    rightButtonDown = right;
}
