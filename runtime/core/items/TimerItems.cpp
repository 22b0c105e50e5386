#include "core/items/TimerItems.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/system/System.h"

namespace {
// At most this many values are stepped by one parameter timer.
constexpr int kMaxValues = 28;
}  // namespace

TimerItem::TimerItem() { setGetZml(false); }

void TimerItem::setup(int interval, const char* script, int count, std::int64_t now) {
    const char* text = script ? script : "";
    if (std::strpbrk(text, ";(,=")) {
        scriptText_ = text;
    } else {
        procedureName_ = text;
    }
    interval_ = interval;
    lastTime_ = now;
    count_ = count;
}

void TimerItem::update() {
    Item::update();
    if (isDestroyed()) {
        return;
    }
    const std::int64_t now = currentTimeMillis(false);
    if (now - lastTime_ < interval_) {
        return;
    }
    // The script may delete this timer (or its element) and force frames that tidy the tree: the timer
    // stays in memory until its script has returned and this pass is done with it.
    struct Hold {
        Item* item;
        ~Hold() { item->unlock(); }
    } hold{this};
    lock();
    Item* parent = getParent();
    if (parent && !parent->isDestroyed()) {
        if (!scriptText_.empty()) {
            parent->zml(scriptText_.c_str(), nullptr);
        } else {
            parent->__scriptfun(procedureName_.c_str(), nullptr, 0, nullptr, nullptr, -1);
        }
    }
    lastTime_ = now;
    // A count of 0 or below at the start never reaches 0: the timer runs until deleted.
    if (count_ > 0 && --count_ == 0) {
        del();
    }
}

bool ParamTimerItem::setup(const char* method, const char* startValues, const char* endValues, int duration,
                           int delay, const char* endProcedure, int count, std::int64_t now) {
    if (endProcedure) {
        endProcedure_ = endProcedure;
    }
    duration_ = duration;
    startTime_ = now + delay;
    count_ = count;
    methodName_ = method ? method : "";
    methodCode_ = System::hascord(methodName_.c_str());

    const std::string signature(kMaxValues, 's');
    PARAM starts[32];
    PARAM ends[32];
    const int startCount = Item::getParamByStr(signature.c_str(), startValues, starts);
    const int endCount = Item::getParamByStr(signature.c_str(), endValues, ends);
    if (startCount < 1 || endCount < 1 || !starts[0].text) {
        System::Print("setParamTimer,%s,未指定变化的参数[%d %d]\n", methodName_.c_str(), startCount, endCount);
        return false;
    }
    if (startCount != endCount) {
        System::Print("setParamTimer,%s,初始参数和修改后的参数个数不一致[%d %d]\n", methodName_.c_str(), startCount,
                      endCount);
        return false;
    }
    floatValues_ = std::strchr(starts[0].text, '.') != nullptr;
    for (int i = 0; i < startCount; ++i) {
        const char* from = starts[i].text ? starts[i].text : "";
        const char* to = ends[i].text ? ends[i].text : "";
        startValues_.push_back(floatValues_ ? std::atof(from) : static_cast<double>(std::atoi(from)));
        endValues_.push_back(floatValues_ ? std::atof(to) : static_cast<double>(std::atoi(to)));
    }
    return true;
}

std::string ParamTimerItem::valuesAt(std::int64_t t) const {
    std::string text;
    for (std::size_t i = 0; i < startValues_.size(); ++i) {
        if (i > 0) {
            text += ',';
        }
        // A cycle of no length has only its end.
        const bool atEnd = duration_ <= 0 || t >= duration_;
        if (floatValues_) {
            const double value = atEnd ? endValues_[i]
                                       : (endValues_[i] - startValues_[i]) * static_cast<double>(t) / duration_ +
                                             startValues_[i];
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%f", value);
            text += buffer;
        } else {
            const auto from = static_cast<std::int64_t>(startValues_[i]);
            const auto to = static_cast<std::int64_t>(endValues_[i]);
            const std::int64_t value = atEnd ? to : (to - from) * t / duration_ + from;
            text += std::to_string(value);
        }
    }
    return text;
}

void ParamTimerItem::update() {
    if (isDestroyed()) {
        return;
    }
    Item::update();
    if (isDestroyed()) {
        return;
    }
    const std::int64_t now = currentTimeMillis(false);
    std::int64_t t = now - startTime_;
    if (t < 0) {
        return;
    }
    if (t >= duration_) {
        startTime_ = now;
        if (count_ > 0 && --count_ == 0) {
            finish();
            del();
            return;
        }
        t = 0;
    }
    if (Item* parent = getParent()) {
        const std::string text = valuesAt(t);
        parent->fun(methodCode_, text.c_str(), this);
    }
}

void ParamTimerItem::finish() {
    Item* parent = getParent();
    if (!parent || parent->isDestroyed()) {
        return;
    }
    const std::string text = valuesAt(duration_);
    parent->fun(methodCode_, text.c_str(), this);
    if (endProcedure_.size() >= 2) {
        parent->scriptprc(endProcedure_.c_str());
    }
}

void FlyItem::setup(int delay, int x0, int y0, int dx, int dy, int duration, int alpha, int startAlpha,
                    std::int64_t now) {
    startAlpha_ = startAlpha;
    targetAlpha_ = alpha;
    startX_ = currentX_ = clampCoordinate(x0);
    startY_ = currentY_ = clampCoordinate(y0);
    endX_ = clampCoordinate(static_cast<long long>(startX_) + dx);
    endY_ = clampCoordinate(static_cast<long long>(startY_) + dy);
    duration_ = duration;
    elapsed_ = 0;
    startTime_ = now + delay;
}

void FlyItem::update() {
    Item::update();
    if (isDestroyed()) {
        return;
    }
    bool running = false;
    if (duration_ >= 1) {
        elapsed_ = currentTimeMillis(false) - startTime_;
        running = true;
        if (elapsed_ >= 0) {
            elapsed_ = std::min<std::int64_t>(elapsed_, duration_);
            currentX_ = static_cast<int>(static_cast<std::int64_t>(endX_ - startX_) * elapsed_ / duration_ + startX_);
            currentY_ = static_cast<int>(static_cast<std::int64_t>(endY_ - startY_) * elapsed_ / duration_ + startY_);
            running = elapsed_ < duration_;
        }
    }
    Item* parent = getParent();
    if (running) {
        if (parent) {
            if (elapsed_ > 0 && targetAlpha_ > -300) {
                parent->setAlpha(static_cast<int>((static_cast<std::int64_t>(targetAlpha_) - startAlpha_) * elapsed_ /
                                                      duration_ +
                                                  startAlpha_));
            }
            parent->setPos(currentX_, currentY_);
        }
        return;
    }
    endStep();
    del();
}

void FlyItem::endStep() {
    Item* parent = getParent();
    if (!parent || parent->isDestroyed()) {
        return;
    }
    parent->setPos(endX_, endY_);
    if (targetAlpha_ > -300) {
        parent->setAlpha(targetAlpha_);
    }
    parent->scriptprc("OnFlyend");
}
