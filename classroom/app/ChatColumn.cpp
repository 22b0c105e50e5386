/*
 * Runs the classroom's chat column: room events, clicks and keys become calls on the room control
 * and state kept in the object. History, rows, input and timer text are held here and pushed to
 * the attached surface, so one attached late can be brought up to date. The selection is an index
 * into copied member rows; links, clicks and the menu set it, and the Mike actions read it. A
 * running column needs its loop set before the volume sliders are opened, because changing the
 * loop drops them.
 */
#include "ChatColumn.h"

#include <cstdio>
#include <cstring>

#include "ShellOpen.h"
#include "SkinBitmap.h"
#include "UiLog.h"
#include "WebBrowserHost.h"
#include "platform/gbk.h"
#include "platform/msgbox.h"
#include "platform/opener.h"
#include "platform/window.h"

namespace classroom {

// Red sits in the lowest byte, so the teacher's (22, 184, 95) becomes 0x005FB816. A value outside
// the four formats gives 0, which is black.
std::uint32_t chatColour(ChatFormat format) {
    auto rgb = [](std::uint32_t r, std::uint32_t g, std::uint32_t b) { return r | g << 8 | b << 16; };
    switch (format) {
        case ChatFormat::System: return rgb(255, 0, 0);
        case ChatFormat::Teacher: return rgb(22, 184, 95);
        case ChatFormat::Notice: return rgb(163, 30, 165);
        case ChatFormat::Member: return rgb(28, 65, 169);
    }
    return 0;
}

// Counts bytes, not characters. 800 double-byte characters are 1600 bytes: the walk steps 0, 2,
// ... 796, 798, so 798 bytes (399 characters) go out. With one ASCII byte in front it lands on
// 797, finds a lead byte there and returns 797.
std::size_t sendLength(std::string_view text) {
    if (text.size() <= kSendLimit) return text.size();
    // Walked by character: a trail byte's value may lie in the lead range, so the byte alone cannot
    // say whether a character starts at 797.
    std::size_t i = 0;
    while (i < kSendLimit - 1) i += platform::isGbkLead(static_cast<unsigned char>(text[i])) ? 2 : 1;
    if (i == kSendLimit - 1 && platform::isGbkLead(static_cast<unsigned char>(text[i]))) return kSendLimit - 1;
    return kSendLimit;
}

// The last bracket pair counts, so a name may hold brackets itself. Both results are written only
// after every check has passed; on false the caller's values are untouched.
bool parseLinkAccount(std::string_view text, std::uint16_t& high, std::uint32_t& low) {
    if (text.empty() || text.back() != ')') return false;
    const std::size_t open = text.rfind('(');
    if (open == std::string_view::npos) return false;
    const std::string_view inside = text.substr(open + 1, text.size() - open - 2);
    if (inside.size() < 4 || inside.size() > 127) return false;
    auto number = [](std::string_view digits, std::uint64_t limit, std::uint64_t& out) {
        // The C library's reading: leading digits only; more than fit counts as too large.
        out = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') break;
            out = out * 10 + static_cast<std::uint64_t>(c - '0');
            // Checked after each digit, so the 64-bit sum stays far from overflow however many
            // digits follow.
            if (out > limit) return false;
        }
        return true;
    };
    std::uint64_t first = 0, rest = 0;
    // Only the first three characters are read here, and reading stops at a non-digit: "12x" gives
    // 12, while "x12" gives 0 and is refused.
    if (!number(inside.substr(0, 3), 999, first) || first < 1) return false;
    if (!number(inside.substr(3), 0xFFFFFFFFu, rest) || rest == 0) return false;
    high = static_cast<std::uint16_t>(first);
    low = static_cast<std::uint32_t>(rest);
    return true;
}

