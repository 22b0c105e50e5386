/*
 * Plays a lesson's sound and keeps the captions, pictures, marker and time text in step with it.
 * Loading a pack or a sound builds the media graph and sets the player up on first use; caption
 * text arrives separately through setCaptionText(). From then on update() does the work in ticks:
 * it parses a new text, places the marker, shows the times, and then either stops at the end or
 * synchronises and advances the position. That position is counted from the clock, not read from
 * the media, so the media is sought when the two may have parted. State and position live in
 * playback(), shared with the time bar.
 */
#include "Player.h"

#include "TextTransfer.h"

#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

#include "core/items/ItemTypes.h"
#include "core/system/System.h"
#include "elements/sound/SoundMgr.h"
#include "platform/dialogs.h"
#include "render/graphics/Graphics.h"
#include "render/windows/Window.h"

namespace lessonplayer {

// A function-local static is made at the first call, so the values exist whichever element asks
// for them first.
SharedPlayback& playback() {
    static SharedPlayback values;
    return values;
}

namespace {

int livePlayers = 0;
const char kDownloadFolder[] = "RecvData/";

// The window procedures the key filter replaced, by window.
std::map<HWND, platform::WindowProcedure>& savedProcedures() {
    static std::map<HWND, platform::WindowProcedure> procedures;
    return procedures;
}

// Keeps F2, F5 and F8 (the runtime's debug keys) from the player window.
LRESULT keyFilter(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if ((message == WM_KEYDOWN || message == WM_KEYUP) &&
        (wParam == VK_F2 || wParam == VK_F5 || wParam == VK_F8)) {
        return 0;
    }
    const auto found = savedProcedures().find(window);
    // Without a saved procedure the message still gets the system's default handling.
    if (found == savedProcedures().end() || found->second == nullptr) return platform::defWindowProc(window, message, wParam, lParam);
    return platform::callWindowProc(found->second, window, message, wParam, lParam);
}

// Null when there is no manager or it is of another class; build() tests for that.
SoundAndMediaManager* soundManager() { return dynamic_cast<SoundAndMediaManager*>(g_SoundMgr); }

// A pack base name: a bare file name, so it cannot name a path outside the download folder.
bool isBarePackName(const char* name) {
    // The name is put between the brackets of a "zpack<...>://" path, so bracket, colon and
    // separator characters would change which file that path means. "unit1" passes; "../unit1" and
    // "a/b" do not.
    if (name == nullptr || *name == '\0') return false;
    if (std::strstr(name, "..") != nullptr) return false;
    for (const char* p = name; *p; ++p) {
        const unsigned char byte = static_cast<unsigned char>(*p);
        if (byte < 0x20 || byte == 0x7F || *p == '/' || *p == '\\' || *p == ':' || *p == '<' || *p == '>') {
            return false;
        }
    }
    return true;
}

void setText(Item* item, const std::string& text) {
    if (item) item->setSrc(text.c_str());
}

void show(Item* item, bool visible) {
    if (item) item->setVisible(visible);
}

}  // namespace

// --- The media graph holder ---
PlayerGraph::PlayerGraph() = default;
PlayerGraph::~PlayerGraph() { release(); }

// Replaces whatever was loaded before. On failure no engine is left and built_ stays false, which
// turns the playing commands into no-ops and makes duration() 0.
HRESULT PlayerGraph::build(const std::string& path) {
    release();
    SoundAndMediaManager* manager = soundManager();
    platform::SoundMixer* mixer = manager ? manager->mixer() : nullptr;
    if (mixer == nullptr) return E_HANDLE;
    engine_ = std::make_unique<MediaEngine>(mixer);
    // The engine reads, decodes and opens in its own thread; the next command waits for that.
    if (engine_->open(path.c_str()) == 0 || engine_->send(MediaEngine::HasControl) == 0) {
        engine_.reset();
        return E_HANDLE;
    }
    built_ = true;
    // The last balance and volume are kept in members because each build makes a new engine; a
    // volume set before the first sound is applied here as well.
    engine_->send(MediaEngine::PutBalance, balance_);
    engine_->send(MediaEngine::PutVolume, volume_);
    return S_OK;
}

void PlayerGraph::release() {
    if (engine_) engine_->quit();
    engine_.reset();
    built_ = false;
}

void PlayerGraph::run() {
    if (built_) engine_->send(MediaEngine::Run);
}
void PlayerGraph::pause() {
    if (built_) engine_->send(MediaEngine::Pause);
}
void PlayerGraph::stop() {
    if (built_) engine_->send(MediaEngine::Stop);
}
void PlayerGraph::seek(double seconds) {
    if (built_) engine_->sendForValue(MediaEngine::SetPosition, seconds);
}
double PlayerGraph::duration() { return built_ ? engine_->sendForValue(MediaEngine::Duration) : 0.0; }

// Stored even without an engine, for build() to apply later.
void PlayerGraph::setVolume(std::int32_t volume) {
    volume_ = volume;
    if (built_) engine_->send(MediaEngine::PutVolume, volume);
}

// --- The player ---
Player::Player() {
    ++livePlayers;
    nextTick_ = currentTimeMillis();
    System::Print("Player() Time: iPlayerStartupNum = %d", livePlayers);
}

Player::~Player() {
    --livePlayers;
    System::Print("~Player() Time: iPlayerStartupNum = %d", livePlayers);
}

int Player::liveCount() { return livePlayers; }

QEL_ELEMENT_DEFINE(Player, Item, Item::GetRecordName(), "Player")

void Player::OnCreat() {
    System::Print("OnCreat Time: iPlayerStartupNum = %d", livePlayers);
    // One player page at a time: the count holds the registered prototype too, so the first player a
    // page makes is the second live one. A further player closes its own window.
    if (livePlayers <= 2) {
        Item::OnCreat();
        return;
    }
    if (Window* window = getWindow()) window->del();
}

void Player::OnCreated() {
    Item::OnCreated();
    Window* window = getWindow();
    HWND native = window ? window->getHWnd() : nullptr;
    // A window is hooked once per player; hooking again would save keyFilter itself as the
    // previous procedure, and it would then call itself without end.
    if (native == nullptr || subclassed_ != nullptr) return;
    const auto previous = reinterpret_cast<platform::WindowProcedure>(
        platform::setWindowLongPtr(native, platform::GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(&keyFilter)));
    // keyFilter is a plain function without a player at hand, so it looks the procedure up by
    // window; the member copy serves OnDelete().
    savedProcedures()[native] = previous;
    savedProcedure_ = previous;
    subclassed_ = native;
}

bool Player::OnDelete() {
    System::Print("OnDelete Time: iPlayerStartupNum = %d", livePlayers);
    SharedPlayback& shared = playback();
    if (livePlayers > 0 && shared.state != kNotPlayed && shared.state != kStopped) {
        stop();
        // stop() returns early when no sound was loaded, so the shared state is set here too;
        // otherwise the next player would start out with this one's state.
        shared.state = kStopped;
    }
    if (subclassed_ != nullptr) {
        // The window may already be gone, and then there is no procedure to put back. The map
        // entry goes either way, since the system can give the same handle to a later window.
        if (platform::isWindow(subclassed_)) {
            platform::setWindowLongPtr(subclassed_, platform::GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(savedProcedure_));
        }
        savedProcedures().erase(subclassed_);
        subclassed_ = nullptr;
    }
    graph_.release();
    return Item::OnDelete();
}

// An element the page lacks stays null. The users of these pointers test them, so a page may leave
// out a button or a text.
void Player::findPageItems() {
    Window* window = getWindow();
    auto find = [window](const char* name) -> Item* { return window ? window->find(name, true) : nullptr; };
    backImg_ = find("BackImg");
    sign_ = find("playerSign");
    timeBar_ = find("playerTimeBar");
    courseName_ = find("courseName");
    courseOwner_ = find("courseOwner");
    courseAuthor_ = find("courseAuthor");
    courseTime_ = find("courseTime");
    playerTime_ = find("PlayerTime");
    soundValue_ = find("SoundValue");
    playButton_ = find("PlayBtn");
    pauseButton_ = find("PauseBtn");
}

// Runs once, from the first loadSound() or the first tick of update(), whichever comes earlier. It
// looks up the page's elements, so they have to exist by then.
void Player::initialise() {
    initialised_ = true;
    held_ = true;
    lastSynchronised_ = -1.0f;
    clockBase_ = 0;
    findPageItems();
    show(backImg_, true);
    static const char* const colours[3] = {"#00FF00", "#FFFF00", "#00FF00"};
    for (int i = 0; i < 3; ++i) {
        // Texts already made are kept; only missing ones are created. Index 0 is the previous
        // line, 1 the current and 2 the next, as showEntry() uses them.
        if (texts_[i] != nullptr) continue;
        Item* text = NEW("Text", nullptr, true);
        if (text == nullptr) continue;
        text->setSize(getWidth(), 0);
        text->fun("xcenter", "1", this);
        text->fun("autoheight", "1", this);
        text->fun("color", colours[i], this);
        if (i == 1) {
            text->fun("face", "宋体", this);
            text->fun("size", "16", this);
        }
        text->setVisible(false);
        texts_[i] = text;
    }
    if (client_ == nullptr) client_ = NEW("ReceiveTextClient", nullptr, false);
    volume_ = 100;
    muted_ = false;
    // The size and place before any entry is shown. A picture cue puts them back after a timed
    // line has set the player to the height kTextModeHeight.
    initialHeight_ = getHeight();
    initialY_ = getY();
    textModeY_ = (initialHeight_ - kTextModeHeight) / 2;
    if (Window* window = getWindow()) {
        if (HWND native = window->getHWnd()) platform::setWindowText(native, "Lessonplayer");
        window->setSize(600, 600);
    }
}

std::string Player::packFolder() {
    Window* window = getWindow();
    Item* path = window ? window->find("PathName", true) : nullptr;
    const char* folder = path ? path->getSrc() : nullptr;
    return folder ? folder : "";
}

// Loads the pack's sound and asks the server for its captions. With an empty page folder, "unit1"
// gives the sound path "zpack<RecvData/unit1.zpk>://1.mp3" and the caption request "unit1.lrc".
void Player::readPack(const char* name) {
    if (!isBarePackName(name)) {
        System::Print("ReadPak: [%s] is not a pack name", name ? name : "");
        return;
    }
    char saved[1024] = {};
    // The working folder on entry is put back at the end, whatever the calls in between do to it.
    const bool haveSaved = ::getcwd(saved, sizeof saved) != nullptr;
    packName_ = name;
    System::Print("读取%s.zpk包中的音乐文件", name);
    const std::string sound = "zpack<" + packFolder() + kDownloadFolder + packName_ + ".zpk>://1.mp3";
    loadSound(sound.c_str());
    // loadSound() has to come first: its initialise() creates the client. Without a server address
    // no captions are requested and the sound plays alone.
    auto* client = dynamic_cast<ReceiveTextClient*>(client_);
    if (!serverAddress_.empty() && client != nullptr) {
        client->setRequestedName(packName_ + ".lrc");
        client->open(serverAddress_.c_str());
    }
    if (haveSaved && ::chdir(saved) != 0) System::Print("ReadPak: cannot go back to %s", saved);
}

HRESULT Player::loadSound(const char* path) {
    // The bar and the marker used below are found by initialise().
    if (!initialised_) initialise();
    soundPath_ = path ? path : "";
    const HRESULT result = graph_.build(soundPath_);
    if (result < 0) System::Print("media [%s] cannot be played", soundPath_.c_str());
    duration_ = graph_.duration();
    if (timeBar_ && sign_) {
        // The marker's left edge can travel the bar's width less its own. A bar of 620, a marker
        // of 20 and a sound of 300 seconds give 300 / 600 = 0.5 seconds per pixel. No room to
        // travel gives 0, which placeMarker() takes as nothing to place.
        const int span = timeBar_->getWidth() - sign_->getWidth();
        playback().secondsPerPixel = span > 0 ? static_cast<float>(duration_ / span) : 0.0f;
    }
    return result;
}

void Player::play() {
    if (soundPath_.empty()) {
        System::Print("未加载音乐");
        return;
    }
    SharedPlayback& shared = playback();
    // A second call must not restart the clock, or the time since the last tick would be lost.
    if (shared.state == kPlaying) return;
    shared.state = kPlaying;
    // Counting starts now, so the time spent paused or stopped is not added to the position.
    clockBase_ = currentTimeMillis();
    held_ = false;
    // The position may have been moved while the sound was held, by the arrow keys for one, so the
    // media is brought there before it runs.
    graph_.seek(shared.position);
    graph_.run();
    show(playButton_, false);
    show(pauseButton_, true);
}

void Player::pause() {
    playback().state = kPaused;
    held_ = true;
    graph_.pause();
    show(playButton_, true);
    show(pauseButton_, false);
}

void Player::stop() {
    if (soundPath_.empty()) {
        System::Print("未加载音乐");
        return;
    }
    SharedPlayback& shared = playback();
    shared.state = kStopped;
    held_ = true;
    shared.position = 0.0f;
    lastSynchronised_ = -1.0f;
    clockBase_ = 0;
    graph_.stop();
    // Comes after the position was set to 0, so the marker goes back to the start of the bar.
    placeMarker();
    show(playButton_, true);
    show(pauseButton_, false);
    for (Item* text : texts_) show(text, false);
}

void Player::applyVolume() {
    // While muted a new volume is only remembered; toggleMute() applies it when the sound comes
    // back.
    if (muted_) return;
    System::Print("~~~~%d", volume_);
    // Maps 0..100 to -7000..0: volume 50 gives 3500 - 7000 = -3500. Mute uses -10000, below the
    // lowest value reached here.
    graph_.setVolume(volume_ * 70 - 7000);
}

void Player::setVolume(int volume) {
    if (volume < 0) {
        System::Print("错误的音量 - 数值过小");
        volume = 0;
    } else if (volume > 100) {
        System::Print("错误的音量 - 数值过大");
        volume = 100;
    }
    volume_ = volume;
    applyVolume();
}

void Player::toggleMute() {
    if (muted_) {
        // Cleared before the call, because applyVolume() does nothing while muted_ is set.
        muted_ = false;
        applyVolume();
    } else {
        muted_ = true;
        graph_.setVolume(-10000);
    }
}

// The page's volume element works in hundredths of a volume step, 0 to 10000, which fun() divides
// by 100 again for "GetValue". From 50 a step of 10 sends "6000" and keeps 60; from 95 it sends
// "10000" and keeps 100.
void Player::volumeKey(int step) {
    const int next = volume_ + step;
    std::string value;
    if (next > 100) {
        value = "10000";
        volume_ = 100;
    } else if (next < 0) {
        value = "0";
        volume_ = 0;
    } else {
        value = std::to_string(volume_ * 100 + step * 100);
        volume_ = next;
    }
    if (soundValue_) soundValue_->fun("value", value.c_str(), this);
    applyVolume();
}

void Player::setCaptionText(std::string text) {
    captionText_ = std::move(text);
    // A new text is parsed again, so a later pack shows its own captions.
    parsed_ = false;
}

void Player::placeMarker() {
    const SharedPlayback& shared = playback();
    // 0 seconds per pixel means no sound or no room on the bar, and must not be divided by.
    if (!timeBar_ || !sign_ || shared.secondsPerPixel == 0.0f) return;
    const double x = shared.position / shared.secondsPerPixel;
    // Limited before the cast, since converting a double beyond the range of int is undefined.
    // Position 30 at 0.5 seconds per pixel gives x = 60.
    const int clamped = x > INT_MAX / 2 ? INT_MAX / 2 : static_cast<int>(x);
    sign_->setPos(clamped, sign_->getY());
}

void Player::showTimes() {
    if (!playerTime_) return;
    const SharedPlayback& shared = playback();
    std::string text;
    if (shared.state == kPlaying) text = "正在播放";
    if (shared.state == kPaused) text = "暂停播放";
    if (shared.state == kStopped) text = "停止播放";
    const double position = shared.position > 0.0f ? shared.position : 0.0;
    // The limit keeps the conversion to long long in range. Position 65.4 of a 300 second sound
    // shows as "0:01:05/0:05:00" after the state's words.
    text += timeText(static_cast<long long>(std::min(position, 1e12)));
    text += "/";
    text += timeText(static_cast<long long>(std::min(duration_, 1e12)));
    setText(playerTime_, text);
}

void Player::parseIfNew() {
    // Each new text is parsed once, however it arrived.
    if (parsed_ || captionText_.empty()) return;
    parsed_ = true;
    parseCaptions(captionText_, entries_, course_);
    // Forgets the entry on show, so that the new text's entry appears even when its index equals
    // the old one.
    shownIndex_ = -1;
    setText(courseName_, course_.NAME);
    setText(courseOwner_, course_.OWNER);
    setText(courseAuthor_, course_.AUTHOR);
    setText(courseTime_, timeText(static_cast<long long>(std::min(duration_, 1e12))));
}

void Player::showEntry(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= entries_.size()) return;
    const LrcEntry& entry = entries_[static_cast<std::size_t>(index)];
    if (entry.image) {
        // The full size has to be back before the fit below, which reads the player's current
        // width and height.
        setSize(getWidth(), initialHeight_);
        setPos(getX(), initialY_);
        for (Item* text : texts_) show(text, false);
        if (!backImg_) return;
        const std::string name(entry.text());
        // The name comes from the caption text and becomes part of a pack path; a refused one
        // hides the picture instead of leaving the last one up.
        if (!isSafePictureName(name)) {
            show(backImg_, false);
            return;
        }
        const std::string source = "zpack<" + packFolder() + kDownloadFolder + packName_ + ".zpk>://" + name;
        backImg_->setSrc(source.c_str());
        // The picture's own size, once the picture element has read it.
        Graphics* picture = backImg_->getGraph();
        const int pictureWidth = picture ? picture->getWidth() : 0;
        const int pictureHeight = picture ? picture->getHeight() : 0;
        const PictureFit fit = fitPicture(pictureWidth, pictureHeight, getWidth(), getHeight());
        if (!fit.shown) {
            show(backImg_, false);
            return;
        }
        backImg_->setPos(fit.x, fit.y);
        backImg_->setSize(fit.width, fit.height);
        show(backImg_, true);
        return;
    }
    setSize(getWidth(), kTextModeHeight);
    setPos(getX(), textModeY_);
    const CaptionTexts texts = captionTextsFor(entries_, static_cast<std::size_t>(index));
    Item* previous = texts_[0];
    Item* current = texts_[1];
    Item* next = texts_[2];
    // The current line is placed first, in the middle, and the others lean on it. With a player
    // height of 90 and a line of 30 it spans 30 to 60; a previous line of 20 then starts at 10 and
    // the next one at 60. Each text is set before its size is read, as the size can depend on it.
    if (current) {
        current->setSrc(texts.current.c_str());
        current->setPos((getWidth() - current->getWidth()) / 2, (getHeight() - current->getHeight()) / 2);
    }
    const int currentTop = current ? current->getY() : getHeight() / 2;
    const int currentBottom = current ? current->getY() + current->getHeight() : getHeight() / 2;
    if (previous) {
        previous->setSrc(texts.previous.c_str());
        previous->setPos((getWidth() - previous->getWidth()) / 2, currentTop - previous->getHeight());
    }
    if (next) {
        next->setSrc(texts.next.c_str());
        next->setPos((getWidth() - next->getWidth()) / 2, currentBottom);
    }
    show(backImg_, false);
    for (Item* text : texts_) show(text, true);
}

