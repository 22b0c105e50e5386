#pragma once
// What the element layer calls of the sound and media manager. The manager itself belongs to the
// document and media layer, which sets g_SoundMgr when it starts; while it is null every sound call
// does nothing.
#include <cstdint>

#include "core/items/ItemTypes.h"

// Filled by callers before a sound or media call.
struct SOUNDPARAM {
    float volume = 1.0f;
    float pan = 0.0f;
    int loop = 0;
    // Unused on this platform: the sound device needs no window.
    HWND window = nullptr;
};

class QEL2_API C3DSoundMgr {
public:
    // Media command flags.
    static constexpr int MEDIA_OPEN = 1;
    static constexpr int MEDIA_PLAY = 2;
    static constexpr int MEDIA_RESUME = 4;

    virtual ~C3DSoundMgr() = default;
    virtual SOUNDPARAM* getSoundParam() = 0;
    virtual void playSound(const char* file, Item* owner) = 0;
    virtual void mediaCommand(const char* file, Item* owner, int fromScript, int flags) = 0;
    virtual void stopSound(std::int64_t id, Item* owner) = 0;
    virtual void stopMedia(std::int64_t id, Item* owner) = 0;
    // Ends the manager's work (threads, sounds, device, media) when the main window goes away.
    virtual void shutdown() {}
    // The per-frame pass of the main loop (media loops).
    virtual void update() {}
    // which 1: sounds, 0: media.
    virtual void setMaxVolume(float volume, int which) = 0;
};

QEL2_API extern C3DSoundMgr* g_SoundMgr;