// 3725 seconds give "01:02:05". The cap from 360000 seconds on keeps the hours at two digits, so
// the text is 8 characters long.
std::string formatElapsed(std::uint32_t seconds) {
    char text[16];
    if (seconds >= 100u * 3600u) return "99:59:59";
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

// The parts are joined without a separator or padding: 101 and 234567 give "101234567". Block list
// entries are compared with exactly this form, and member links carry it in their brackets.
std::string accountText(const room::RoomUser& user) {
    return std::to_string(user.accountHigh) + std::to_string(user.accountLow);
}

void readSkinSizes(ColumnMetrics& metrics) {
    // A missing picture counts as 0 x 0.
    auto size = [](const char* name, int frames, int& width, int& height) {
        // The width is that of one frame, as the picture holds its frames in a single bitmap; the
        // height is the whole picture's.
        const std::optional<Picture> picture = loadBitmapFile(name);
        width = picture ? frameWidth(*picture, frames) : 0;
        height = picture ? picture->height : 0;
    };
    int ignored = 0;
    size(".\\img\\y1.bmp", 1, metrics.y1Width, metrics.y1Height);
    size(".\\img\\y2.bmp", 1, metrics.y2Width, metrics.y2Height);
    size(".\\img\\m1.bmp", 1, ignored, metrics.m1Height);
    size(".\\img\\fasong.bmp", 3, metrics.sendFrameWidth, metrics.sendFrameHeight);
    size(".\\img\\mic.bmp", 2, metrics.micFrameWidth, metrics.micFrameHeight);
    size(".\\img\\lt2.bmp", 1, metrics.trackWidth, metrics.trackHeight);
}

ChatColumn::ChatColumn(room::RoomControl& control, std::vector<std::string> blockList, FrameServices services)
    : control_(control), blocked_(blockList.begin(), blockList.end()), services_(std::move(services)) {}

// The order matters: the timer's callback captures this object, so it leaves the loop first,
// together with the sliders. The web view goes next, while the window around it still exists. A
// loop or surface still set here must be alive, since setLoop calls both.
ChatColumn::~ChatColumn() {
    setLoop(nullptr);
    second_.Destroy();
    if (platform::isWindow(window_)) platform::destroyWindow(window_);
}

// The sizes given here are provisional; the real layout comes with the first columnResized. On a
// false return the windows already made stay with the object until the destructor.
bool ChatColumn::Create(HWND parent, const WebBrowserHost::ViewFactory& factory) {
    platform::registerWindowClass("ClassroomColumn", platform::defWindowProc, nullptr);
    const DWORD style = parent != nullptr ? platform::WS_CHILD | platform::WS_VISIBLE : 0;
    window_ = platform::createWindow(0, "ClassroomColumn", "", style, 0, 0, 600, 600, parent);
    if (window_ == nullptr) return false;
    placeholder_ = platform::createWindow(0, "ClassroomColumn", "", platform::WS_CHILD | platform::WS_VISIBLE, 21, 15,
                                          500, 400, window_);
    if (placeholder_ == nullptr) return false;
    second_.SetHostFlag(kFlagDialog, true);
    second_.SetHostFlag(kFlagNo3dBorder, true);
    second_.SetHostFlag(kFlagDisableScriptInactive, true);
    second_.SetHostFlag(kFlagFlatScrollBar, true);
    second_.SetContextMenuEnabled(false);
    // A missing view is logged but is no failure: chat and members work without it, and
    // secondWebHost then returns null.
    if (!second_.Create(placeholder_, window_, factory)) uiLog("column no second view");
    readSkinSizes(metrics_);
    return true;
}

void ChatColumn::OnSize(int width, int height) {
    // With a drawing of its own the column takes its size from there, not from the frame's window.
    if (surface_ != nullptr) return;
    columnResized(width, height);
}

// The one place where the layout is computed. The metrics must be complete before layoutColumn
// reads them, and the windows and the surface then follow the same result.
void ChatColumn::columnResized(int width, int height) {
    metrics_.width = width;
    metrics_.height = height;
    metrics_.toolRow = toolRowHeight_;
    layout_ = layoutColumn(metrics_);
    uiLog("column size " + std::to_string(width) + " " + std::to_string(height) + " " + std::to_string(toolRowHeight_));
    if (platform::isWindow(window_)) platform::moveWindow(window_, 0, 0, width, height, true);
    const RECT& view = layout_.secondView;
    if (platform::isWindow(placeholder_)) {
        platform::moveWindow(placeholder_, view.left, view.top, view.right - view.left, view.bottom - view.top, true);
        // The view's rectangle starts at 0, 0 because the placeholder already stands at the
        // layout's position.
        second_.Resize(RECT{0, 0, view.right - view.left, view.bottom - view.top});
    }
    place();
}

// Replays the whole kept state, as the surface has seen none of the earlier changes. The history
// is appended in its original order, one run at a time.
void ChatColumn::attach(ColumnSurface* surface) {
    surface_ = surface;
    if (surface_ == nullptr) return;
    for (const ChatRun& run : history_) surface_->appendHistory(run.text, chatColour(run.format), run.link);
    surface_->setSlogan(slogan_);
    surface_->setTeacherLabel(teacherLabel_);
    surface_->setInput(input_);
    surface_->setMicrophone(microphone_);
    // Testing one slider is enough: openVolumes makes both and setLoop drops both.
    if (speaker_) surface_->setVolumes(&speaker_->slider(), &microphoneVolume_->slider());
    showRows();
    showTools();
    place();
}

void ChatColumn::place() {
    if (surface_ != nullptr) surface_->place(layout_, metrics_);
}

// Rows go out in the order of rows_, so a row number coming back from a click or a menu is
// directly an index into it.
void ChatColumn::showRows() {
    if (surface_ == nullptr) return;
    std::vector<MemberRow> rows;
    rows.reserve(rows_.size());
    for (const room::RoomUser& user : rows_) rows.push_back({std::string(room::userName(user)), user.state != 0});
    surface_->setRows(rows, selected_, toolsShown_);
}

void ChatColumn::showTools() {
    if (surface_ != nullptr) surface_->setTools(toolsShown_, timerText_, timerCaption_);
}

// Keeps the rule that selected_ is -1 or a valid index into rows_; any other number clears the
// selection.
void ChatColumn::selectRow(int row) {
    selected_ = row >= 0 && row < static_cast<int>(rows_.size()) ? row : -1;
}

// A link that matches no row leaves the selection as it was, so nothing is redrawn.
void ChatColumn::linkClicked(const std::string& gbkText) {
    if (SelectByLink(gbkText)) showRows();
}

void ChatColumn::rowClicked(int row) { selectRow(row); }

bool ChatColumn::inputChanged(const std::string& utf8) { return setInputUtf8(utf8); }

bool ChatColumn::inputKey(int virtualKey, bool ctrl) {
    // The text is compared before and after, so the surface's input is rewritten only when a key
    // changed it, as Enter or Ctrl+Enter may, and not on Tab or Esc.
    const std::string before = input_;
    const bool handled = OnKey(virtualKey, ctrl);
    if (surface_ != nullptr && input_ != before) surface_->setInput(input_);
    return handled;
}

void ChatColumn::sendClicked() {
    Send();
    if (surface_ != nullptr) surface_->setInput(input_);
}

void ChatColumn::append(std::string text, ChatFormat format, bool link) {
    uiLogGbk("column append " + std::to_string(static_cast<int>(format)) + (link ? " link " : " "), text);
    // Drawn before it is stored, because the next line moves the text away; in the reverse order
    // the surface would get a moved-from string.
    if (surface_ != nullptr) surface_->appendHistory(text, chatColour(format), link);
    history_.push_back({std::move(text), format, link});
}

void ChatColumn::appendLine(std::string_view text, ChatFormat format) {
    append("  " + std::string(text) + "\r\n", format);
}

void ChatColumn::appendSpeaker(const room::RoomUser& user, std::string_view text) {
    // Names are shown as text whatever bytes they hold; the front end never reads them as markup.
    if (user.role == 1) {
        appendLine("教师 " + std::string(room::userName(user)) + ": " + std::string(text), ChatFormat::Teacher);
        return;
    }
    // Three runs make one line, so that only "name(101234567)" is a link. That run must end with
    // the closing bracket, which parseLinkAccount demands; the line end therefore belongs to the
    // last run.
    append("  ", ChatFormat::Member);
    append(std::string(room::userName(user)) + "(" + accountText(user) + ")", ChatFormat::Member, true);
    append(": " + std::string(text) + "\r\n", ChatFormat::Member);
}

void ChatColumn::box(std::string_view text) {
    if (services_.messageBox) services_.messageBox(nullptr, text, kFrameCaption, MB_OK);
}

void ChatColumn::setTeacherMode(int toolRowHeight) {
    toolRowHeight_ = toolRowHeight;
    toolsShown_ = true;
    // The new height must already be in toolRowHeight_, as columnResized copies it into the
    // metrics; width and height are the last known ones.
    columnResized(metrics_.width, metrics_.height);  // the tool row takes its height from the rest
    showTools();
    uiLog("column teacher " + std::to_string(toolRowHeight));
}

void ChatColumn::refreshMembers() {
    toolsShown_ = control_.IsTeacher() != 0;
    rows_.clear();
    // The old index would point at another member once the rows are rebuilt, so each refresh drops
    // the selection.
    selected_ = -1;
    teacherLabel_.clear();
    const room::RoomUser* const* list = control_.GetUserList();
    if (list != nullptr) {
        for (; *list != nullptr; ++list) {
            const room::RoomUser& user = **list;
            // The role is tested before the block list, so a teacher is shown in the label even
            // when blocked and never becomes a row. With several teachers the last one in the list
            // gives the label.
            if (user.role == 1) {
                teacherLabel_ = "Teacher：" + std::string(room::userName(user));
            } else if (blocked_.empty() || !blocked_.contains(accountText(user))) {
                rows_.push_back(user);  // a copy: the control's records change under the next event
            }
        }
    }
    if (surface_ != nullptr) surface_->setTeacherLabel(teacherLabel_);
    showRows();
    showTools();
    uiLog("column members " + std::to_string(rows_.size()));
}

void ChatColumn::addNotice(std::string_view text) { appendLine(text, ChatFormat::Notice); }

// Kind 2 is a notice, 1 a system message and 0 a person's line; other kinds are ignored. Only kind
// 0 uses the sender's id.
void ChatColumn::addChatLine(std::int32_t kind, std::uint32_t senderId, std::string_view text) {
    if (kind == 2) {
        appendLine(text, ChatFormat::Notice);
    } else if (kind == 1) {
        appendLine("[系统消息]: " + std::string(text), ChatFormat::System);
    } else if (kind == 0) {
        room::RoomUser sender;
        if (control_.GetUser(senderId, &sender) == 0) return;  // a sender the room does not know
        appendSpeaker(sender, text);
    }
}

void ChatColumn::openTeacherPage(std::string_view address) {
    // Logged before the checks, so the log also shows addresses that are not opened.
    uiLogGbk("column page ", address);
    if (second_.created() && isWebAddress(address)) second_.Navigate(address);
}

namespace {

// Characters as the input counts them: a double-byte pair is one, and so is a CR LF line end.
std::size_t countCharacters(std::string_view gbk) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < gbk.size(); ++i, ++characters) {
        // The extra step skips the second byte of a pair, so "a", CR, LF counts as 2. A lead byte
        // at the very end still counts as one and simply ends the loop.
        if (platform::isGbkLead(static_cast<unsigned char>(gbk[i])) || (gbk[i] == '\r' && i + 1 < gbk.size() && gbk[i + 1] == '\n')) ++i;
    }
    return characters;
}

}  // namespace

