/*
 * Connects script elements to sound playing. A Sound starts its file through the global sound
 * manager as soon as its source is set, keeps the returned handle and uses it to stop the sound
 * when it is deleted. A MidiSound stores its source and starts a thread that does nothing, so its
 * checks on a player find none. Both classes are registered as prototypes under their script
 * names.
 */
#include "elements/sound/SoundElements.h"

#include <cstdlib>

#include "core/items/SoundManager.h"
#include "core/system/System.h"
#include "elements/sound/MemoryMedia.h"

// --- Sound ---
Sound::Sound() { enableClip(false); }

// The copy holds the same handle, so both elements refer to one playing buffer, and closing either
// stops it for both.
Sound::Sound(const Sound& other) : Item(other), handle_(other.handle_) {}

Sound& Sound::operator=(const Sound& other) {
    Item::operator=(other);
    handle_ = other.handle_;
    return *this;
}

Sound::~Sound() {
    // The manager may already be gone when an element is destroyed, hence the test.
    if (handle_ != 0 && g_SoundMgr != nullptr) g_SoundMgr->stopSound(handle_, this);
}

int Sound::ISTHISCLASS(int code) {
    static const int soundCode = System::hascord("Sound");
    return code == soundCode ? 1 : Item::ISTHISCLASS(code);
}

void Sound::setSrc(const char* file) {
    if (g_SoundMgr == nullptr) return;
    // This loads the file if needed and starts it with the manager's current parameters. A handle
    // of 0 means that nothing was started.
    handle_ = g_SoundMgr->playSound(file, this);
}

void Sound::close() {
    if (handle_ != 0 && g_SoundMgr != nullptr) {
        g_SoundMgr->stopSound(handle_, this);
        // Cleared so that the destructor does not stop the buffer a second time, when it may
        // already be playing for another element.
        handle_ = 0;
    }
}

bool Sound::del() {
    const bool deleted = Item::del();
    if (deleted) close();
    return deleted;
}

void Sound::setVolume(float volume) {
    // Writes the manager's shared parameter, not this element's sound: it is read when a sound is
    // started.
    if (g_SoundMgr != nullptr) g_SoundMgr->getSoundParam()->volume = volume;
}

std::intptr_t Sound::fun(int code, const char* args, Item* caller) {
    static const int volumeCode = System::hascord("volume");
    if (code == volumeCode) {
        if (g_SoundMgr != nullptr) {
            g_SoundMgr->getSoundParam()->volume = static_cast<float>(std::atof(args != nullptr ? args : ""));
        }
        // The name counts as handled even without a manager, so the base class is not asked.
        return 1;
    }
    return Item::fun(code, args, caller);
}

void Sound::paint(Graphics*) {}
const char* Sound::GetRecordName() { return "sound"; }
// A fresh element, not a copy: its handle is 0, so it cannot stop the original's sound.
Item* Sound::clone() { return new Sound(); }
const char* Sound::getClassName() { return "Sound"; }

// --- MidiSound ---
MidiSound::MidiSound() { enableClip(false); }

MidiSound::MidiSound(const MidiSound& other)
    : Item(other), source_(other.source_), player_(other.player_), volume_(other.volume_) {}

MidiSound& MidiSound::operator=(const MidiSound& other) {
    Item::operator=(other);
    source_ = other.source_;
    player_ = other.player_;
    volume_ = other.volume_;
    return *this;
}

MidiSound::~MidiSound() { close(); }

int MidiSound::ISTHISCLASS(int code) {
    static const int midiCode = System::hascord("MidiSound");
    return code == midiCode ? 1 : Item::ISTHISCLASS(code);
}

void MidiSound::setSrc(const char* file) {
    close();
    source_ = file != nullptr ? file : "";
    startThread(0, "midi");
}

// The element's thread makes no player: the element never sounds.
void MidiSound::run(int) {}

void MidiSound::close() {
    if (MediaGraph* player = player_) {
        // Cleared before the delete, so that isPlaying cannot reach a player that is being
        // destroyed.
        player_ = nullptr;
        delete player;
    }
}

bool MidiSound::del() {
    const bool deleted = Item::del();
    if (deleted) close();
    return deleted;
}

std::intptr_t MidiSound::fun(int code, const char* args, Item* caller) { return Item::fun(code, args, caller); }

// A position of 99 or more counts as finished.
bool MidiSound::isPlaying() { return player_ != nullptr && player_->getPlayPos() < 99; }

void MidiSound::OnUpdate(std::uint32_t passCount) {
    Item::OnUpdate(passCount);
    // An element with a player deletes itself once that has finished; one without a player stays
    // until it is deleted from elsewhere.
    if (player_ != nullptr && !isPlaying()) del();
}

void MidiSound::paint(Graphics*) {}
const char* MidiSound::GetRecordName() { return "midi"; }
Item* MidiSound::clone() { return new MidiSound(); }
const char* MidiSound::getClassName() { return "MidiSound"; }

void registerSoundClasses() {
    System::addClass("sound", new Sound());
    System::addClass("midi", new MidiSound());
}