// Shows the entry due at the shared position and brings the media there after a jump. An entry is
// shown only when the index changes, so a picture is not loaded again at each tick.
void Player::synchronise() {
    SharedPlayback& shared = playback();
    const int index = entryIndexAt(entries_, shared.position);
    if (index >= 0 && index != shownIndex_) {
        shownIndex_ = index;
        showEntry(index);
    }
    // Ordinary ticks move the position by a fraction of a second and cause no seek; an arrow key's
    // 10 seconds do. After a stop the last value is -1, and position 0 lies exactly 1 away, so
    // starting over is not sought a second time here.
    if (std::fabs(shared.position - lastSynchronised_) > 1.0f) graph_.seek(shared.position);
    lastSynchronised_ = shared.position;
}

void Player::update() {
    const std::int64_t now = currentTimeMillis();
    if (now > nextTick_) {
        // Calls come more often than the work is needed; the next tick is due more than 150 ms
        // later.
        nextTick_ = now + 150;
        if (!initialised_) initialise();
        SharedPlayback& shared = playback();
        // During a drag neither the clock nor the marker is touched here, so the position is left
        // to the drag.
        if (shared.state != kDraggedWhilePlaying && shared.state != kDraggedWhileHeld) {
            parseIfNew();
            placeMarker();
            showTimes();
            if (!soundPath_.empty()) {
                if (shared.position >= duration_) {
                    stop();
                } else if (now - clockBase_ >= 100) {
                    // The due entry is shown for the position before this step is added. A step of
                    // 150 ms adds 0.15 seconds, and moving clockBase_ along keeps that time from
                    // being counted twice. While held the base stays put, and play() sets it anew.
                    synchronise();
                    if (!held_) {
                        shared.position += static_cast<float>(now - clockBase_) * 0.001f;
                        clockBase_ = now;
                    }
                }
            }
        }
    }
    // The base class is updated at each call, whether or not a tick was due.
    Item::update();
}

