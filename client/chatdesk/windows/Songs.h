#pragma once
// Song greetings: the ordering panel "nChannel_OrderSong", which searches and pages the service's song
// catalogue, opens a song's audition page and checks the receivers, and the sending dialog, which
// offers the greeting categories and sentences and sends the song to each receiver.
#include <cstdint>
#include <string>
#include <vector>

#include "chatdesk/windows/MessagingChecks.h"
#include "core/items/ElementIdentity.h"
#include "core/items/Item.h"
#include "render/windows/Window.h"

#ifndef CHATDESK_API
#define CHATDESK_API QEL_EXPORT
#endif

namespace wobbin {
struct ImEvent;
}

namespace chatdesk {

class CV_DlgOrderSong;

inline constexpr const char* kSongKeywordHint = "歌名/歌手/关键字";
inline constexpr const char* kSongReceiverHint = "请输入对方Parlee号或电话号码，多个号码用\",\"隔开，手机前加0，固话前加区号";
inline constexpr int kSongsPerPage = 20;
inline constexpr std::size_t kMaxSongName = 128;  // characters

class CHATDESK_API CV_PanelOrderSong : public Item {
public:
    QEL_ELEMENT(Item)
    ~CV_PanelOrderSong() override;
    void OnCreated() override;
    bool OnKeyChar(int key) override;
    bool OnMouseWhell(MouseEvent* event, int x, int y) override;
    bool OnMouseUpL(MouseEvent* event, int x, int y) override;
    bool OnLBDClick(MouseEvent* event, int x, int y) override;

    void search();
    void chooseCategory();
    void turnPage(bool next);
    // "OnSend": checks and opens the sending dialog; true when it was shown.
    bool openSendingDialog();
    // The receiver check; 1 when it passed (the kept digits and commas become the receivers).
    int checkReceivers();
    // A page of songs from the library: rows of the song list, the page from its offset.
    void showSongPage(std::uint32_t offset, const std::vector<ListRow>& songs);

    void forgetDialog() { dialog_ = nullptr; }
    CV_DlgOrderSong* dialog() const { return dialog_; }
    Item* loadingIndicator() const { return loading_; }
    const std::string& keyword() const { return keyword_; }
    const std::string& receivers() const { return receivers_; }
    std::intptr_t category() const { return category_; }
    int page() const { return page_; }
    int direction() const { return direction_; }

private:
    void showLoading(bool shown);
    void focusHint(int field, bool focused);
    bool online(const char* message);
    void openAudition(std::int32_t mediaId);

    CV_DlgOrderSong* dialog_ = nullptr;
    std::string keyword_;
    std::intptr_t category_ = 1;
    int page_ = 0;
    int direction_ = 1;
    std::string receivers_;
    Item* loading_ = nullptr;
};

class CHATDESK_API CV_DlgOrderSong : public Window {
public:
    QEL_ELEMENT(Window)
    CV_DlgOrderSong() : Window(true) {}
    void OnCreated() override;
    bool OnDelete() override;

    void FillTypes();
    // Ignored for a missing name or one of more than 128 characters.
    void SetSong(std::int32_t mediaId, const char* name);
    void SetReceivers(const char* text);
    void chooseType();
    // "Sendcs": the receivers that were sent to.
    int send();
    // Sentences from the library into "nSendSong_SentenceList".
    void showSentences(const std::vector<ListRow>& sentences);

    void setPanel(CV_PanelOrderSong* panel) { panel_ = panel; }
    std::int32_t songId() const { return songId_; }
    const std::string& songName() const { return songName_; }
    const std::string& receivers() const { return receivers_; }

private:
    CV_PanelOrderSong* panel_ = nullptr;
    std::string receivers_;
    std::int32_t songId_ = 0;
    std::string songName_;
};

// Events 1247 (a song page) and 1248 (sentences) into the song panel and its dialog; 1 when taken.
CHATDESK_API int routeSongEvent(const wobbin::ImEvent& event);

}  // namespace chatdesk
