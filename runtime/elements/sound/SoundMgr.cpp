/*
 * Plays short sounds from a cache of clips and one longer media stream through an engine with its
 * own thread. A sound is loaded into three buffers at its first use, and its handle carries the
 * clip's id and the buffer index, so that stopSound can find it again. Media commands pass one at
 * a time from the caller to the engine thread, with one event for the request and one for the
 * reply. The manager's state is guarded by a recursive lock, which is released around script calls
 * and before the play thread is joined. At shutdown whatever plays on the mixer goes before the
 * device that owns it.
 */
#include "elements/sound/SoundMgr.h"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/files/File.h"
#include "core/items/Item.h"
#include "core/system/System.h"

// --- Events ---
void MediaEvent::set() {
    std::lock_guard<std::mutex> guard(mutex_);
    signalled_ = true;
    changed_.notify_all();
}

void MediaEvent::reset() {
    std::lock_guard<std::mutex> guard(mutex_);
    signalled_ = false;
}

// The signal is used up by the wait that sees it, so one set lets one waiter through. A set made
// before the wait is not lost, because the flag is tested first. False means that the time ran
// out.
bool MediaEvent::wait(int timeoutMs) {
    std::unique_lock<std::mutex> guard(mutex_);
    if (!changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return signalled_; })) return false;
    signalled_ = false;
    return true;
}

// --- The media engine ---
namespace {

// Every media engine of the process. Kept for the life of the process: engines of plug-ins may end
// after this library's own statics.
std::mutex& enginesLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

std::vector<MediaEngine*>& liveEngines() {
    static auto* engines = new std::vector<MediaEngine*>;
    return *engines;
}

}  // namespace

// Only registers the engine; its thread is started by open.
MediaEngine::MediaEngine(platform::SoundMixer* mixer) : mixer_(mixer) {
    std::lock_guard<std::mutex> guard(enginesLock());
    liveEngines().push_back(this);
}

MediaEngine::~MediaEngine() {
    {
        // The engine leaves the list first, so endAllOn can no longer reach it, and the list lock
        // is let go before quit takes outer_.
        std::lock_guard<std::mutex> guard(enginesLock());
        std::vector<MediaEngine*>& engines = liveEngines();
        engines.erase(std::remove(engines.begin(), engines.end(), this), engines.end());
    }
    quit();
}

// Locks are taken in the order list, then engine; code that holds outer_ must not ask for the list
// lock. Clearing mixer_ makes a later open on the engine return 0 instead of using a mixer that is
// gone.
void MediaEngine::endAllOn(platform::SoundMixer* mixer) {
    if (mixer == nullptr) return;
    std::lock_guard<std::mutex> guard(enginesLock());
    for (MediaEngine* engine : liveEngines()) {
        std::lock_guard<std::recursive_mutex> outer(engine->outer_);
        if (engine->mixer_ != mixer) continue;
        engine->quit();
        engine->mixer_ = nullptr;
    }
}

// Returns 1 once the new thread has accepted the name, not once the file is open: the thread
// replies before it loads. Each open ends the previous thread, so a new graph is made for each
// file.
int MediaEngine::open(const char* name) {
    std::lock_guard<std::recursive_mutex> outer(outer_);
    if (name == nullptr || mixer_ == nullptr) return 0;
    quit();
    // Both events are cleared while no thread runs, so a signal left from the last one cannot be
    // taken for a new command.
    request_.reset();
    reply_.reset();
    try {
        thread_ = std::thread(&MediaEngine::body, this);
    } catch (const std::system_error&) {
        return 0;
    }
    // The thread reads the name after open may have returned, so it gets its own copy and frees
    // it. If no thread runs, exchange frees it.
    auto* copy = new char[std::strlen(name) + 1];
    std::strcpy(copy, name);
    if (exchange(Open, reinterpret_cast<std::intptr_t>(copy), 0.0) < 0) return 0;
    return 1;
}

void MediaEngine::quit() {
    std::lock_guard<std::recursive_mutex> outer(outer_);
    if (!thread_.joinable()) return;
    exchange(Quit, 0, 0.0);
    // The join waits for the thread to end even when the reply to Quit came too late.
    thread_.join();
}

// Answers below 0 become 0, so 0 does not tell a command that had no effect from one that was not
// answered.
int MediaEngine::send(int command, std::intptr_t argument) {
    std::lock_guard<std::recursive_mutex> outer(outer_);
    const int result = exchange(command, argument, 0.0);
    return result < 0 ? 0 : result;
}