bool Player::OnKeyDown(int key) {
    SharedPlayback& shared = playback();
    switch (key) {
    case VK_SPACE:
        System::Print("空格");
        // Space only switches between paused and playing; in the other states it does nothing.
        if (shared.state == kPaused) {
            play();
        } else if (shared.state == kPlaying) {
            pause();
        }
        break;
    case VK_LEFT:
        System::Print("左");
        // Goes back no further than the start: from 7 seconds it lands on 0.
        shared.position = shared.position >= 10.0f ? shared.position - 10.0f : 0.0f;
        break;
    case VK_RIGHT:
        System::Print("右");
        // May pass the end of the sound; the next tick then finds the position beyond the duration
        // and stops.
        shared.position += 10.0f;
        break;
    case VK_UP:
        System::Print("上");
        volumeKey(10);
        break;
    case VK_DOWN:
        System::Print("下");
        volumeKey(-10);
        break;
    default:
        break;
    }
    return Item::OnKeyDown(key);
}

void Player::chooseLesson() {
    platform::OpenFileRequest request;
    Window* window = getWindow();
    request.owner = window ? window->getHWnd() : nullptr;
    request.filters = {{"Model files (*.zpk)", "*.zpk"}, {"All Files (*.*)", "*.*"}};
    request.defaultExtension = "*.zpk";
    request.mustExist = true;
    const std::optional<std::string> chosen = platform::chooseFileToOpen(request);
    if (!chosen) return;
    // Only the file's name counts: the pack is read from the page's download folder.
    std::string name = *chosen;
    // "d:/packs/unit1.zpk" becomes "unit1.zpk" here and "unit1" once the last 4 bytes are cut. A
    // shorter name has nothing to cut and is ignored.
    const std::size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    if (name.size() < 4) return;
    name.resize(name.size() - 4);
    readPack(name.c_str());
}

