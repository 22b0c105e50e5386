#pragma once
// The one-to-one chat window "CV_DlgChat": the friend's row makes one per friend and hands it the
// friend's messages; it sends what the user types, writes both directions into its message pane as
// rich-text markup, loads the saved history and leads to the main window's phone, song and SMS panels.
#include <cstdint>
#include <string>
#include <vector>

#include "chatdesk/ContactRows.h"
#include "core/items/ElementIdentity.h"
#include "render/windows/Window.h"

#ifndef CHATDESK_API
#define CHATDESK_API QEL_EXPORT
#endif

class RichEdit;
class Typeset;

namespace wobbin {
struct ImEvent;
struct PeerRecord;
}  // namespace wobbin

namespace chatdesk {

// The longest message that goes out: the input's markup and one space, in bytes.
inline constexpr std::size_t kMaxChatMessage = 799;
inline constexpr const char* kMessageTooLong = "消息过长,请分条发送";
// The fixed font and colour every header line starts with.
inline constexpr const char* kHeaderStyle = "font=\"宋体,-1,12\";color=#FF;";

// A header line: style, the name (its quotes and '$' made harmless) and the time text.
CHATDESK_API std::string chatHeader(const char* name, const char* timeText);
// "%x %X" of a time in the C locale's form, local time.
CHATDESK_API std::string chatTimeText(std::int64_t time);
// The font families the chooser offers: fontconfig's for Chinese, in GBK, sorted and unique.
CHATDESK_API std::vector<std::string> chineseFontFamilies();

class CHATDESK_API CV_DlgChat : public Window, public ChatPeer {
public:
    QEL_ELEMENT(Window)
    CV_DlgChat() : Window(true) {}
    ~CV_DlgChat() override;
    void OnCreated() override;
    bool OnDelete() override;
    void OnUpdate(std::uint32_t passCount) override;
    bool OnKeyDown(int key) override;
    bool OnKeyUp(int key) override;
    void OnLostFocus() override;

    // --- Operations the friend's row and the main window call ---
    void setPeer(std::uint32_t userId) override { peer_ = static_cast<std::int32_t>(userId); }
    std::int32_t peer() const { return peer_; }
    // Title, names, head pictures and the input's state; the friend's record or null.
    const wobbin::PeerRecord* refresh() override;
    // Event 1245 for this friend: shown when the dialog is complete, else kept (the latest one wins).
    void deliver(const wobbin::ImEvent& event) override;
    // The friend's message text under a header with the friend's name and the current time.
    void showMessage(const char* text);

    // --- The script methods' work ---
    void sendMessage();
    void loadHistory(int count);
    void selectFont();
    void changeFont();
    void chooseColour();
    void callPhone();
    void callOrderSong();
    void callSms();

    // After "ReportPane(1)" every entry written into the message pane calls the script procedure
    // "OnPaneText" with one text: "<friend's user id>:<what the pane shows, in hex>" (the characters'
    // bytes, a line break as "\n", pictures left out), so that a skin can print what the pane shows. Hex,
    // because the text holds what the peer wrote and goes to the script quoted. Off by default: an
    // entry costs nothing more.
    bool reportsPane() const { return reportPane_; }
    bool complete() const { return complete_; }
    const std::string& pendingMessage() const { return pending_; }
    bool choosingColour() const { return colourChooser_ != 0; }

private:
    void findEditors();
    const wobbin::PeerRecord* friendRecord() const;
    void appendEntry(Typeset* pane, const char* name, const char* timeText, const char* markup);
    void reportPane();
    void updateSendButton();
    void pollColour();
    void endColourChoice();
    // The main window shown, the panel of that name made visible and shown floating over its panels.
    Item* showPanel(const char* panelName, int channel);

    RichEdit* input_ = nullptr;
    Typeset* messages_ = nullptr;
    Typeset* history_ = nullptr;
    std::int32_t peer_ = -1;
    bool complete_ = false;
    bool minimiseAfterFirstShow_ = false;
    bool reportPane_ = false;
    std::string sendEnabledPicture_;
    std::string sendDisabledPicture_;
    std::string pending_;
    int colourChooser_ = 0;
};

// Where the chat window and the peer card hand a number to the net phone's dial pad ("nChannel_Phone"):
// the pad's number text; an element that is no pad is left alone.
CHATDESK_API void handNumberToPad(Item* pad, const char* number);
// Shows a panel floating, the main window's panel area "nParlee_Panels" its home: the panel is made
// visible and the main window floats it in its dock window "nParlee_DlgDock" (nothing without the
// panel area).
CHATDESK_API void floatPanel(Item* mainWindow, Item* panel);

}  // namespace chatdesk