double MediaEngine::sendForValue(int command, double argument) {
    std::lock_guard<std::recursive_mutex> outer(outer_);
    exchange(command, 0, argument);
    std::lock_guard<std::mutex> inner(inner_);
    return value_;
}

// -1 when no thread runs or it did not answer in time.
int MediaEngine::exchange(int command, std::intptr_t argument, double argumentValue) {
    if (!thread_.joinable()) {
        if (command == Open) delete[] reinterpret_cast<char*>(argument);
        return -1;
    }
    {
        std::lock_guard<std::mutex> inner(inner_);
        command_ = command;
        argument_ = argument;
        value_ = argumentValue;
    }
    // Cleared before the request is sent, so a late reply to a command that timed out earlier is
    // not taken for this one's.
    reply_.reset();
    request_.set();
    if (!reply_.wait(kWaitMs)) {
        System::Print("media engine did not answer command %d", command);
        return -1;
    }
    std::lock_guard<std::mutex> inner(inner_);
    return result_;
}

void MediaEngine::body() {
    // The graph is made, used and destroyed on this thread.
    MemoryMediaGraph graph(mixer_);
    for (;;) {
        request_.wait(INT_MAX);
        std::unique_lock<std::mutex> inner(inner_);
        int result = 0;
        switch (command_) {
        case Open: {
            std::unique_ptr<char[]> name(reinterpret_cast<char*>(argument_));
            result_ = 0;
            inner.unlock();
            // Open is answered before the load, so a long load does not hold up the caller of
            // open. The next command does wait for it, within its own time limit. Continue skips
            // the common reply below, which would otherwise answer that next command too early.
            reply_.set();
            graph.Open(name.get());
            continue;
        }
        case Quit:
            result_ = 0;
            inner.unlock();
            // The graph is closed before the reply, so a caller that gets the answer knows that
            // the media has ended.
            graph.Close();
            reply_.set();
            return;
        case HasControl: result = graph.HasControl() ? 1 : 0; break;
        case State: result = graph.GetState(); break;
        case Run: result = graph.Run(); break;
        case Pause: result = graph.Pause(); break;
        case Stop: result = graph.Stop(); break;
        // Duration and Position answer through value_, which sendForValue reads after the reply;
        // SetPosition takes its argument from the same field.
        case Duration: value_ = graph.Duration(); break;
        case Position: value_ = graph.Position(); break;
        case SetPosition: result = graph.SetPosition(value_); break;
        case GetBalance: result = graph.GetBalance(); break;
        case PutBalance: result = graph.PutBalance(static_cast<std::int32_t>(argument_)); break;
        case AudioOnly: result = graph.AudioOnly(); break;
        case GetVolume: result = graph.GetVolume(); break;
        case PutVolume: result = graph.PutVolume(static_cast<std::int32_t>(argument_)); break;
        case PlaceVideo: result = graph.PlaceVideo(); break;
        default: break;
        }
        result_ = result;
        inner.unlock();
        reply_.set();
    }
}

// --- The manager ---
SoundAndMediaManager::SoundAndMediaManager() = default;

SoundAndMediaManager::~SoundAndMediaManager() { shutdown(); }

// Maps a factor from 0 to 1 onto the mixer's range from -10000 (silent) to 0 (full): 0.75 gives
// -10000 + 7500 = -2500. The product is cut towards zero, so 0.7, held as a float slightly below
// that, gives -3001.
std::int32_t SoundAndMediaManager::volumeOf(float factor) {
    return -10000 - static_cast<std::int32_t>(factor * -10000.0);
}

// Maps -1 to 1 onto -10000 to 10000: -0.5 gives -5000.
std::int32_t SoundAndMediaManager::panOf(float pan) { return static_cast<std::int32_t>(pan * 10000.0); }

void SoundAndMediaManager::makeDevice() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (deviceMade_) return;
    // Set before the attempt, so a machine without sound output is tried once and not at each
    // sound. The device object stays even then, with a null mixer, which playSound tests for.
    deviceMade_ = true;
    device_ = std::make_unique<SoundDevice3D>();
    if (device_->Start(param_.window, 2) >= 0) {
        device_->Start3D(22050, 16, 2);
    } else {
        System::Print("no sound output: sounds are not played");
    }
}

platform::SoundMixer* SoundAndMediaManager::mixer() {
    makeDevice();
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return device_ ? device_->mixer() : nullptr;
}

