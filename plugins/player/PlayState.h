#pragma once
// The playback values the whole library shares: one player page at a time, whose player, time bar and
// marker all read and write them on the user-interface thread.
namespace lessonplayer {

// Play states; "PlayState" sets the number directly.
enum PlayState {
    kNotPlayed = 0,
    kPlaying = 1,
    kStopped = 2,
    kPaused = 3,
    kDraggedWhilePlaying = 4,
    kDraggedWhileHeld = 5,
};

struct SharedPlayback {
    int state = kNotPlayed;
    float position = 0.0f;         // seconds
    float secondsPerPixel = 0.0f;  // duration / (time bar width - marker width); 0 without a sound
};

SharedPlayback& playback();

}  // namespace lessonplayer
