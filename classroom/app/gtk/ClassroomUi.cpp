// The classroom's front end with a display: a GTK 3 main window whose left column (200 pixels: the logo,
// then the course material) holds a native WebKitGTK view, and the start tip. Views are drawn without
// hardware acceleration, as the platform's page engine is; pages show no context menu.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "ColumnUi.h"
#include "ElevunFrontEnd.h"
#include "FrontEnd.h"
#include "PageEngineSetup.h"
#include "PageView.h"
#include "platform/gbk.h"

namespace {

using platform::web::MouseKind;
using platform::web::Snapshot;
using platform::web::ViewListener;

constexpr int kMaterialWidth = 200;
constexpr int kLogoHeight = 95;

// One count for the views of the whole process, raised by contextMenuAsked and read through
// contextMenuRequests.
int g_contextMenus = 0;

// A native page view in a GTK container; the classroom's web host is its listener.
class NativeView final : public platform::webkit_setup::PageView {
public:
    // The size is only a minimum request; the container may give the view more, and vexpand lets
    // it take spare height. The signal handlers receive this object as a bare pointer, so they
    // must be disconnected before it goes.
    NativeView(GtkWidget* parent, int width, int height, ViewListener* listener) : PageView(listener) {
        GtkWidget* widget = GTK_WIDGET(webView());
        gtk_widget_set_size_request(widget, width, height);
        gtk_widget_set_vexpand(widget, TRUE);
        gtk_container_add(GTK_CONTAINER(parent), widget);
        g_signal_connect(webView(), "decide-policy", G_CALLBACK(&NativeView::decide), this);
        g_signal_connect(webView(), "notify::estimated-load-progress", G_CALLBACK(&NativeView::progress), this);
        g_signal_connect(webView(), "create", G_CALLBACK(&NativeView::newWindow), this);
        gtk_widget_show(widget);
    }
    ~NativeView() override {
        // Disconnecting comes first so that no signal raised while the widget is taken apart
        // reaches a half-destroyed object. The widget then leaves its container, if it still has
        // one, and release comes last because the lines before it still use the view.
        disconnect();
        GtkWidget* widget = GTK_WIDGET(webView());
        if (GtkWidget* parent = gtk_widget_get_parent(widget)) gtk_container_remove(GTK_CONTAINER(parent), widget);
        release();
    }
    void resize(int, int) override {}  // the container places it
    bool snapshot(Snapshot&) override { return false; }  // the view draws itself
    void mouse(MouseKind, int, int, int, int) override {}
    void text(const std::string&) override {}
    void key(int, bool) override {}
    void pump() override {
        // Runs what is pending without sleeping and stops at the first pass that dispatches
        // nothing. The limit of 50 keeps a source that is always ready from holding the caller
        // here.
        for (int i = 0; i < 50 && g_main_context_iteration(nullptr, FALSE); ++i) {
        }
    }

private:
    void contextMenuAsked() override { ++g_contextMenus; }
    static gboolean decide(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self) {
        // Returning FALSE leaves the decision to WebKit's default handling. Responses and
        // new-window decisions take that way at once; new windows are reported by newWindow
        // instead.
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
        auto* view = static_cast<NativeView*>(self);
        bool cancel = false;
        // The listener gets the target, the page it is asked from and false for "not a new
        // window". If it sets cancel, the decision is ignored and TRUE tells WebKit that it has
        // been dealt with.
        view->listener()->onNavigate(requestedAddress(decision), view->address(), false, cancel);
        if (cancel) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    }
    static GtkWidget* newWindow(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
        auto* view = static_cast<NativeView*>(self);
        const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        bool cancel = false;
        // The cancel answer is not read, since returning null already means that no window opens.
        // A request without an address is reported as an empty string.
        view->listener()->onNavigate(uri ? uri : "", view->address(), true, cancel);
        return nullptr;  // no window of its own: the host opens the address elsewhere
    }
    static void progress(WebKitWebView* web, GParamSpec*, gpointer self) {
        const double value = webkit_web_view_get_estimated_load_progress(web);
        // WebKit reports a fraction from 0 to 1; adding 0.5 before the cast rounds to the nearest
        // percent. For example, 0.456 becomes 46.1 and is passed on as 46.
        static_cast<NativeView*>(self)->listener()->onProgress(static_cast<int>(value * 100.0 + 0.5));
    }
};

// The program's loop on GLib's default context: each watch and timer is a source of its own.
class GlibLoop final : public classroom::EventLoop {
public:
    // remove() erases the entry it is given, so begin() moves on until the map is empty. Sources
    // left attached would go on calling functions whose owners may be gone.
    ~GlibLoop() override {
        while (!sources_.empty()) remove(static_cast<int>(sources_.begin()->first));
    }
    int watch(int descriptor, short events, std::function<void()> onReady) override {
        // Hang-up and error are asked for whatever the caller passed, so a closed peer also wakes
        // the callback. The callback is not told which condition occurred and has to find out from
        // the descriptor.
        int condition = G_IO_HUP | G_IO_ERR;
        if (events & POLLIN) condition |= G_IO_IN;
        if (events & POLLPRI) condition |= G_IO_PRI;
        if (events & POLLOUT) condition |= G_IO_OUT;
        // GLib carries one pointer per source, so the function is wrapped in a heap object. The
        // source owns it from here on: GLib calls release when the source is destroyed, and
        // nothing else may delete it.
        auto* callback = new Callback{std::move(onReady)};
        const guint id = g_unix_fd_add_full(G_PRIORITY_DEFAULT, descriptor, static_cast<GIOCondition>(condition),
                                            &GlibLoop::descriptorReady, callback, &GlibLoop::release);
        sources_[id] = true;
        // The handle given to the caller is GLib's own source id, which remove() passes straight
        // back to GLib.
        return static_cast<int>(id);
    }
    int every(int intervalMs, std::function<void()> onTick) override {
        auto* callback = new Callback{std::move(onTick)};
        // The interval is raised to at least 1 ms before the cast. A negative value would
        // otherwise turn into a huge one: -5 as a 32-bit unsigned number is 4294967291 ms, about
        // 50 days.
        const guint id = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(std::max(intervalMs, 1)),
                                            &GlibLoop::timerDue, callback, &GlibLoop::release);
        sources_[id] = true;
        return static_cast<int>(id);
    }
    void remove(int id) override {
        // Only ids still in the map reach GLib, so removing a source twice, or an id that was
        // never handed out, does nothing. Removing a source also frees its callback holder.
        if (sources_.erase(static_cast<guint>(id)) != 0) g_source_remove(static_cast<guint>(id));
    }
    void runOnce(int timeoutMs) override {
        // Zero polls once without sleeping, a positive value sleeps at most that long, and a
        // negative one sleeps with no limit of its own.
        if (timeoutMs == 0) {
            g_main_context_iteration(nullptr, FALSE);
            return;
        }
        // A bound of its own for this pass only; without one the pass sleeps until a source is ready.
        guint bound = 0;
        if (timeoutMs > 0) bound = g_timeout_add(static_cast<guint>(timeoutMs), &GlibLoop::boundReached, &bound);
        g_main_context_iteration(nullptr, TRUE);
        // If another source ended the wait, bound still holds the timer's id and the timer must go
        // now, because it points at a local variable of this call. If the timer itself fired,
        // boundReached has set bound to 0 and there is nothing left to remove.
        if (bound != 0) g_source_remove(bound);
    }

private:
    struct Callback {
        std::function<void()> run;
    };
    static gboolean descriptorReady(gint, GIOCondition, gpointer data) {
        // A copy: the callback may remove its own source, which frees the holder.
        auto run = static_cast<Callback*>(data)->run;
        run();
        // Keeps the source attached for the next event. A callback that wants to stop has to call
        // remove() with its id.
        return G_SOURCE_CONTINUE;
    }
    static gboolean timerDue(gpointer data) {
        auto run = static_cast<Callback*>(data)->run;
        run();
        return G_SOURCE_CONTINUE;
    }
    static gboolean boundReached(gpointer data) {
        *static_cast<guint*>(data) = 0;  // the source ends itself
        return G_SOURCE_REMOVE;
    }
    static void release(gpointer data) { delete static_cast<Callback*>(data); }