void SoundAndMediaManager::makeEngine() {
    makeDevice();
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!engine_) engine_ = std::make_unique<MediaEngine>(device_->mixer());
}

// Restores what applies to a single call. The maximum volumes, the cache limit, the window and the
// reset switch keep their values.
void SoundAndMediaManager::resetPerCall() {
    const SOUNDPARAM defaults;
    param_.volume = defaults.volume;
    param_.bufferFlags = defaults.bufferFlags;
    param_.priority = defaults.priority;
    param_.playFlags = defaults.playFlags;
    param_.frequency = defaults.frequency;
    param_.pan = defaults.pan;
    param_.loop = defaults.loop;
    param_.threeD = defaults.threeD;
}

// The pointer leads into the device and is good until shutdown. Changes made through it are heard
// after applyListenerParam.
void* SoundAndMediaManager::getListenerParam() {
    makeDevice();
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return device_ ? device_->listener() : nullptr;
}

bool SoundAndMediaManager::applyListenerParam() {
    makeDevice();
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return device_ && device_->ApplyListener(platform::DS3D_IMMEDIATE) >= 0;
}

bool SoundAndMediaManager::evictOne() {
    // Takes the first idle clip in map order, not the one unused for longest. Erasing destroys the
    // clip's buffers, so one that plays is passed over.
    for (auto it = cache_.begin(); it != cache_.end(); ++it) {
        if (!it->second.clip->IsPlaying()) {
            cache_.erase(it);
            return true;
        }
    }
    return false;
}

std::int64_t SoundAndMediaManager::playSound(const char* file, Item* owner) {
    makeDevice();
    if (!device_ || device_->mixer() == nullptr || file == nullptr) return 0;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    auto found = cache_.find(file);
    if (found == cache_.end()) {
        if (cache_.size() >= param_.cacheLimit) evictOne();
        // Still full means that each cached clip is playing, or that the limit is 0; the new sound
        // is then refused.
        if (cache_.size() >= param_.cacheLimit) return 0;
        CachedSound entry;
        entry.clip = std::make_unique<SoundClip3D>();
        entry.id = nextId_++;
        found = cache_.emplace(file, std::move(entry)).first;
    }
    SoundClip3D* clip = found->second.clip.get();
    // True for an entry just made. A failed load erases its entry below, so no empty clip stays in
    // the cache.
    if (clip->GetBuffer(0) == nullptr) {
        // The flags count at loading: a cached clip keeps those it was made with, whatever the
        // parameters say later. A 3-D clip gets no volume or frequency control, so Play3D skips
        // both settings.
        const std::uint32_t flags = param_.threeD != 0 ? platform::DSBCAPS_CTRL3D : param_.bufferFlags;
        auto* loaded = new File(300000);
        const char* bytes = loaded->load(file, "rb");
        HRESULT result = E_FAIL;
        if (bytes != nullptr && loaded->size() > 0) {
            result = device_->CreateSound(clip, reinterpret_cast<const std::uint8_t*>(bytes),
                                          static_cast<std::uint32_t>(loaded->size()), flags, 3);
        }
        loaded->release();
        if (result < 0) {
            cache_.erase(found);
            return 0;
        }
    }
    const int index = clip->GetFreeBuffer();
    // With three buffers a file can sound three times at once; a fourth start is refused while all
    // are playing.
    if (index < 0) return 0;
    // A buffer that was used before may stand anywhere in its data, so it is set back to the
    // start.
    clip->Reset(index);
    const std::int32_t volume = volumeOf(param_.maxSoundVolume * param_.volume);
    const bool looping = param_.loop != 0;
    const std::uint32_t playFlags = param_.playFlags | (looping ? platform::DSBPLAY_LOOPING : 0u);
    if (param_.threeD == 0) {
        clip->Play(index, param_.priority, playFlags, volume, param_.frequency, panOf(param_.pan));
    } else {
        if (platform::DS3DBUFFER* block = clip->ParameterBlock(index)) *block = buffer3d_;
        clip->Play3D(index, param_.priority, playFlags, volume, param_.frequency);
    }
    // Clip id in the upper 32 bits, buffer index in the lower: id 5 and index 2 give 21474836482.
    // stopSound takes them apart again.
    const std::int64_t handle = (static_cast<std::int64_t>(found->second.id) << 32) + index;
    // The buffer itself loops without end, and this timer stops it after the wanted number of
    // passes. With a negative count or no owner there is no timer, and the sound goes on until it
    // is stopped.
    if (param_.loop >= 1 && owner != nullptr) {
        // Lengths in 64 bits; a sound of 100 ms or less loops for its own length.
        std::uint64_t length = static_cast<std::uint64_t>(clip->bufferBytes()) * 1000u /
                               clip->source()->format()->nAvgBytesPerSec;
        // At 88200 bytes a second, 176400 bytes last 2000 ms and count as 1900, so three loops end
        // after 5700 ms, before a fourth pass could start.
        if (length > 100) length -= 100;
        // Capped because the timer takes an int.
        const std::uint64_t total = std::min<std::uint64_t>(length * static_cast<std::uint64_t>(param_.loop), INT_MAX);
        char script[80];
        std::snprintf(script, sizeof script, "snd_stop=%" PRId64 ";OnSoundLoopEnd();", handle);
        owner->setTimer(static_cast<int>(total), script, nullptr, 1);
    }
    if (param_.reset != 0) resetPerCall();
    return handle;
}