bool ChatColumn::setInputUtf8(std::string_view utf8) {
    std::string gbk;
    // Converted into a local string first, so a refused text cannot disturb the input already
    // held.
    if (!platform::utf8ToGbkStrict(utf8, gbk)) return false;
    if (countCharacters(gbk) > kInputCharacters) return false;
    input_ = std::move(gbk);
    return true;
}

// The input is emptied before the room is asked, so the text is gone from it even when the user is
// not in a room or sending fails. Nothing is echoed into the history unless SendChat succeeds.
void ChatColumn::Send() {
    if (input_.empty()) return;
    std::string text = std::move(input_);
    // A moved-from string has no guaranteed content, so it is cleared explicitly.
    input_.clear();
    if (control_.IsInRoom() == 0) return;
    text.resize(sendLength(text));
    if (control_.SendChat(text.c_str()) == 0) {
        box("发送信息失败");
        return;
    }
    room::RoomUser self;
    if (control_.GetSelf(&self) == 0) return;
    // The echo shows what the room got: a member's line is cut by the room's own rule.
    text.resize(room::chatLength(text, self.role == 1));
    appendSpeaker(self, text);
}

bool ChatColumn::memberMenu(int row) {
    // Only over a row: a menu opened beside the rows would act on whichever row was selected before.
    if (control_.IsTeacher() == 0 || row < 0 || row >= static_cast<int>(rows_.size())) return false;
    // MikeOn and MikeOff take no row of their own, so the menu's row has to become the selection
    // first.
    selected_ = row;
    uiLog("column menu " + std::to_string(row));
    return true;
}

