#pragma once
// The script elements "sound" (plays its source through the sound manager, stops it when deleted) and
// "midi" (keeps its source; no player is ever made for it, so it stays silent).
#include <cstdint>
#include <string>

#include "core/items/ElementIdentity.h"
#include "core/items/Item.h"

class QEL2_API Sound : public Item {
public:
    Sound();
    Sound(const Sound& other);
    Sound& operator=(const Sound& other);
    ~Sound() override;

    QEL_ELEMENT(Item)
    void setSrc(const char* file) override;
    bool del() override;
    void paint(Graphics* graphics) override;

    // --- Operations Sound adds, in table order ---
    virtual void setVolume(float volume);

    void close();
    std::int64_t handle() const { return handle_; }

private:
    std::int64_t handle_ = 0;
};

class MediaGraph;

class QEL2_API MidiSound : public Item {
public:
    MidiSound();
    MidiSound(const MidiSound& other);
    MidiSound& operator=(const MidiSound& other);
    ~MidiSound() override;

    QEL_ELEMENT(Item)
    void setSrc(const char* file) override;
    bool del() override;
    using Item::run;
    void run(int index) override;
    void paint(Graphics* graphics) override;
    void OnUpdate(std::uint32_t passCount) override;

    void close();
    void setVolume(int volume) { volume_ = volume; }
    bool isPlaying();
    const std::string& source() const { return source_; }

private:
    std::string source_;
    MediaGraph* player_ = nullptr;
    int volume_ = 0;
};

// Registers "sound" and "midi" with the class registry.
QEL2_API void registerSoundClasses();