    // Used as a set: the keys are the ids of sources still attached, and the value is true for
    // each of them.
    std::map<guint, bool> sources_;
};

// The about box of either program, modal over its window: the program's icon (the logo of the img
// folder, made small), the lines of text, OK.
void aboutBox(GtkWidget* owner, std::string_view gbkCaption, std::string_view gbkText) {
    GtkWidget* box = gtk_dialog_new_with_buttons(platform::gbkToUtf8(gbkCaption).c_str(), GTK_WINDOW(owner), GTK_DIALOG_MODAL,
                                                 "OK", GTK_RESPONSE_OK, nullptr);
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    gtk_container_set_border_width(GTK_CONTAINER(row), 12);
    // A missing or unreadable picture gives null, and the box then appears with its text alone.
    // The image widget takes its own reference, so the one from loading is dropped below.
    if (GdkPixbuf* icon = gdk_pixbuf_new_from_file_at_scale("img/logo.bmp", 48, 48, TRUE, nullptr)) {
        gtk_box_pack_start(GTK_BOX(row), gtk_image_new_from_pixbuf(icon), FALSE, FALSE, 0);
        g_object_unref(icon);
    }
    GtkWidget* text = gtk_label_new(platform::gbkToUtf8(gbkText).c_str());
    gtk_label_set_xalign(GTK_LABEL(text), 0.0);
    gtk_box_pack_start(GTK_BOX(row), text, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(box))), row);
    gtk_widget_show_all(box);
    // This runs a nested main loop until the box is answered. Watches and timers on the default
    // context keep firing meanwhile, so their callbacks can run before this call returns.
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
}