void ChatColumn::MikeOn() {
    if (selected_ < 0) return;
    // The negative test above is enough, since selected_ is otherwise always a valid index. The
    // state read here is the copy from the last refreshMembers and is not changed by this call.
    const room::RoomUser& user = rows_[static_cast<std::size_t>(selected_)];
    if (user.state != 0) {
        box("此用户已经开启了语音");
    } else {
        control_.OpenUserVoice(user.id);
    }
}

void ChatColumn::MikeOff() {
    if (selected_ < 0) return;
    const room::RoomUser& user = rows_[static_cast<std::size_t>(selected_)];
    if (user.state == 0) {
        box("此用户未开启语音");
    } else {
        control_.CloseUserVoice(user.id);
    }
}

// Searches only the shown rows, so a link naming a blocked or departed member selects nothing once
// the list has been refreshed.
bool ChatColumn::SelectByLink(std::string_view linkText) {
    std::uint16_t high = 0;
    std::uint32_t low = 0;
    if (!parseLinkAccount(linkText, high, low)) return false;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].accountHigh == high && rows_[i].accountLow == low) {
            selected_ = static_cast<int>(i);
            uiLog("column select " + std::to_string(i));
            return true;
        }
    }
    return false;
}

void ChatColumn::ClickMicrophone() {
    microphone_ ^= 1;
    if (microphone_ == 1) {
        control_.MuteMicrophone();
    } else {
        control_.UnmuteMicrophone();
    }
    if (surface_ != nullptr) surface_->setMicrophone(microphone_);
    uiLog("column microphone " + std::to_string(microphone_));
}

