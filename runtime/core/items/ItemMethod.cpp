#include "core/items/ItemMethod.h"

#include <cstring>
#include <string>

#include "core/items/SoundManager.h"
#include "core/items/TimerItems.h"

C3DSoundMgr* g_SoundMgr = nullptr;

namespace {
const char kTimerPrefix[] = "$TIMER:";
const char kFlyName[] = "$$FLY2$$:";
}  // namespace

void ItemMethod::setTimer(int ms, const char* script, const char* name, int count) {
    Item* me = self();
    auto* timer = new TimerItem();
    if (name) {
        const std::string childName = std::string(kTimerPrefix) + name;
        if (Item* old = find(childName.c_str(), false)) {
            old->del();
        }
        timer->setName(childName.c_str());
    }
    append(timer, nullptr, 1);
    timer->setup(ms, script, count, me->currentTimeMillis(false));
}

void ItemMethod::killtimer(const char* name) {
    if (!name) {
        return;
    }
    std::string childName = name;
    if (childName.rfind(kTimerPrefix, 0) != 0) {
        childName = kTimerPrefix + childName;
    }
    if (Item* timer = find(childName.c_str(), true)) {
        timer->del();
    }
}

void ItemMethod::setParamTimer(const char* method, const char* startValues, const char* endValues, int duration,
                               int delay, const char* endProcedure, const char* name, int count) {
    Item* me = self();
    auto* timer = new ParamTimerItem();
    if (name) {
        const std::string childName = std::string(kTimerPrefix) + name;
        if (Item* old = find(childName.c_str(), true)) {
            old->del();
        }
        timer->setName(childName.c_str());
    }
    append(timer, nullptr, 1);
    if (!timer->setup(method, startValues, endValues, duration, delay, endProcedure, count,
                      me->currentTimeMillis(false))) {
        timer->del();
    }
}

Item* ItemMethod::fly2(int delay, int x0, int y0, int dx, int dy, int duration, int alpha) {
    Item* me = self();
    me->setPos(x0, y0);
    auto* flyer = new FlyItem();
    append(flyer, nullptr, 1);
    // An earlier animation of this element stops; the new one is still unnamed, so it is not found.
    if (Item* old = find(kFlyName, true)) {
        old->del();
    }
    flyer->setName(kFlyName);
    flyer->setup(delay, x0, y0, dx, dy, duration, alpha, me->getAlpha(), me->currentTimeMillis(false));
    if (!flyer->hasDuration()) {
        flyer->endStep();
        flyer->del();
    }
    return flyer;
}

Item* ItemMethod::fly(int delay, int dx, int dy, int duration, int alpha) {
    Item* me = self();
    return fly2(delay, me->getX(), me->getY(), dx, dy, duration, alpha);
}

Item* ItemMethod::flyTo(int delay, int dx, int dy, int duration, int alpha) {
    return fly(delay, dx, dy, duration, alpha);
}

void ItemMethod::playSound(const char* file, int volumePercent, int panPercent) {
    if (!g_SoundMgr) {
        return;
    }
    SOUNDPARAM* parameters = g_SoundMgr->getSoundParam();
    parameters->volume = static_cast<float>(volumePercent) / 100.0f;
    parameters->pan = static_cast<float>(panPercent) / 100.0f;
    g_SoundMgr->playSound(file, self());
}

void ItemMethod::setSound(const char* file) {
    if (g_SoundMgr) {
        g_SoundMgr->playSound(file, self());
    }
}
