#pragma once
// The classroom column's logic: chat history and input, the member list with the block list, the
// microphone switch, the teacher's Mike On/Off, class timer and page synchronisation. It reads and
// calls the room control on the user-interface thread; what it shows is kept here (history runs,
// rows, label, tool visibility) for the front end to draw, and each change is a line of the UI log.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "ClassroomColumn.h"
#include "ColumnLayout.h"
#include "EventLoop.h"
#include "FrontEnd.h"
#include "MainFrame.h"
#include "MixerControl.h"
#include "RoomControl.h"
#include "WebBrowserHost.h"

namespace classroom {

// The four chat formats, by colour.
enum class ChatFormat { System, Teacher, Notice, Member };
std::uint32_t chatColour(ChatFormat format);  // 0x00BBGGRR

// One append to the history: its text (GBK), its format, and whether it is a link.
struct ChatRun {
    std::string text;
    ChatFormat format;
    bool link = false;
    bool operator==(const ChatRun&) const = default;
};

inline constexpr std::size_t kInputCharacters = 800;
inline constexpr std::size_t kSendLimit = 798;
inline constexpr int kTeacherTools = 40;

// Bytes of the input that go out: all up to 798, else 798, or 797 when a two-byte character starts at
// byte 797 (so the cut never splits one).
std::size_t sendLength(std::string_view text);
// The account a member link names: "name(101234567)" gives 101 and 234567. The bracketed text has 4
// to 127 characters; its first three are the account's first part (1..999), the rest its second (> 0).
bool parseLinkAccount(std::string_view linkText, std::uint16_t& high, std::uint32_t& low);
// "%02d:%02d:%02d" of the elapsed seconds, "99:59:59" from 100 hours on.
std::string formatElapsed(std::uint32_t seconds);
// "%u%u" of the account's two parts.
std::string accountText(const room::RoomUser& user);

// The skin pictures' sizes (img/ of the working folder) into the metrics; the rest stays.
void readSkinSizes(ColumnMetrics& metrics);

class ChatColumn final : public ClassroomColumn, public ColumnActions {
public:
    ChatColumn(room::RoomControl& control, std::vector<std::string> blockList, FrameServices services);
    ~ChatColumn() override;
    ChatColumn(const ChatColumn&) = delete;
    ChatColumn& operator=(const ChatColumn&) = delete;

    // The column's window (inside parent, or on its own when null), its placeholder and the second web
    // view in it: host flags dialog, no 3-D border, no script when inactive, flat scroll bars, no
    // context menu. False when a window cannot be made; without a page engine the column has no view.
    bool Create(HWND parent, const WebBrowserHost::ViewFactory& factory = nullptr);
    HWND window() const { return window_; }
    // The front end's drawing of the column (with a display); it shows every change from now on, and
    // its size rules the layout. Null detaches it (before the front end goes).
    void attach(ColumnSurface* surface);
    // WebWindowSize: the second web view's share of the free height in percent.
    void setWebShare(int percent) { metrics_.webShare = percent; }
    void OnSize(int width, int height) override;
    const ColumnLayout& layout() const { return layout_; }

    // ClassroomColumn
    void setTeacherMode(int toolRowHeight) override;
    void refreshMembers() override;
    void addNotice(std::string_view text) override;
    void addChatLine(std::int32_t kind, std::uint32_t senderId, std::string_view text) override;
    void openTeacherPage(std::string_view address) override;
    WebBrowserHost* secondWebHost() override { return second_.created() ? &second_ : nullptr; }

