#pragma once
// The classroom's front end with a display: its windows, widgets and native page views, in a module of
// the program folder ("libqelclassroomui.so", GTK 3 and WebKitGTK) that is loaded by full path only when
// a display exists, so headless runs never load GTK. Texts cross as GBK; the module turns them into
// UTF-8 at GTK.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ColumnLayout.h"
#include "EventLoop.h"
#include "platform/webview.h"

namespace classroom {

// What the user does in the classroom column; the column's logic answers (texts GBK unless named).
class ColumnActions {
public:
    virtual ~ColumnActions() = default;
    // The column's area got that size.
    virtual void columnResized(int width, int height) = 0;
    // A member link of the history was clicked: its text.
    virtual void linkClicked(const std::string& gbkText) = 0;
    virtual void rowClicked(int row) = 0;
    // The input's text changed (UTF-8 as typed); false refuses it and the input goes back.
    virtual bool inputChanged(const std::string& utf8) = 0;
    // Esc, Enter, Ctrl+Enter and Tab of the input (Windows VK codes); true when handled.
    virtual bool inputKey(int virtualKey, bool ctrl) = 0;
    virtual void sendClicked() = 0;
    virtual void microphoneClicked() = 0;
    virtual void timerClicked() = 0;
    virtual void pageSyncClicked() = 0;
    virtual void sloganClicked() = 0;
    // The right button on the member list, over that row (-1: no row there): whether the teacher's
    // menu opens. When it does, the row is the selected one its commands act on.
    virtual bool memberMenu(int row) = 0;
    virtual void mikeOnClicked() = 0;
    virtual void mikeOffClicked() = 0;
};

// One row of the member list as drawn: the full name (the surface shortens it to the row) and whether
// the voice icon shows.
struct MemberRow {
    std::string gbkName;
    bool voice = false;
};

// The classroom column drawn by the front end (the right-hand pane of the main window).
class ColumnSurface {
public:
    virtual ~ColumnSurface() = default;
    // Children placed by the layout; the skin sizes are the metrics'.
    virtual void place(const ColumnLayout& layout, const ColumnMetrics& metrics) = 0;
    virtual void appendHistory(const std::string& gbkText, std::uint32_t colourBgr, bool link) = 0;
    virtual void setRows(const std::vector<MemberRow>& rows, int selected, bool teacherMenu) = 0;
    virtual void setTeacherLabel(const std::string& gbkText) = 0;
    // The input's text from the column (emptied after a send).
    virtual void setInput(const std::string& gbkText) = 0;
    virtual void setTools(bool shown, const std::string& timerText, const std::string& timerCaption) = 0;
    virtual void setMicrophone(int state) = 0;
    virtual void setSlogan(const std::string& gbkText) = 0;
    // The two volume sliders' models (null: none), drawn and worked by the surface; volumesChanged
    // redraws them after the mixer moved one.
    virtual void setVolumes(SliderModel* speaker, SliderModel* microphone) = 0;
    virtual void volumesChanged() = 0;
    // The second web view's native view.
    virtual std::unique_ptr<platform::web::View> createSecondView(platform::web::ViewListener* listener) = 0;

    // For tests under a virtual display: where the link of that index (in order of appending) is, in
    // screen coordinates; the row the list shows selected; the text a row shows; the colour (0xRRGGBB)
    // drawn at a point of the column.
    virtual bool linkOnScreen(int index, int& x, int& y) = 0;
    virtual int shownSelection() = 0;
    virtual std::string shownRowText(int row) = 0;
    virtual bool probe(int x, int y, std::uint32_t& rgb) = 0;
    // Where the column's (0, 0) and the middle of a member row are on the screen; the colours (0xRRGGBB,
    // rows top down) of an area of the column as drawn.
    virtual bool originOnScreen(int& x, int& y) = 0;
    virtual bool rowOnScreen(int row, int& x, int& y) = 0;
    virtual bool grab(const RECT& area, std::vector<std::uint32_t>& rgb) = 0;
    // The page button's caption, the send button's tip with its width (the label's), the fonts (as Pango names them)
    // of the input and of the history's last line; texts GBK.
    virtual std::string pageCaption() = 0;
    virtual std::string sendTip(int& width) = 0;
    virtual std::string inputFont() = 0;
    virtual std::string historyFont() = 0;
};

class FrontEnd {
public:
    virtual ~FrontEnd() = default;
    // The main window (the left column 200 pixels wide, at least 800 x 600), shown maximized.
    virtual void showMainWindow(std::string_view gbkTitle) = 0;
    // Maximized and brought to the front again (a second start).
    virtual void present() = 0;
    // The native page view of the course material, below the logo.
    virtual std::unique_ptr<platform::web::View> createMaterialView(platform::web::ViewListener* listener) = 0;
    // The start tip (its page view, the box "不再显示此信息", the button "关闭"); closing it calls back with
    // the box's value.
    virtual std::unique_ptr<platform::web::View> showStartTip(platform::web::ViewListener* listener,
                                                              std::function<void(bool dontShowAgain)> onClose) = 0;
    // The main window's close box was used.
    virtual bool closeRequested() = 0;
    // The main window's menu ("系统(&F)": "音频设置", "退出(&X)"; "帮助(&H)": "关于 (&A)..."): a chosen item
    // calls back with its command number (none: the items do nothing).
    virtual void setCommandHandler(std::function<void(int command)> handler) = 0;
    // The about box over the main window, modal: the program's icon, the text's lines, OK.
    virtual void showAbout(std::string_view gbkCaption, std::string_view gbkText) = 0;
    // Runs GTK's pending work without blocking.
    virtual void iterate() = 0;
    // The classroom column in the right-hand pane (one; owned by the front end, gone with it).
    virtual ColumnSurface* createColumn(ColumnActions& actions) = 0;
    // The column's widgets go (after the column whose acts they report has gone).
    virtual void closeColumn() = 0;
    // GLib's loop as the program's loop: watched descriptors and timers are GLib sources, and a pass
    // sleeps in GLib's poll, waking for the display as for them.
    virtual EventLoop& loop() = 0;

    // For tests under a virtual display: the right-clicks the pages asked a menu for (none is shown),
    // and the start tip's box and button worked as a user would.
    virtual int contextMenuRequests() = 0;
    virtual void tickStartTipBoxAndClose() = 0;
};

// The module's entry: a front end, or null when GTK cannot open the display.
using CreateFrontEndFunction = FrontEnd* (*)();
inline constexpr const char* kFrontEndModule = "libqelclassroomui.so";
inline constexpr const char* kFrontEndEntry = "qelCreateClassroomFrontEnd";

// The module loaded from the program folder (null when missing or it cannot open the display).
std::unique_ptr<FrontEnd> loadFrontEnd();
// What the classroom and Elevun say when a display exists but their windows cannot be had.
inline constexpr const char* kIncompleteInstallation = "程序安装不完整，请重新安装再运行";

}  // namespace classroom