class GtkFrontEnd final : public classroom::FrontEnd {
public:
    // Builds the whole window without showing it: the menu bar on top, below it the material
    // column at its fixed width and right_ taking the rest. At the minimum width of 800 pixels
    // that leaves 600 for right_.
    GtkFrontEnd() {
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GdkGeometry hints{};
        hints.min_width = 800;
        hints.min_height = 600;
        gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
        gtk_window_set_default_size(GTK_WINDOW(window_), 800, 600);
        g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkFrontEnd::closeBox), this);
        GtkWidget* columns = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        material_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_widget_set_size_request(material_, kMaterialWidth, -1);
        // The logo in its 95 pixels at the top (relative to the program folder).
        logo_ = classroom::gtkui::makeLogo(".\\img\\logo.bmp", 1, kMaterialWidth, kLogoHeight);
        gtk_box_pack_start(GTK_BOX(material_), logo_, FALSE, FALSE, 0);
        right_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);  // the classroom column's place
        gtk_box_pack_start(GTK_BOX(columns), material_, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(columns), right_, TRUE, TRUE, 0);
        GtkWidget* rows = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_box_pack_start(GTK_BOX(rows), menuBar(), FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(rows), columns, TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(window_), rows);
    }
    ~GtkFrontEnd() override {
        // The column goes first because its widgets live in right_, inside the window destroyed
        // below. closeTip(false) then moves a tip that is still open to tipsClosed_ without
        // reporting it, so the loop destroys it with the earlier ones. The last iterate lets GTK
        // finish pending work.
        column_.reset();
        closeTip(false);
        for (GtkWidget* tip : tipsClosed_) gtk_widget_destroy(tip);
        gtk_widget_destroy(window_);
        iterate();
    }

    void showMainWindow(std::string_view gbkTitle) override {
        gtk_window_set_title(GTK_WINDOW(window_), platform::gbkToUtf8(gbkTitle).c_str());
        gtk_widget_show_all(window_);
        present();
    }
    void present() override {
        // The window is maximized on each call, so a user's smaller size does not outlast the next
        // present().
        gtk_window_maximize(GTK_WINDOW(window_));
        gtk_window_present(GTK_WINDOW(window_));
    }
    std::unique_ptr<platform::web::View> createMaterialView(ViewListener* listener) override {
        // The caller owns the returned view, while its widget sits in material_. The height of 100
        // is a minimum; the view grows to fill the column below the logo.
        return std::make_unique<NativeView>(material_, kMaterialWidth, 100, listener);
    }
    std::unique_ptr<platform::web::View> showStartTip(ViewListener* listener, std::function<void(bool)> onClose) override {
        // A tip that is still open is closed first, and its own onClose is dropped without being
        // called. This has to come before the next line, because closing clears onTipClose_ and
        // would take the new callback with it.
        closeTip(false);
        onTipClose_ = std::move(onClose);
        tip_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(tip_), platform::gbkToUtf8("提示信息").c_str());
        gtk_window_set_transient_for(GTK_WINDOW(tip_), GTK_WINDOW(window_));
        gtk_window_set_default_size(GTK_WINDOW(tip_), 455, 640);
        g_signal_connect(tip_, "delete-event", G_CALLBACK(&GtkFrontEnd::tipCloseBox), this);
        g_signal_connect(tip_, "key-press-event", G_CALLBACK(&GtkFrontEnd::swallowEscEnter), nullptr);
        GtkWidget* rows = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_widget_set_size_request(page, 455, 560);
        GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
        check_ = gtk_check_button_new_with_label(platform::gbkToUtf8("不再显示此信息").c_str());
        GtkWidget* close = gtk_button_new_with_label(platform::gbkToUtf8("关闭").c_str());
        g_signal_connect(close, "clicked", G_CALLBACK(&GtkFrontEnd::tipButton), this);
        closeButton_ = close;
        gtk_box_pack_start(GTK_BOX(buttons), check_, TRUE, TRUE, 8);
        gtk_box_pack_end(GTK_BOX(buttons), close, FALSE, FALSE, 8);
        gtk_box_pack_start(GTK_BOX(rows), page, TRUE, TRUE, 0);
        gtk_box_pack_start(GTK_BOX(rows), buttons, FALSE, FALSE, 8);
        gtk_container_add(GTK_CONTAINER(tip_), rows);
        // The view belongs to the caller although its widget is inside the tip. This is why
        // closeTip only hides the window and leaves its destruction for later.
        auto view = std::make_unique<NativeView>(page, 455, 560, listener);
        gtk_widget_show_all(tip_);
        return view;
    }
    bool closeRequested() override { return closeRequested_; }
    void setCommandHandler(std::function<void(int)> handler) override { onCommand_ = std::move(handler); }
    void showAbout(std::string_view gbkCaption, std::string_view gbkText) override {
        aboutBox(window_, gbkCaption, gbkText);
    }
    void iterate() override {
        // Does at most 100 pending pieces of work and never sleeps, so a steady stream of events
        // cannot keep the caller here.
        for (int i = 0; i < 100 && g_main_context_iteration(nullptr, FALSE); ++i) {
        }
    }
    classroom::ColumnSurface* createColumn(classroom::ColumnActions& actions) override {
        // The old column is destroyed before the new one is built, since both use right_ as their
        // container. The returned pointer does not pass ownership: it is valid until closeColumn,
        // the next createColumn or the end of this object.
        column_.reset();
        column_ = classroom::gtkui::makeColumn(right_, actions, [](GtkWidget* container, ViewListener* listener) {
            // A request of 1 by 1 leaves the size of the page to the container the column puts it
            // in.
            return std::make_unique<NativeView>(container, 1, 1, listener);
        });
        return column_.get();
    }
    void closeColumn() override { column_.reset(); }
    classroom::EventLoop& loop() override { return loop_; }
    int contextMenuRequests() override { return g_contextMenus; }
    void tickStartTipBoxAndClose() override {
        if (tip_ == nullptr) return;
        // The box is ticked before the click because closeTip reads it. Clicking the real button
        // takes the user's own path through tipButton, so onClose receives true.
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check_), TRUE);
        gtk_button_clicked(GTK_BUTTON(closeButton_));
    }

