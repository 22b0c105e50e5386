#pragma once
// The sound and media manager: cached WAVE sounds played overlapped on the sound device, and one media
// file at a time played by a media engine thread, started by a short play thread per play so that the
// user-interface thread never waits for a media file to be decoded.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/items/SoundManager.h"
#include "elements/sound/MemoryMedia.h"
#include "elements/sound/SoundDevice.h"

// An auto-reset event.
class MediaEvent {
public:
    void set();
    void reset();
    // False when the time ran out.
    bool wait(int timeoutMs);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool signalled_ = false;
};

// The command thread that owns the media graph. Every exchange is bounded.
class QEL2_API MediaEngine {
public:
    enum Command {
        Open = 0, Quit = 1, HasControl = 2, State = 3, Run = 4, Pause = 5, Stop = 6, Duration = 7, Position = 8,
        SetPosition = 9, GetBalance = 10, PutBalance = 11, AudioOnly = 12, GetVolume = 13, PutVolume = 14,
        PlaceVideo = 15,
    };
    explicit MediaEngine(platform::SoundMixer* mixer);
    ~MediaEngine();
    MediaEngine(const MediaEngine&) = delete;
    MediaEngine& operator=(const MediaEngine&) = delete;

    // Ends a running thread, starts a new one and hands it the name; 1 once the thread has it.
    int open(const char* name);
    // One command; 0 without a thread or when the engine does not answer in time.
    int send(int command, std::intptr_t argument = 0);
    // A command that answers seconds (duration, position); the last value without a thread.
    double sendForValue(int command, double argument = 0.0);
    // Ends the thread (quit, then waits for it).
    void quit();
    // Ends every engine of the process that plays on the mixer, whoever made it (the manager, a
    // plug-in's player), before the mixer goes: their sound buffers lock the mixer. Such an engine
    // answers nothing afterwards and opens nothing more.
    static void endAllOn(platform::SoundMixer* mixer);

    static constexpr int kWaitMs = 5000;

private:
    int exchange(int command, std::intptr_t argument, double argumentValue);
    void body();

    platform::SoundMixer* mixer_;
    std::thread thread_;
    MediaEvent request_;
    MediaEvent reply_;
    int command_ = 0;
    std::intptr_t argument_ = 0;
    int result_ = 0;
    double value_ = 0.0;
    std::mutex inner_;
    std::recursive_mutex outer_;
};

class QEL2_API SoundAndMediaManager : public C3DSoundMgr {
public:
    SoundAndMediaManager();
    ~SoundAndMediaManager() override;
    SoundAndMediaManager(const SoundAndMediaManager&) = delete;
    SoundAndMediaManager& operator=(const SoundAndMediaManager&) = delete;

    SOUNDPARAM* getSoundParam() override { return &param_; }
    void* get3DBufferParam() override { return &buffer3d_; }
    void* getListenerParam() override;
    bool applyListenerParam() override;
    std::int64_t playSound(const char* file, Item* owner) override;
    int mediaCommand(const char* file, Item* owner, int keepVideoHidden, int flags) override;
    void stopSound(std::int64_t id, Item* owner) override;
    void stopMedia(std::int64_t id, Item* caller) override;
    void shutdown() override;
    void update() override;
    void setMaxVolume(float volume, int which) override;
    std::uint32_t getLength(std::int64_t id, Item* element) override;

    // Inspection for tests.
    std::size_t cachedSounds();
    bool isCached(const std::string& name);
    int mediaLoopsLeft();
    Item* mediaElement();
    SoundDevice3D* device() { return device_.get(); }
    MediaEngine* engine() { return engine_.get(); }
    // The process's mixer, opened on first use; null without an audio output. Plug-ins play their own
    // media engines on it.
    platform::SoundMixer* mixer();
    // Waits for the last play thread to finish its work.
    void waitForPlayThread();

    // DirectSound's attenuation of a linear factor, and its pan of -1..1.
    static std::int32_t volumeOf(float factor);
    static std::int32_t panOf(float pan);

private:
    struct CachedSound {
        std::unique_ptr<SoundClip3D> clip;
        std::uint32_t id = 0;
    };
    struct PlayRequest {
        std::string file;
        Item* element = nullptr;
        int keepVideoHidden = 0;
        int flags = 0;
        SOUNDPARAM param;
    };

    void makeDevice();
    void makeEngine();
    void resetPerCall();
    bool evictOne();
    SoundClip3D* findClip(std::int64_t id);
    void playThreadBody(PlayRequest request);

    SOUNDPARAM param_;
    std::unique_ptr<SoundDevice3D> device_;
    bool deviceMade_ = false;
    platform::DS3DBUFFER buffer3d_;
    std::map<std::string, CachedSound> cache_;
    std::unique_ptr<MediaEngine> engine_;
    int mediaLoops_ = 0;
    Item* mediaElement_ = nullptr;
    std::recursive_mutex lock_;
    std::thread playThread_;
    std::uint32_t nextId_ = 1;
};
