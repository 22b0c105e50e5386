/*
 * Runs the phone panel's dial pad and its volume slider. On the pad, mouse, keyboard and named
 * commands lead to the same few helpers, which edit the number field and ask the session for key
 * sounds, tones and hanging up. The slider moves its own x and position_ together in moveKnob and
 * converts between position and volume by proportion. Its kind and limits arrive through a command
 * that just stores them, so OnCreated places the knob with the values present by then. Without a
 * session, the calls to it are skipped.
 */
#include "chatdesk/windows/PhonePad.h"

#include <cstdio>
#include <cstring>
#include <limits>

#include "chatdesk/Module.h"
#include "chatdesk/widgets/List.h"
#include "chatdesk/windows/MainWindow.h"
#include "chatdesk/windows/Support.h"
#include "core/system/System.h"
#include "render/textelements/Text.h"

namespace chatdesk {

QEL_ELEMENT_DEFINE(CV_DlgPhone, Item, Item::GetRecordName(), "CV_DlgPhone")
QEL_ELEMENT_DEFINE(CV_VolumeCtrl, Item, Item::GetRecordName(), "CV_VolumeCtrl")

namespace {


constexpr int kEnter = 13;
// The x from which OnCreated moves the knob: a position of 20 puts it at -23.
constexpr int kKnobStart = -43;
constexpr int kGrabWidth = 5;

// A skin's numbers and a mouse far off may add up past an int: held at its ends.
int saturated(std::int64_t value) {
    if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

}  // namespace

// --- pad ---

void CV_DlgPhone::setNumber(const char* text) { setFieldText(childOf(this, "nPhone_PhoneNum"), text ? text : ""); }

void CV_DlgPhone::appendNumber(const char* text) {
    Item* field = childOf(this, "nPhone_PhoneNum");
    if (!field || !text) return;
    // A Text element is handed just the new piece; another kind of element gets its old text and
    // the new piece set as a whole.
    if (auto* textField = dynamic_cast<Text*>(field)) textField->setAppsrc(text);
    else setFieldText(field, (fieldText(field) + text).c_str());
}

bool CV_DlgPhone::showDocked(const char* mode) {
    auto* main = dynamic_cast<CV_DlgParlee*>(moduleState().mainWindow);
    Item* home = main ? childOf(main, "nParlee_Panels") : nullptr;
    return main && home && main->showPanelFloating(mode, this, home);
}

// Returns 0 when the settings ask for the tip and 1 otherwise; a missing session or unreadable
// settings count as no tip.
int CV_DlgPhone::dialTip() {
    if (!im()) return 1;
    wobbin::ClientSettingsRecord settings{};
    for (std::size_t at : {kSettingsLeft, kSettingsTop, kSettingsWidth, kSettingsHeight})
        wobbin::detail::put16(settings.bytes + at, kUnset);
    if (im()->GetClientSettings(im(), &settings) < 0) return 1;
    if (wobbin::detail::get32(settings.bytes + kSettingsDialTip) == 0) return 1;
    if (auto* main = dynamic_cast<CV_DlgParlee*>(moduleState().mainWindow)) main->showDialTip("show");
    return 0;
}

// The sound is stopped before the test for a call, so this silences the pad even when no call is
// running. Returns 1 when a call was ended, 0 when there was none.
int CV_DlgPhone::hangUp() {
    if (im()) im()->PlaySound(im(), 0, 2);  // stops any sound
    if (!inCall()) return 0;
    callFlags_[0] = callFlags_[1] = 0;
    killtimer("Timer_TalkTimeShow");
    if (im()) im()->HangUp(im());
    return 1;
}

// Below 100 hours the text has exactly 8 characters, and from there on it is fixed. 3725 seconds
// give 1 hour, 62 % 60 = 2 minutes and 5 seconds: "01:02:05".
void CV_DlgPhone::formatTalkTime(std::uint32_t seconds, char out[16]) {
    constexpr std::uint32_t kHundredHours = 100u * 3600u;
    if (seconds >= kHundredHours) {
        std::snprintf(out, 16, "99:59:59");
        return;
    }
    std::snprintf(out, 16, "%02u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

// Counts calls instead of reading a clock, so the display is as exact as the TalkTimeShow commands
// are regular.
void CV_DlgPhone::showNextTalkSecond() {
    ++talkSeconds_;
    char text[16];
    formatTalkTime(talkSeconds_, text);  // a wrap to 0 shows "00:00:00" as well
    setFieldText(childOf(this, "nPhone_TalkTime"), text);
}

void CV_DlgPhone::fillDialledNumbers() {
    auto* list = dynamic_cast<CV_List*>(childOf(this, "nPhone_PhoneNumList"));
    if (!list) return;
    // Cleared before the session is asked, so a missing session or a failed query leaves an empty
    // list rather than old numbers.
    list->Clear();
    if (!im()) return;
    wobbin::ImList numbers{};
    if (im()->GetDialedNumbers(im(), 0, &numbers) < 0) return;
    for (wobbin::ImListNode* node = numbers.first; node; node = node->next)
        if (node->payload) list->AddRow(static_cast<const wobbin::DialedNumberRecord*>(node->payload)->number(), -1, 0);
    // Released after the walk, because the loop reads nodes and payloads up to its end.
    if (numbers.release) numbers.release(&numbers);
}

void CV_DlgPhone::playKey(int code) {
    if (im()) im()->PlaySound(im(), code, 0);
}

// The sound plays with or without a call, the tone goes out just during one. The number field is
// not touched here: the mouse path appends the digit itself and the keyboard path leaves that to
// the field.
void CV_DlgPhone::pressKey(int code) {
    playKey(code);
    if (inCall() && im()) im()->SendDtmf(im(), static_cast<std::uint16_t>(code));
}

// The key that has the focus is the one that acts. The loop ends at the first focused digit, and
// acted then keeps star, hash and clear from being tried.
bool CV_DlgPhone::OnMouseDownL(MouseEvent* event, int x, int y) {
    char name[24];
    bool acted = false;
    for (int digit = 0; digit <= 9 && !acted; ++digit) {
        std::snprintf(name, sizeof name, "nPhone_BTN_%d", digit);
        Item* key = childOf(this, name);
        if (!key || !key->isFocus()) continue;
        const char text[2] = {static_cast<char>('0' + digit), 0};
        appendNumber(text);
        pressKey(phoneKeyOfDigit(digit));
        acted = true;
    }
    if (!acted) {
        if (Item* star = childOf(this, "nPhone_BTN_*"); star && star->isFocus()) {
            playKey(kPhoneKeyStar);
        } else if (Item* hash = childOf(this, "nPhone_BTN_#"); hash && hash->isFocus()) {
            playKey(kPhoneKeyHash);
        } else if (Item* clear = childOf(this, "nPhone_BTN_Clear"); clear && clear->isFocus()) {
            setNumber("");
        }
    }
    return Item::OnMouseDownL(event, x, y);
}

bool CV_DlgPhone::OnKeyDown(int key) {
    Item* field = childOf(this, "nPhone_PhoneNum");
    if (field && field->isFocus()) {
        if (key == kEnter && !inCall()) dialTip();
        // Top-row keys carry the character codes '0' to '9', and 96 to 105 are the number pad, so
        // key 98 is digit 2.
        if (key >= '0' && key <= '9') pressKey(phoneKeyOfDigit(key - '0'));
        if (key >= 96 && key <= 105) pressKey(phoneKeyOfDigit(key - 96));
    }
    // The field itself takes the typed digit.
    return Item::OnKeyDown(key);
}

std::intptr_t CV_DlgPhone::fun(int code, const char* args, Item* caller) {
    // Each name is turned into its code once, on the first call. Codes without a branch below go
    // to the base class.
    static const int start = System::hascord("StartCall");
    static const int stop = System::hascord("StopCall");
    static const int tone = System::hascord("SendDTMFTone");
    static const int sound = System::hascord("PlayDTMFSound");
    static const int talk = System::hascord("TalkTimeShow");
    static const int balance = System::hascord("QueryBalance");
    static const int charge = System::hascord("ChargeValue");
    static const int numbers = System::hascord("OnNumClicked");
    static const int book = System::hascord("PhoneBook");
    static const int buy = System::hascord("BuyCardOnLine");
    static const int carryOn = System::hascord("continueCall");
    auto* main = dynamic_cast<CV_DlgParlee*>(moduleState().mainWindow);
    if (code == start) return dialTip();
    if (code == stop) return hangUp();
    // The tone command sends without playing and the sound command plays without sending, where
    // pressKey does both. If the number cannot be read, neither happens and the command still
    // counts as handled.
    if (code == tone || code == sound) {
        PARAM p[1];
        if (Item::getParamByStr("i", args, p) < 1) return 1;
        if (code == sound) playKey(p[0].value);
        else if (inCall() && im()) im()->SendDtmf(im(), static_cast<std::uint16_t>(p[0].value));
        return 1;
    }
    if (code == talk) {
        showNextTalkSecond();
        return 1;
    }
    if (code == balance) {
        if (main) main->showBalance("show", true);
        return 1;
    }
    if (code == charge) {
        if (main) main->showDialog("CDlgChargeValue", "show");
        return 1;
    }
    if (code == numbers) {
        fillDialledNumbers();
        return 1;
    }
    if (code == book) return 1;
    if (code == buy) {
        if (im()) im()->IsOnline(im());
        return 1;
    }
    if (code == carryOn) return continueCall();
    return Item::fun(code, args, caller);
}

// --- volume slider ---

int CV_VolumeCtrl::positionOfValue(int value, int range, int highest) {
    // The division by the range is the service's; a range of 0 or below has no position but 0.
    if (range <= 0) return 0;
    // Holding the value to 0..range comes before scaling, and the product is formed in 64 bits.
    // Value 32768 in a range of 65535 with highest 100 gives 3276800 / 65535 = 50.
    const std::int64_t held = value < 0 ? 0 : value > range ? range : value;
    return saturated(held * highest / range);
}

// The inverse of positionOfValue, except that both cut off fractions: position 50 gives 3276750 /
// 100 = 32767, one below the 32768 it came from. The position is not clamped here.
int CV_VolumeCtrl::valueOfPosition(int position, int range, int highest) {
    if (highest == 0 || range <= 0) return 0;
    return saturated(std::int64_t{position} * range / highest);
}

// The item's x and position_ shift by the same amount; changing one alone would part the knob on
// screen from the volume it stands for.
void CV_VolumeCtrl::moveKnob(std::int64_t dx) {
    setPos(saturated(getX() + dx), getY());
    position_ = saturated(position_ + dx);
}

void CV_VolumeCtrl::setVolumeFromPosition() {
    // kind_ is also the index into ranges_, so other kinds must be turned away before the lookup.
    if (im() && (kind_ == 0 || kind_ == 1)) im()->SetVolume(im(), kind_, valueOfPosition(position_, ranges_[kind_], highest_));
}

void CV_VolumeCtrl::OnCreated() {
    Item::OnCreated();
    if (!im() || (kind_ != 0 && kind_ != 1)) return;
    setPos(kKnobStart, getY());
    std::int32_t low = 0, high = 0, value = 0;
    // If this fails, the range keeps its earlier value, and with a range of 0 the knob goes to
    // position 0.
    if (im()->GetVolumeRange(im(), kind_, &low, &high) >= 0)
        ranges_[kind_] = static_cast<int>(std::int64_t{high} - low);
    im()->GetVolume(im(), kind_, &value);
    moveKnob(positionOfValue(value, ranges_[kind_], highest_));
}

bool CV_VolumeCtrl::OnMouseDownL(MouseEvent* event, int x, int y) {
    Item::OnMouseDownL(event, x, y);
    if (x >= grabOffset_ && std::int64_t{x} <= std::int64_t{grabOffset_} + kGrabWidth) {
        dragging_ = 1;
        dragStart_ = position_;
        pressX_ = x;
        // Capture keeps the moves coming while the mouse is outside the slider.
        setCaptureMouse(true);
        return true;
    }
    // A press beside the grab zone. c is the position that would bring the point 2 pixels into the
    // zone under the mouse, and between the limits the knob goes there: with grab offset 43,
    // position 20 and x 65, c is 40 and the step 20.
    const std::int64_t c = std::int64_t{x} + position_ - grabOffset_ - 2;
    const std::int64_t step = c < lowest_ ? std::int64_t{x} - grabOffset_
                              : c <= highest_ ? std::int64_t{x} - grabOffset_ - 2
                                              : std::int64_t{x} - grabOffset_ - kGrabWidth;
    moveKnob(step);
    setVolumeFromPosition();
    return true;
}

// x counts from the item, which moves along, so each event adds just what the mouse has gained on
// the knob. At position 30, pressed at 45 and now at 52, the target is 37.
bool CV_VolumeCtrl::OnMouseMove(MouseEvent* event, int x, int y) {
    if (!dragging_) return Item::OnMouseMove(event, x, y);
    // The grab point follows the mouse, the knob stays between the lowest and the highest position
    // (a skin's lowest above its highest holds it at the highest).
    std::int64_t target = std::int64_t{position_} + x - pressX_;
    if (target < lowest_) target = lowest_;
    if (target > highest_) target = highest_;
    lastStep_ = saturated(target - position_);
    // A mouse pushing on beyond a limit changes nothing, so the session gets no repeated volume
    // calls.
    if (target != position_) {
        moveKnob(target - position_);
        setVolumeFromPosition();
    }
    return true;
}

bool CV_VolumeCtrl::OnMouseUpL(MouseEvent* event, int x, int y) {
    // Capture is given back just when a drag took it. The volume was already set during the moves,
    // so the release sends none.
    if (dragging_) {
        dragging_ = 0;
        lastStep_ = 0;
        setCaptureMouse(false);
    }
    return Item::OnMouseUpL(event, x, y);
}

std::intptr_t CV_VolumeCtrl::fun(int code, const char* args, Item* caller) {
    static const int init = System::hascord("SetVolumeBnInitializtion");
    if (code == init) {
        PARAM p[4];
        // Taken only when all four are there.
        if (Item::getParamByStr("dddd", args, p) == 4) {
            // Stored without a range check; OnCreated and setVolumeFromPosition ignore kinds other
            // than 0 and 1.
            kind_ = p[0].value;
            grabOffset_ = p[1].value;
            lowest_ = p[2].value;
            highest_ = p[3].value;
        }
        return 1;
    }
    return Item::fun(code, args, caller);
}

}  // namespace chatdesk