private:
    // "系统(&F)": "音频设置", "退出(&X)"; "帮助(&H)": "关于 (&A)..."; each item reports its command.
    GtkWidget* menuBar() {
        // In these labels an underscore marks the letter used with Alt. The number is what the
        // command handler receives when the item is chosen.
        struct Item {
            const char* gbkLabel;
            int command;
        };
        struct Menu {
            const char* gbkLabel;
            std::vector<Item> items;
        } menus[] = {{"系统(_F)", {{"音频设置", 32773}, {"退出(_X)", 57665}}}, {"帮助(_H)", {{"关于 (_A)...", 57664}}}};
        GtkWidget* bar = gtk_menu_bar_new();
        for (const Menu& menu : menus) {
            GtkWidget* top = gtk_menu_item_new_with_mnemonic(platform::gbkToUtf8(menu.gbkLabel).c_str());
            GtkWidget* items = gtk_menu_new();
            for (const Item& item : menu.items) {
                GtkWidget* entry = gtk_menu_item_new_with_mnemonic(platform::gbkToUtf8(item.gbkLabel).c_str());
                // The activate signal hands over only the item and this object, so the command
                // number travels on the item itself, packed into a pointer.
                g_object_set_data(G_OBJECT(entry), "qel-command", GINT_TO_POINTER(item.command));
                g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* chosen, gpointer self) {
                                     auto* front = static_cast<GtkFrontEnd*>(self);
                                     // The handler is looked up at the moment of the click. The
                                     // menu is built in the constructor, before setCommandHandler
                                     // can have been called, and until then a choice does nothing.
                                     if (front->onCommand_) front->onCommand_(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(chosen), "qel-command")));
                                 }), this);
                gtk_menu_shell_append(GTK_MENU_SHELL(items), entry);
            }
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), items);
            gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
        }
        return bar;
    }
    static gboolean closeBox(GtkWidget*, GdkEvent*, gpointer self) {
        // The click is only recorded here, and closeRequested() reports it. Returning TRUE stops
        // GTK from destroying window_, which this object still uses and destroys itself.
        static_cast<GtkFrontEnd*>(self)->closeRequested_ = true;
        return TRUE;  // the program ends through its own path
    }
    static gboolean tipCloseBox(GtkWidget*, GdkEvent*, gpointer self) {
        auto* front = static_cast<GtkFrontEnd*>(self);
        // The close box counts as the button and reports the tick in the same way. TRUE is needed
        // because closeTip keeps the window for later, and GTK's default would destroy it at once.
        front->closeTip(true);
        return TRUE;
    }
    static void tipButton(GtkButton*, gpointer self) { static_cast<GtkFrontEnd*>(self)->closeTip(true); }
    static gboolean swallowEscEnter(GtkWidget*, GdkEventKey* event, gpointer) {
        // TRUE ends the handling of the key at the window, so neither the focused button nor the
        // page gets it. The tip therefore cannot be dismissed by a stray Enter or Esc.
        return event->keyval == GDK_KEY_Escape || event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter;
    }
    // Closing the tip reads its box; the page view it holds is the host's and goes with it.
    void closeTip(bool report) {
        if (tip_ == nullptr) return;
        const bool ticked = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(check_));
        GtkWidget* tip = tip_;
        // The tip is marked closed and its callback taken out before the callback runs. A callback
        // that opens another tip, or closes again, then finds no open one, and none is reported
        // twice.
        tip_ = nullptr;
        auto callback = std::move(onTipClose_);
        onTipClose_ = nullptr;
        if (report && callback) callback(ticked);
        gtk_widget_hide(tip);
        tipsClosed_.push_back(tip);  // destroyed once the host has let its view go (at the end)
    }

    GtkWidget* window_ = nullptr;
    GtkWidget* material_ = nullptr;
    GtkWidget* logo_ = nullptr;
    GtkWidget* right_ = nullptr;
    GtkWidget* tip_ = nullptr;
    GtkWidget* check_ = nullptr;
    GtkWidget* closeButton_ = nullptr;
    std::function<void(bool)> onTipClose_;
    std::function<void(int)> onCommand_;
    // Tips that were closed and hidden, waiting for the destructor. A program that shows several
    // tips keeps each of them here until then.
    std::vector<GtkWidget*> tipsClosed_;
    bool closeRequested_ = false;
    GlibLoop loop_;
    std::unique_ptr<classroom::ColumnSurface> column_;
};

}  // namespace