    // The input takes UTF-8 as typed: false, unchanged, beyond 800 characters or outside GBK.
    bool setInputUtf8(std::string_view utf8);
    const std::string& input() const { return input_; }
    // The send button or Enter.
    void Send();
    // Keys of the column (Windows VK codes): Esc is swallowed, Enter sends, Ctrl+Enter is a new line
    // of the input, Tab moves the focus between the input and the history. True when handled here.
    bool OnKey(int virtualKey, bool ctrl);
    bool inputFocused() const { return inputFocused_; }
    // The member menu on the selected row (teacher only).
    bool memberMenu(int row) override;
    void MikeOn();
    void MikeOff();
    // A click on a link of the history: selects the first row of the account it names.
    bool SelectByLink(std::string_view linkText);
    void selectRow(int row);
    // The microphone button: each click flips it; 1 mutes, 0 unmutes.
    void ClickMicrophone();
    // The loop whose one-second timer drives the class timer while it runs (none: only Tick moves it).
    // The volume sliders made later watch their mixers' change notices on it.
    void setLoop(EventLoop* loop);
    // The speaker and microphone sliders, each on its own mixer device from the factory (the system
    // mixer in the program), sized by the skin's tracks; unbound when a control cannot be had.
    void openVolumes(const std::function<std::unique_ptr<MixerDevice>()>& device);
    VolumeSlider* speakerVolume() { return speaker_.get(); }
    VolumeSlider* microphoneVolume() { return microphoneVolume_.get(); }
    // The class timer's button and its one-second tick.
    void ClickTimer();
    void Tick();
    // The page button: the second web view's address goes to the members.
    void ClickPageSync();
    // The slogan strip's text and the service's home page its click opens (settings of the service).
    void setSlogan(std::string gbkText, std::string homePage);
    const std::string& slogan() const { return slogan_; }
    // A click on the slogan: the home page to the desktop's browser, only an http or https address.
    bool ClickSlogan();

    // ColumnActions: the user's acts on the drawn column.
    void columnResized(int width, int height) override;
    void linkClicked(const std::string& gbkText) override;
    void rowClicked(int row) override;
    bool inputChanged(const std::string& utf8) override;
    bool inputKey(int virtualKey, bool ctrl) override;
    void sendClicked() override;
    void microphoneClicked() override { ClickMicrophone(); }
    void timerClicked() override { ClickTimer(); }
    void pageSyncClicked() override { ClickPageSync(); }
    void sloganClicked() override { ClickSlogan(); }
    void mikeOnClicked() override { MikeOn(); }
    void mikeOffClicked() override { MikeOff(); }

    const std::vector<ChatRun>& history() const { return history_; }
    const std::vector<room::RoomUser>& rows() const { return rows_; }
    int selectedRow() const { return selected_; }
    const std::string& teacherLabel() const { return teacherLabel_; }
    bool teacherToolsShown() const { return toolsShown_; }
    int toolRowHeight() const { return toolRowHeight_; }
    int microphoneState() const { return microphone_; }
    bool timerRunning() const { return timerRunning_; }
    const std::string& timerText() const { return timerText_; }
    const std::string& timerCaption() const { return timerCaption_; }

private:
    void append(std::string text, ChatFormat format, bool link = false);
    void appendLine(std::string_view text, ChatFormat format);
    void appendSpeaker(const room::RoomUser& user, std::string_view text);
    void box(std::string_view text);
    void place();
    void showRows();
    void showTools();

    room::RoomControl& control_;
    ColumnSurface* surface_ = nullptr;
    std::unordered_set<std::string> blocked_;
    FrameServices services_;
    WebBrowserHost second_;
    HWND window_ = nullptr;
    HWND placeholder_ = nullptr;
    ColumnMetrics metrics_;
    ColumnLayout layout_{};
    std::vector<ChatRun> history_;
    std::string input_;
    bool inputFocused_ = true;
    std::vector<room::RoomUser> rows_;
    int selected_ = -1;
    std::string teacherLabel_;
    bool toolsShown_ = false;
    int toolRowHeight_ = 0;
    int microphone_ = 0;
    bool timerRunning_ = false;
    EventLoop* loop_ = nullptr;
    int timerId_ = 0;
    std::unique_ptr<VolumeSlider> speaker_;
    std::unique_ptr<VolumeSlider> microphoneVolume_;
    std::uint32_t elapsed_ = 0;
    std::string timerText_ = "00:00:00";
    std::string timerCaption_ = "Start Timing";
    std::string slogan_;
    std::string homePage_;
};

}  // namespace classroom
