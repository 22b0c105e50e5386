#pragma once
// The child elements behind ItemMethod's timers and animations. Each does its work in its own update
// pass and deletes itself when done. Times are 64-bit milliseconds throughout.
#include <cstdint>
#include <string>
#include <vector>

#include "core/items/Item.h"

// Runs script or a procedure of its parent every interval, count times (0 or below: until deleted).
class TimerItem : public Item {
public:
    TimerItem();
    void setup(int interval, const char* script, int count, std::int64_t now);
    void update() override;
    Item* clone() override { return new TimerItem(); }

private:
    int interval_ = 0;
    int count_ = 0;
    std::string procedureName_;
    std::int64_t lastTime_ = 0;
    std::string scriptText_;
};

// Calls a method of its parent with values stepped linearly from start to end values.
class ParamTimerItem : public Item {
public:
    // False (and the reason printed) when the value lists are unusable.
    bool setup(const char* method, const char* startValues, const char* endValues, int duration, int delay,
               const char* endProcedure, int count, std::int64_t now);
    void update() override;
    Item* clone() override { return new ParamTimerItem(); }

    // The values at t ms into a cycle, joined with ','.
    std::string valuesAt(std::int64_t t) const;

private:
    void finish();

    int duration_ = 0;
    int count_ = 1;
    std::int64_t startTime_ = 0;
    int methodCode_ = 0;
    std::string methodName_;
    std::string endProcedure_;
    bool floatValues_ = false;
    std::vector<double> startValues_;
    std::vector<double> endValues_;
};

// Moves its parent from a start to an end position (and fades its alpha) over a duration.
class FlyItem : public Item {
public:
    void setup(int delay, int x0, int y0, int dx, int dy, int duration, int alpha, int startAlpha,
               std::int64_t now);
    void update() override;
    Item* clone() override { return new FlyItem(); }
    // Places the parent at the end, sets the target alpha and runs "OnFlyend".
    void endStep();
    bool hasDuration() const { return duration_ >= 1; }

private:
    int currentX_ = 0;
    int currentY_ = 0;
    int startX_ = 0;
    int startY_ = 0;
    int endX_ = 0;
    int endY_ = 0;
    std::int64_t startTime_ = 0;
    int duration_ = 0;
    std::int64_t elapsed_ = 0;
    int targetAlpha_ = -300;
    int startAlpha_ = 0;
};