// The old loop must still exist during this call, as the timer is removed from it. A running class
// timer continues on the new loop with its elapsed time kept, but the sliders are gone until
// openVolumes is called again.
void ChatColumn::setLoop(EventLoop* loop) {
    if (loop_ != nullptr && timerId_ != 0) loop_->remove(timerId_);
    timerId_ = 0;
    // The sliders' watches are on the old loop: they go with their sliders.
    if (surface_ != nullptr && speaker_) surface_->setVolumes(nullptr, nullptr);
    speaker_.reset();
    microphoneVolume_.reset();
    loop_ = loop;
    if (loop_ != nullptr && timerRunning_) timerId_ = loop_->every(1000, [this] { Tick(); });
}

// Call it after setLoop: without a loop the sliders are made but do not watch their mixers. The
// factory is called twice, once for each slider.
void ChatColumn::openVolumes(const std::function<std::unique_ptr<MixerDevice>()>& device) {
    // lk.bmp holds the thumb in three frames; the sliders' client is the filled track's size.
    const std::optional<Picture> thumb = loadBitmapFile(".\\img\\lk.bmp");
    const int thumbWidth = thumb ? frameWidth(*thumb, 3) : 0;
    const int track = metrics_.trackWidth;
    speaker_ = std::make_unique<VolumeSlider>(track, thumbWidth, track, device(), kDestinationSpeakers, kSourceWaveOut);
    microphoneVolume_ =
        std::make_unique<VolumeSlider>(track, thumbWidth, track, device(), kDestinationWaveIn, kSourceMicrophone);
    for (VolumeSlider* volume : {speaker_.get(), microphoneVolume_.get()}) {
        if (loop_ != nullptr) volume->watch(*loop_);
        volume->onMoved([this] {
            if (surface_ != nullptr) surface_->volumesChanged();
        });
    }
    if (surface_ != nullptr) surface_->setVolumes(&speaker_->slider(), &microphoneVolume_->slider());
    uiLog(std::string("column volumes ") + (speaker_->bound() ? "speaker " : "") +
          (microphoneVolume_->bound() ? "microphone" : ""));
}

