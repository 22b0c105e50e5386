#pragma once
// Player: the lesson player element of the player page. It plays the "1.mp3" of a lesson pack on the
// process's mixer, keeps its own play clock, shows the caption lines around the current one (or a
// picture of the pack for an image cue), places the time bar's marker, and shows state and times in
// the page's status items.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Captions.h"
#include "PlayState.h"
#include "core/items/ElementIdentity.h"
#include "core/items/Item.h"
#include "platform/window.h"

class MediaEngine;

namespace lessonplayer {

// The media graph holder: a media engine of the player's own on the process's mixer, and the balance
// and volume applied to each new graph.
class PlayerGraph {
public:
    PlayerGraph();
    ~PlayerGraph();
    PlayerGraph(const PlayerGraph&) = delete;
    PlayerGraph& operator=(const PlayerGraph&) = delete;

    // S_OK, or E_HANDLE when the file cannot be read or played (no graph is kept then).
    HRESULT build(const std::string& path);
    void release();
    bool exists() const { return built_; }
    void run();
    void pause();
    void stop();
    void seek(double seconds);
    double duration();
    // Hundredths of a decibel; kept for the next graph.
    void setVolume(std::int32_t volume);
    std::int32_t volume() const { return volume_; }

private:
    std::unique_ptr<MediaEngine> engine_;
    bool built_ = false;
    std::int32_t balance_ = 0;
    std::int32_t volume_ = 0;
};

class Player : public Item {
public:
    QEL_ELEMENT(Item)
    Player();
    ~Player() override;

    void OnCreat() override;
    void update() override;
    void OnCreated() override;
    bool OnDelete() override;
    bool OnKeyDown(int key) override;

    // The number of live players, the registered prototype included.
    static int liveCount();

    // --- What the script methods do (also used by the time bar and the caption client) ---
    void readPack(const char* name);
    HRESULT loadSound(const char* path);
    void play();
    void pause();
    void stop();
    void setVolume(int volume);
    void toggleMute();
    // The whole caption text as received; the next update parses it.
    void setCaptionText(std::string text);

    // Inspection.
    const std::string& soundPath() const { return soundPath_; }
    int volume() const { return volume_; }
    bool muted() const { return muted_; }
    double duration() const { return duration_; }
    const CourseInfo& course() const { return course_; }
    const std::vector<LrcEntry>& entries() const { return entries_; }
    int shownEntry() const { return shownIndex_; }
    Item* captionText(int which) const { return texts_[which]; }
    Item* captionClient() const { return client_; }
    PlayerGraph& graph() { return graph_; }
    const std::string& serverAddress() const { return serverAddress_; }
    const std::string& receivedCaptionText() const { return captionText_; }

private:
    void initialise();
    void findPageItems();
    void applyVolume();
    void volumeKey(int step);
    void placeMarker();
    void showTimes();
    void parseIfNew();
    void synchronise();
    void showEntry(int index);
    void chooseLesson();
    std::string packFolder();

    std::string soundPath_;
    std::string captionText_;
    bool parsed_ = false;
    std::vector<LrcEntry> entries_;
    CourseInfo course_;
    std::string packName_;
    std::string serverAddress_;
    bool initialised_ = false;

    Item* backImg_ = nullptr;
    Item* sign_ = nullptr;
    Item* timeBar_ = nullptr;
    Item* courseName_ = nullptr;
    Item* courseOwner_ = nullptr;
    Item* courseAuthor_ = nullptr;
    Item* courseTime_ = nullptr;
    Item* playerTime_ = nullptr;
    Item* soundValue_ = nullptr;
    Item* playButton_ = nullptr;
    Item* pauseButton_ = nullptr;
    Item* texts_[3] = {nullptr, nullptr, nullptr};  // previous, current, next
    Item* client_ = nullptr;

    PlayerGraph graph_;
    int volume_ = 100;
    bool muted_ = false;

    int initialHeight_ = 0;
    int initialY_ = 0;
    int textModeY_ = 0;
    std::int64_t clockBase_ = 0;
    bool held_ = true;
    float lastSynchronised_ = -1.0f;
    int shownIndex_ = -1;
    std::int64_t nextTick_ = 0;
    double duration_ = 0.0;

    HWND subclassed_ = nullptr;
    platform::WindowProcedure savedProcedure_ = nullptr;
};

constexpr int kTextModeHeight = 304;

}  // namespace lessonplayer
