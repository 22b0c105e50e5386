#pragma once
// The method layer: timers, value animations, movement animations and sounds. It has no data and no
// virtual operation; timers and animations are child elements that work in their own update pass.
#include "core/items/ItemSystem.h"

class QEL2_API ItemMethod : public ItemSystem {
public:
    // Runs script (text with ';', '(', ',' or '=') or the parent's procedure of that name every ms
    // milliseconds, count times (0 or below: until deleted). A named timer replaces one of that name.
    void setTimer(int ms, const char* script, const char* name, int count);
    // Deletes the timer of that name ("$TIMER:" is added when missing) anywhere in the subtree.
    void killtimer(const char* name);
    // Steps this element's method from the start values to the end values over duration ms, count
    // times, after delay ms; then passes the end values and runs endProcedure.
    void setParamTimer(const char* method, const char* startValues, const char* endValues, int duration,
                       int delay, const char* endProcedure, const char* name, int count);
    // Moves this element from (x0, y0) by (dx, dy) in duration ms after delay ms, fading its alpha to
    // alpha unless alpha is -300 or below; runs "OnFlyend" at the end. Returns the animation element.
    Item* fly2(int delay, int x0, int y0, int dx, int dy, int duration, int alpha);
    Item* fly(int delay, int dx, int dy, int duration, int alpha);
    Item* flyTo(int delay, int dx, int dy, int duration, int alpha);
    void playSound(const char* file, int volumePercent, int panPercent);
    void setSound(const char* file);
};
