/*
 * Turns clicks on the bar and drags of the marker into a play position in seconds, the marker's x
 * times secondsPerPixel, written to the shared playback record. The items find each other by name
 * in the window during OnCreated; a lookup that fails leaves a null pointer, which is logged and
 * later tested before use. A drag runs from OnDrag, which pauses a playing player and records in
 * the shared state whether it was playing, to OnDraged, which uses that state to resume or stay
 * paused.
 */
#include "TimeBar.h"

#include <new>

#include "PlayState.h"
#include "Player.h"
#include "core/system/System.h"
#include "render/windows/Window.h"

namespace lessonplayer {

namespace {

// Null when the item is not in a window, as well as when the name is not found.
Item* findInWindow(Item* self, const char* name) {
    Window* window = self->getWindow();
    return window ? window->find(name, true) : nullptr;
}

}  // namespace

// --- The bar ---
// Written out rather than through QEL_ELEMENT_DEFINE: the clone answers no element, not an exception,
// when memory runs out.
int PlayerTimeBarItem::ISTHISCLASS(int code) {
    static const int own = System::hascord("PlayerTimeBarItem");
    return code == own ? 1 : Item::ISTHISCLASS(code);
}
Item* PlayerTimeBarItem::clone() { return new (std::nothrow) PlayerTimeBarItem(); }
const char* PlayerTimeBarItem::getClassName() { return "PlayerTimeBarItem"; }
const char* PlayerTimeBarItem::GetRecordName() { return Item::GetRecordName(); }

void PlayerTimeBarItem::OnCreated() {
    Item::OnCreated();
    sign_ = findInWindow(this, "playerSign");
    if (!sign_) System::Print("PlayerTimeBarItem: Can't find item - playerSign");
}

bool PlayerTimeBarItem::OnMouseDownL(MouseEvent* event, int x, int y) {
    if (sign_) {
        // Centres the marker on the click: with a marker 20 wide, a click at x 110 gives left 100,
        // which at 0.5 seconds per pixel is position 50.
        int left = x - sign_->getWidth() / 2;
        if (left < 0) left = 0;
        sign_->setPos(left, sign_->getY());
        // The graph follows at the player's next synchronisation.
        playback().position = static_cast<float>(left) * playback().secondsPerPixel;
    }
    return Item::OnMouseDownL(event, x, y);
}

// --- The marker ---
int PlayerTimeCurrentPosSignItem::ISTHISCLASS(int code) {
    static const int own = System::hascord("PlayerTimeCurrentPosSignItem");
    return code == own ? 1 : Item::ISTHISCLASS(code);
}
Item* PlayerTimeCurrentPosSignItem::clone() { return new (std::nothrow) PlayerTimeCurrentPosSignItem(); }
const char* PlayerTimeCurrentPosSignItem::getClassName() { return "PlayerTimeCurrentPosSignItem"; }
const char* PlayerTimeCurrentPosSignItem::GetRecordName() { return Item::GetRecordName(); }

void PlayerTimeCurrentPosSignItem::OnCreated() {
    Item::OnCreated();
    setDrag("self");
    bar_ = findInWindow(this, "playerTimeBar");
    passed_ = findInWindow(this, "playerPassSign");
    player_ = findInWindow(this, "nPlayer");
    if (!bar_) {
        System::Print("PlayerTimeCurrentPosSignItem: Can't find item - playerTimeBar");
    } else if (!passed_) {
        System::Print("PlayerTimeCurrentPosSignItem: Can't find item - playerPassSign");
    } else if (!player_) {
        System::Print("PlayerTimeCurrentPosSignItem: Can't find item - nPlayer");
    }
}

void PlayerTimeCurrentPosSignItem::update() {
    if (bar_) {
        int x = getX();
        const int right = bar_->getX() + bar_->getWidth() - getWidth();
        // The right limit is applied before the left one, so a bar narrower than the marker pins
        // it to the bar's left edge. A bar at x 10, 300 wide, with a marker 20 wide keeps x within
        // 10 to 290.
        if (x > right) x = right;
        if (x < bar_->getX()) x = bar_->getX();
        if (x != getX()) setPos(x, getY());
        if (passed_) passed_->setSize(getX(), passed_->getHeight());
    }
    Item::update();
}

bool PlayerTimeCurrentPosSignItem::OnDrag(int dx, int dy) {
    if (getX() < 0 && dx < 0) return true;
    SharedPlayback& shared = playback();
    // Only the first OnDrag of a drag matches a branch here; later ones find a dragged state
    // already set, so the player is paused once. The state is written after pause() so that the
    // dragged value is the one that stays.
    if (shared.state == kPlaying) {
        if (auto* player = dynamic_cast<Player*>(player_)) player->pause();
        shared.state = kDraggedWhilePlaying;
    } else if (shared.state == kStopped || shared.state == kPaused) {
        shared.state = kDraggedWhileHeld;
    }
    shared.position = static_cast<float>(getX()) * shared.secondsPerPixel;
    dragged_ = true;
    // The vertical movement is dropped, which keeps the marker on the bar's line.
    return Item::OnDrag(dx, 0);
}

void PlayerTimeCurrentPosSignItem::OnDraged() {
    // A release without a preceding OnDrag must leave the play state alone.
    if (!dragged_) return;
    SharedPlayback& shared = playback();
    if (shared.state == kDraggedWhilePlaying) {
        if (auto* player = dynamic_cast<Player*>(player_)) player->play();
    } else {
        shared.state = kPaused;
    }
    dragged_ = false;
}

}  // namespace lessonplayer
