#pragma once
// The net-phone panel "nChannel_Phone" and its volume sliders. The pad takes a number (from its keys,
// the keyboard, or other windows through setNumber / appendNumber / showDocked), plays key sounds,
// sends key tones while a call is up, hangs up, shows the talk time and the dialled numbers. The IM
// library places no call itself: whoever learns that a call is up sets a call flag (setCallFlags) and
// starts the talk time from 0 (setTalkSeconds).
#include <cstdint>

#include "core/items/ElementIdentity.h"
#include "core/items/Item.h"

#ifndef CHATDESK_API
#define CHATDESK_API QEL_EXPORT
#endif

namespace chatdesk {

// Key codes of the key sounds and key tones: digit d is d + 1, '*' 11, '#' 12.
inline constexpr int kPhoneKeyStar = 11, kPhoneKeyHash = 12;
inline constexpr int phoneKeyOfDigit(int digit) { return digit + 1; }

class CHATDESK_API CV_DlgPhone : public Item {
public:
    QEL_ELEMENT(Item)
    bool OnMouseDownL(MouseEvent* event, int x, int y) override;
    bool OnKeyDown(int key) override;

    // --- What other windows call ---
    // The number field's text.
    void setNumber(const char* text);
    void appendNumber(const char* text);
    // Shows the pad floating in the main window's dock window with the show mode ("show"), its home
    // "nParlee_Panels"; false without a main window, its dock window or that home.
    bool showDocked(const char* mode = "show");
    // The dial tip confirmed: the client places no call itself.
    int continueCall() { return 1; }

    // --- Call state ---
    void setCallFlags(int first, int second) { callFlags_[0] = first, callFlags_[1] = second; }
    bool inCall() const { return callFlags_[0] != 0 || callFlags_[1] != 0; }
    void setTalkSeconds(std::uint32_t seconds) { talkSeconds_ = seconds; }
    std::uint32_t talkSeconds() const { return talkSeconds_; }

    // --- The script methods' work ---
    // 0 when the dial tip opened, else 1.
    int dialTip();
    // 1 when a call was ended, 0 when there was none.
    int hangUp();
    void showNextTalkSecond();
    void fillDialledNumbers();
    void playKey(int code);
    // Plays the key's sound and, in a call, sends its tone.
    void pressKey(int code);

    // "%02d:%02d:%02d" of a talk time; from 100 hours on "99:59:59".
    static void formatTalkTime(std::uint32_t seconds, char out[16]);

private:
    int callFlags_[2] = {0, 0};
    std::uint32_t talkSeconds_ = 0;
};

// A horizontal volume slider: the element is the knob, moved along its track; it sets one of the
// library's two volume controls.
class CHATDESK_API CV_VolumeCtrl : public Item {
public:
    QEL_ELEMENT(Item)
    void OnCreated() override;
    bool OnMouseDownL(MouseEvent* event, int x, int y) override;
    bool OnMouseMove(MouseEvent* event, int x, int y) override;
    bool OnMouseUpL(MouseEvent* event, int x, int y) override;

    // The knob position of a volume value and back, in 64 bits. A range of 0 or below, or a highest
    // position of 0, gives 0.
    static int positionOfValue(int value, int range, int highest);
    static int valueOfPosition(int position, int range, int highest);

    int position() const { return position_; }
    int kind() const { return kind_; }
    int lowest() const { return lowest_; }
    int highest() const { return highest_; }
    int grabOffset() const { return grabOffset_; }
    bool dragging() const { return dragging_ != 0; }
    int range(int kind) const { return kind == 0 || kind == 1 ? ranges_[kind] : 0; }

private:
    void moveKnob(std::int64_t dx);
    void setVolumeFromPosition();

    int ranges_[2] = {1, 1};
    int dragging_ = 0;
    int lastStep_ = 0;
    int dragStart_ = 0;
    int position_ = 0;
    int lowest_ = 0;
    int highest_ = 0;
    int kind_ = 0;
    int grabOffset_ = 0;
    int pressX_ = 0;  // where in the knob the drag took it
};

}  // namespace chatdesk