// The page's commands. Each one handled here answers 1, even when it failed; an unknown code goes
// on to the base class.
std::intptr_t Player::fun(int code, const char* args, Item* caller) {
    static const int readPak = System::hascord("ReadPak"), zpkPath = System::hascord("ZpkPath"),
                     addSound = System::hascord("AddSound"), playCode = System::hascord("Play"),
                     pauseCode = System::hascord("Pause"), stopCode = System::hascord("Stop"),
                     volumeCode = System::hascord("Volume"), getValue = System::hascord("GetValue"),
                     playState = System::hascord("PlayState"), editLrc = System::hascord("EditLRC"),
                     ip = System::hascord("ip"), servePath = System::hascord("ServePath");
    const char* text = args ? args : "";
    if (code == readPak) {
        readPack(text);
    } else if (code == zpkPath) {
        chooseLesson();
    } else if (code == addSound) {
        loadSound(text);
    } else if (code == playCode) {
        play();
    } else if (code == pauseCode) {
        pause();
    } else if (code == stopCode) {
        stop();
    } else if (code == volumeCode) {
        // "Volume" without a value switches mute on or off; with a number it sets the volume,
        // which setVolume() limits to 0..100.
        if (*text == '\0') {
            toggleMute();
        } else {
            setVolume(std::atoi(text));
        }
    } else if (code == getValue) {
        setVolume(std::atoi(text) / 100);
    } else if (code == playState) {
        playback().state = std::atoi(text);
    } else if (code == editLrc) {
        PARAM params[3];
        // The file is edited only when path, key and value are all there.
        if (getParamByStr("sss", text, params) == 3 && params[0].text && params[1].text && params[2].text) {
            editCaptionFile(params[0].text, params[1].text, params[2].text);
        }
    } else if (code == ip) {
        // Only remembered here; the next readPack() uses it to ask for captions.
        serverAddress_ = text;
    } else if (code == servePath) {
        // Accepted for the pages that still call it.
    } else {
        return Item::fun(code, args, caller);
    }
    return 1;
}

}  // namespace lessonplayer