void ChatColumn::ClickTimer() {
    timerRunning_ = !timerRunning_;
    timerCaption_ = timerRunning_ ? "Stop Timing" : "Start Timing";
    if (loop_ != nullptr) {
        // Started afresh with each start: the first tick a whole second after the click.
        if (timerId_ != 0) loop_->remove(timerId_);
        timerId_ = timerRunning_ ? loop_->every(1000, [this] { Tick(); }) : 0;
    }
    // Stopping also resets: the text returns to "00:00:00" and the next start counts from zero.
    if (!timerRunning_) {
        elapsed_ = 0;
        timerText_ = formatElapsed(0);
    }
    showTools();
}

void ChatColumn::Tick() {
    if (!timerRunning_) return;
    // Stays at the largest value instead of wrapping to 0, which would make the shown time jump
    // from "99:59:59" back to "00:00:00".
    if (elapsed_ != 0xFFFFFFFFu) ++elapsed_;
    timerText_ = formatElapsed(elapsed_);
    showTools();
}

void ChatColumn::ClickPageSync() {
    char address[kEventTextBuffer] = {};
    // Without an address from the view nothing is sent, so the members' pages stay where they are.
    if (!second_.GetLocationUrl(address, sizeof address)) return;
    control_.SendTeacherText(address);
    uiLogGbk("column sync ", address);
}

}  // namespace classroom

namespace classroom {

void ChatColumn::setSlogan(std::string gbkText, std::string homePage) {
    // Kept even without a surface, because attach passes the text on later; the home page is only
    // read by ClickSlogan.
    slogan_ = std::move(gbkText);
    homePage_ = std::move(homePage);
    if (surface_ != nullptr) surface_->setSlogan(slogan_);
}

bool ChatColumn::ClickSlogan() {
    // The address comes from a settings file: nothing but a web page is started from it.
    if (!isWebAddress(homePage_)) return false;
    uiLogGbk("column slogan ", homePage_);
    return openWithShell(homePage_, ".htm");
}

}  // namespace classroom

namespace classroom {

bool ChatColumn::OnKey(int virtualKey, bool ctrl) {
    constexpr int kTab = 0x09, kReturn = 0x0D, kEscape = 0x1B;
    switch (virtualKey) {
        case kEscape:
            return true;  // never closes anything
        case kReturn:
            if (ctrl) {
                // The CR LF pair counts as one character, so at 799 it still fits and at 800 it is
                // left out. The key counts as handled either way.
                if (countCharacters(input_) + 1 <= kInputCharacters) input_ += "\r\n";
                inputFocused_ = true;
            } else {
                Send();
                inputFocused_ = true;
            }
            return true;
        case kTab:
            inputFocused_ = !inputFocused_;
            return true;
        default:
            return false;
    }
}

}  // namespace classroom
