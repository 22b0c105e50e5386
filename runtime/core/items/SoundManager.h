#pragma once
// What the element layer calls of the sound and media manager. The manager itself belongs to the
// document and media layer, which sets g_SoundMgr when it starts; while it is null every sound call
// does nothing.
#include <cstdint>

#include "core/items/ItemTypes.h"

// Filled by callers before a sound or media call. The fields from volume to threeD return to their
// defaults after each play while reset is on.
struct SOUNDPARAM {
    float volume = 1.0f;
    std::uint32_t bufferFlags = 0xC0;  // pan and volume control
    std::uint32_t priority = 0;
    std::uint32_t playFlags = 0;
    int frequency = 0;
    float pan = 0.0f;
    int loop = 0;
    std::uint32_t threeD = 0;
    std::uint32_t reset = 1;
    float maxSoundVolume = 1.0f;
    float maxMediaVolume = 1.0f;
    // Unused on this platform: the sound device needs no window.
    HWND window = nullptr;
    std::uint32_t cacheLimit = 32;
};

class QEL2_API C3DSoundMgr {
public:
    // Media command flags.
    static constexpr int MEDIA_OPEN = 1;
    static constexpr int MEDIA_PLAY = 2;
    static constexpr int MEDIA_RESUME = 4;

    virtual SOUNDPARAM* getSoundParam() = 0;
    // The 3-D parameters applied to each 3-D play (DirectSound's DS3DBUFFER layout).
    virtual void* get3DBufferParam() = 0;
    // The device's listener block (DS3DLISTENER layout); null without a device.
    virtual void* getListenerParam() = 0;
    virtual bool applyListenerParam() = 0;
    // The sound handle, 0 when nothing played.
    virtual std::int64_t playSound(const char* file, Item* owner) = 0;
    // Always -1.
    virtual int mediaCommand(const char* file, Item* owner, int fromScript, int flags) = 0;
    virtual void stopSound(std::int64_t id, Item* owner) = 0;
    virtual void stopMedia(std::int64_t id, Item* owner) = 0;
    // Ends the manager's work (threads, sounds, device, media) when the main window goes away.
    virtual void shutdown() = 0;
    // The per-frame pass of the main loop (media loops).
    virtual void update() = 0;
    // which 1: sounds, 0: media.
    virtual void setMaxVolume(float volume, int which) = 0;
    // Milliseconds: of the handle's sound when element is not null, else of the open media.
    virtual std::uint32_t getLength(std::int64_t id, Item* element) = 0;
    virtual ~C3DSoundMgr() = default;
};

QEL2_API extern C3DSoundMgr* g_SoundMgr;