// Exported with C linkage so that it can be looked up by its plain name. The result is null when
// GTK cannot be initialised, and no widget is created in that case. Otherwise the caller owns the
// object.
extern "C" __attribute__((visibility("default"))) classroom::FrontEnd* qelCreateClassroomFrontEnd() {
    // The platform page engine's settings: drawn by the processor, no GPU, no compositing.
    if (!platform::webkit_setup::initialiseGtk()) return nullptr;
    return new GtkFrontEnd();
}

namespace {

// Elevun's windows: the login dialog and the frame.
class GtkElevun final : public elevun::ElevunFrontEnd {
public:
    ~GtkElevun() override {
        // There is no frame if the program ended at the login dialog. The passes after it let GTK
        // finish the destruction before the object is gone.
        if (frame_ != nullptr) gtk_widget_destroy(frame_);
        for (int i = 0; i < 100 && g_main_context_iteration(nullptr, FALSE); ++i) {
        }
    }
    std::optional<std::pair<std::string, std::string>> loginDialog(const std::vector<std::string>& accounts,
                                                                   std::string_view title,
                                                                   const elevun::LoginCheck& check) override {
        GtkWidget* dialog = gtk_dialog_new();
        gtk_window_set_title(GTK_WINDOW(dialog), platform::gbkToUtf8(title).c_str());
        GtkWidget* grid = gtk_grid_new();
        gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
        gtk_grid_set_column_spacing(GTK_GRID(grid), 6);
        gtk_container_set_border_width(GTK_CONTAINER(grid), 10);
        GtkWidget* account = gtk_combo_box_text_new_with_entry();
        // The account names go to GTK unconverted and so must be UTF-8, unlike the title, which is
        // converted from GBK. The first one is preselected.
        for (const std::string& name : accounts) gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(account), name.c_str());
        if (!accounts.empty()) gtk_combo_box_set_active(GTK_COMBO_BOX(account), 0);
        // The text field inside the combo box holds the account whether it was picked or typed, so
        // the limit and the later reading both use it. The limit of 15 counts characters, not
        // bytes.
        GtkWidget* accountEntry = gtk_bin_get_child(GTK_BIN(account));
        gtk_entry_set_max_length(GTK_ENTRY(accountEntry), 15);
        gtk_entry_set_activates_default(GTK_ENTRY(accountEntry), TRUE);
        GtkWidget* password = gtk_entry_new();
        gtk_entry_set_visibility(GTK_ENTRY(password), FALSE);
        gtk_entry_set_activates_default(GTK_ENTRY(password), TRUE);
        gtk_grid_attach(GTK_GRID(grid), gtk_label_new(platform::gbkToUtf8("帐号：").c_str()), 0, 0, 1, 1);
        gtk_grid_attach(GTK_GRID(grid), account, 1, 0, 1, 1);
        gtk_grid_attach(GTK_GRID(grid), gtk_label_new(platform::gbkToUtf8("密码：").c_str()), 0, 1, 1, 1);
        gtk_grid_attach(GTK_GRID(grid), password, 1, 1, 1, 1);
        gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), grid);
        gtk_dialog_add_button(GTK_DIALOG(dialog), platform::gbkToUtf8("登录").c_str(), GTK_RESPONSE_OK);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
        // Esc does nothing: only the button, Enter or the close box end the dialog.
        g_signal_connect(dialog, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* key, gpointer) -> gboolean {
                             // TRUE swallows Esc; for other keys FALSE lets the entry fields
                             // handle them as usual.
                             return key->keyval == GDK_KEY_Escape;
                         }), nullptr);
        gtk_widget_show_all(dialog);
        // With an account chosen already the password is what is left to type.
        if (!accounts.empty()) gtk_widget_grab_focus(password);
        std::optional<std::pair<std::string, std::string>> entered;
        // The login button and Enter give GTK_RESPONSE_OK and lead to a check; the close box gives
        // another response, ends the loop and leaves the result empty. After a refusal the same
        // dialog runs again.
        while (!entered && gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK) {
            std::string gbkAccount, gbkPassword;
            // Text outside GBK cannot be an account or password of the service: refused as empty.
            if (!platform::utf8ToGbkStrict(gtk_entry_get_text(GTK_ENTRY(accountEntry)), gbkAccount)) gbkAccount.clear();
            if (!platform::utf8ToGbkStrict(gtk_entry_get_text(GTK_ENTRY(password)), gbkPassword)) gbkPassword.clear();
            const std::optional<elevun::LoginRefusal> refusal = check(gbkAccount, gbkPassword);
            // No refusal means the check accepted the pair. The strings are moved out only now
            // because the check needed them, and they are returned in GBK as it saw them.
            if (!refusal) {
                entered.emplace(std::move(gbkAccount), std::move(gbkPassword));
                break;
            }
            // Over the dialog, which stays as the user left it.
            GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(dialog), GTK_DIALOG_MODAL,
                                                    refusal->errorIcon ? GTK_MESSAGE_ERROR : GTK_MESSAGE_OTHER,
                                                    GTK_BUTTONS_OK, "%s", platform::gbkToUtf8(refusal->text).c_str());
            gtk_window_set_title(GTK_WINDOW(box), platform::gbkToUtf8(elevun::kRefusalCaption).c_str());
            gtk_dialog_run(GTK_DIALOG(box));
            gtk_widget_destroy(box);
        }
        // The result holds its own strings, so the fields it came from can be destroyed before it
        // is returned.
        gtk_widget_destroy(dialog);
        return entered;
    }
    std::unique_ptr<platform::web::View> showFrame(int x, int y, std::string_view title, ViewListener* listener) override {
        frame_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(frame_), platform::gbkToUtf8(title).c_str());
        gtk_window_set_default_size(GTK_WINDOW(frame_), 256, 510);
        gtk_window_move(GTK_WINDOW(frame_), x, y);
        g_signal_connect(frame_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                             // Only a flag is set, to be read through closeRequested(). TRUE keeps
                             // the frame alive for the destructor, setTitle and the page view
                             // inside it.
                             static_cast<GtkElevun*>(self)->closeRequested_ = true;
                             return TRUE;
                         }), this);
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_container_add(GTK_CONTAINER(frame_), box);
        GtkWidget* bar = gtk_menu_bar_new();
        GtkWidget* help = gtk_menu_item_new_with_mnemonic(platform::gbkToUtf8("帮助(_H)").c_str());
        GtkWidget* items = gtk_menu_new();
        GtkWidget* about = gtk_menu_item_new_with_mnemonic(platform::gbkToUtf8("关于 (_A)...").c_str());
        g_signal_connect(about, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer self) {
                             auto* elevun = static_cast<GtkElevun*>(self);
                             // The same number as the about item of the classroom's menu. Without
                             // a handler the choice does nothing.
                             if (elevun->onCommand_) elevun->onCommand_(57664);
                         }), this);
        gtk_menu_shell_append(GTK_MENU_SHELL(items), about);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(help), items);
        gtk_menu_shell_append(GTK_MENU_SHELL(bar), help);
        gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
        auto view = std::make_unique<NativeView>(box, 256, 510, listener);
        // A sizing border and a minimize box, no maximize box: the page is made for the narrow window.
        gtk_widget_realize(frame_);
        // The GdkWindow exists only once the widget is realized. The functions and decorations are
        // set before the frame is shown, so the window manager has them from its first appearance.
        GdkWindow* window = gtk_widget_get_window(frame_);
        // With GDK_FUNC_ALL set, the other bits name what is taken away, so this means everything
        // except maximize. The decorations below follow the same rule.
        gdk_window_set_functions(window, static_cast<GdkWMFunction>(GDK_FUNC_ALL | GDK_FUNC_MAXIMIZE));
        gdk_window_set_decorations(window, static_cast<GdkWMDecoration>(GDK_DECOR_ALL | GDK_DECOR_MAXIMIZE));
        gtk_widget_show_all(frame_);
        return view;
    }
    void setCommandHandler(std::function<void(int)> handler) override { onCommand_ = std::move(handler); }
    void showAbout(std::string_view gbkCaption, std::string_view gbkText) override { aboutBox(frame_, gbkCaption, gbkText); }
    void setTitle(std::string_view title) override {
        // Before showFrame there is no window to name, and the title is dropped, not kept for
        // later.
        if (frame_ != nullptr) gtk_window_set_title(GTK_WINDOW(frame_), platform::gbkToUtf8(title).c_str());
    }
    bool closeRequested() override { return closeRequested_; }
    classroom::EventLoop& loop() override { return loop_; }

private:
    GtkWidget* frame_ = nullptr;
    std::function<void(int)> onCommand_;
    bool closeRequested_ = false;
    GlibLoop loop_;
};

}  // namespace

// Follows the same contract as the classroom's factory: null when GTK cannot be initialised,
// otherwise an object the caller owns.
extern "C" __attribute__((visibility("default"))) elevun::ElevunFrontEnd* qelCreateElevunFrontEnd() {
    if (!platform::webkit_setup::initialiseGtk()) return nullptr;
    return new GtkElevun();
}