SoundClip3D* SoundAndMediaManager::findClip(std::int64_t id) {
    // The cache is keyed by file name, so the id is looked for entry by entry. An evicted clip
    // gets a new id when it is loaded again, and its old handles find nothing.
    const auto wanted = static_cast<std::uint32_t>(static_cast<std::uint64_t>(id) >> 32);
    for (auto& entry : cache_) {
        if (entry.second.id == wanted) return entry.second.clip.get();
    }
    return nullptr;
}

void SoundAndMediaManager::stopSound(std::int64_t id, Item*) {
    makeDevice();
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (SoundClip3D* clip = findClip(id)) {
        // Stop and Reset refuse an index outside the clip. The handle names a buffer, not one
        // playing of it: if that buffer has been started again since, the new sound is what stops.
        const int index = static_cast<int>(static_cast<std::uint32_t>(id));
        clip->Stop(index);
        clip->Reset(index);
    }
}

// The flags are handled in the order open, rewind, play, so one call can do all three. The result
// is -1 in each case and tells nothing about success.
int SoundAndMediaManager::mediaCommand(const char* file, Item* owner, int keepVideoHidden, int flags) {
    makeEngine();
    std::unique_lock<std::recursive_mutex> guard(lock_);
    if ((flags & MEDIA_OPEN) != 0) {
        engine_->send(MediaEngine::Stop);
        engine_->open(file);
    }
    if ((flags & MEDIA_RESUME) != 0) engine_->sendForValue(MediaEngine::SetPosition, 0.0);
    if ((flags & MEDIA_PLAY) != 0) {
        // The new owner is locked before the old one is unlocked, so an element that is both stays
        // locked throughout.
        if (owner != nullptr) owner->lock();
        if (mediaElement_ != nullptr) mediaElement_->unlock();
        mediaElement_ = owner;
        PlayRequest request;
        request.file = file != nullptr ? file : "";
        request.element = owner;
        request.keepVideoHidden = keepVideoHidden;
        request.flags = flags;
        // A copy, because the parameters may be reset below before the thread reads them.
        request.param = param_;
        // The previous play thread takes the manager lock for its whole work: wait for it unlocked.
        guard.unlock();
        // Besides the wait, the join is needed because assigning to a std::thread that is still
        // joinable ends the process.
        if (playThread_.joinable()) playThread_.join();
        playThread_ = std::thread(&SoundAndMediaManager::playThreadBody, this, std::move(request));
        guard.lock();
    }
    if (param_.reset != 0) resetPerCall();
    return -1;
}

void SoundAndMediaManager::playThreadBody(PlayRequest request) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!engine_) return;
    // The engine answers this after it has finished opening the file, and the manager's lock is
    // held all that time. On 0 the element is given up and the loop count cleared, so update has
    // nothing to follow.
    if (engine_->send(MediaEngine::Run) == 0) {
        if (mediaElement_ != nullptr) {
            mediaElement_->unlock();
            mediaElement_ = nullptr;
        }
        mediaLoops_ = 0;
        return;
    }
    engine_->send(MediaEngine::PutBalance, panOf(request.param.pan));
    engine_->send(MediaEngine::PutVolume, volumeOf(request.param.maxMediaVolume));
    // There is never a video window to place (command 12 answers "audio only").
    if (engine_->send(MediaEngine::AudioOnly) == 0) engine_->send(MediaEngine::PlaceVideo);
    // At least one pass is counted, so a loop value of 0 or less also leads to the end handling in
    // update.
    mediaLoops_ = request.param.loop > 1 ? request.param.loop : 1;
}

void SoundAndMediaManager::waitForPlayThread() {
    // The caller must not hold the manager's lock, since the thread needs it to finish.
    if (playThread_.joinable()) playThread_.join();
}

void SoundAndMediaManager::stopMedia(std::int64_t, Item* caller) {
    makeEngine();
    std::unique_lock<std::recursive_mutex> guard(lock_);
    engine_->send(MediaEngine::Stop);
    if (Item* element = mediaElement_) {
        // Cleared before the script runs, so a stop made by that script does not unlock the
        // element a second time. The element's own lock is given back last, after its script has
        // returned.
        mediaElement_ = nullptr;
        if (!element->isDestroyed()) {
            // Other threads can use the manager while the script runs.
            guard.unlock();
            element->scriptprc("OnStopMedia", nullptr, caller);
            guard.lock();
        }
        element->unlock();
    }
}

// Has to be called repeatedly, since the end of the media is noticed by comparing position and
// duration here.
void SoundAndMediaManager::update() {
    std::unique_lock<std::recursive_mutex> guard(lock_);
    if (mediaLoops_ <= 0 || !engine_ || engine_->send(MediaEngine::State) != 2) return;
    const double position = engine_->sendForValue(MediaEngine::Position);
    const double duration = engine_->sendForValue(MediaEngine::Duration);
    if (position < duration) return;
    // With a count of 3, the first two ends leave 2 and 1 and rewind, and the third leaves 0 and
    // stops, which makes three passes. At 0 later updates return at once.
    if (--mediaLoops_ > 0) {
        engine_->send(MediaEngine::Pause);
        engine_->sendForValue(MediaEngine::SetPosition, 0.0);
        engine_->send(MediaEngine::Run);
        return;
    }
    engine_->send(MediaEngine::Stop);
    if (Item* element = mediaElement_) {
        mediaElement_ = nullptr;
        if (!element->isDestroyed()) {
            guard.unlock();
            element->scriptprc("OnMediaLoopEnd", nullptr, nullptr);
            guard.lock();
        }
        element->unlock();
    }
}

// A nonzero which sets the factor for sounds started later; those already playing keep their
// volume. Zero sets the media factor, sends it to the engine at once and keeps it for the next
// play.
void SoundAndMediaManager::setMaxVolume(float volume, int which) {
    if (which != 0) {
        param_.maxSoundVolume = volume;
        return;
    }
    param_.maxMediaVolume = volume;
    makeEngine();
    std::lock_guard<std::recursive_mutex> guard(lock_);
    engine_->send(MediaEngine::PutVolume, volumeOf(volume));
}

std::uint32_t SoundAndMediaManager::getLength(std::int64_t id, Item* element) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // A non-null element asks for the sound named by id. Null asks for the media, where id is
    // ignored and the duration is turned into milliseconds: 2.5 gives 2500.
    if (element != nullptr) {
        SoundClip3D* clip = findClip(id);
        return clip != nullptr ? clip->LengthMs() : 0;
    }
    if (!engine_) return 0;
    return static_cast<std::uint32_t>(engine_->sendForValue(MediaEngine::Duration) * 1000.0);
}

void SoundAndMediaManager::shutdown() {
    // Joined before the lock is taken, because the play thread needs that lock and the two would
    // wait for each other for ever.
    if (playThread_.joinable()) playThread_.join();
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // The clips delete their buffers while the mixer still exists. Each step leaves its member
    // empty, so the destructor can run this again after an explicit shutdown.
    cache_.clear();
    // The media plays on the device's mixer: the engines go first, the manager's and those of plug-ins
    // whose elements are deleted only after the main window that ends the sound output.
    if (engine_) {
        engine_->send(MediaEngine::Stop);
        engine_->quit();
        engine_.reset();
    }
    if (device_) MediaEngine::endAllOn(device_->mixer());
    device_.reset();
    if (mediaElement_ != nullptr) {
        mediaElement_->unlock();
        mediaElement_ = nullptr;
    }
    mediaLoops_ = 0;
}

std::size_t SoundAndMediaManager::cachedSounds() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return cache_.size();
}

bool SoundAndMediaManager::isCached(const std::string& name) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return cache_.count(name) != 0;
}

int SoundAndMediaManager::mediaLoopsLeft() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return mediaLoops_;
}

// The caller gets no lock on the element: the manager may unlock it as soon as this returns.
Item* SoundAndMediaManager::mediaElement() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return mediaElement_;
}
