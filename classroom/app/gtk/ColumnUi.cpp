// The classroom column drawn with GTK 3 and cairo. The history is a GtkTextView: each append gets its
// colour as a tag of its own on the inserted range, a link is such a tag whose click reads its text.
// The member list is a one-column GtkTreeView whose rows show the voice icon and the name shortened
// with "..." on a whole character, measured by Pango. Texts are GBK in the column, UTF-8 here.
#include "ColumnUi.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "InputUndo.h"
#include "SkinBitmap.h"
#include "platform/gbk.h"

namespace classroom::gtkui {
namespace {

// The same 223,241,252 is written again in the CSS of the teacher label and of the member list,
// since those widgets paint their own background over the column's. A new colour has to go into
// all three places, or the widgets show as patches.
constexpr double kBackground[3] = {223 / 255.0, 241 / 255.0, 252 / 255.0};
// Frames and the member column's edge: RGB(166,167,167), the edge drawn with a pen 2 pixels wide.
constexpr double kGrey[3] = {166 / 255.0, 167 / 255.0, 167 / 255.0};
constexpr double kWhite[3] = {1.0, 1.0, 1.0};
// Serves two purposes that have to agree: it cuts the voice strip into frames, and it is the room
// nameCell takes off the name in a row with the icon.
constexpr int kIconWidth = 20;
constexpr int kTipWidth = 100;  // the widest a tip grows before it wraps

// Text for GTK and Pango passes through here, the Chinese literals of this source included: GBK
// bytes handed to a label or buffer directly would be invalid UTF-8. The way back is
// platform::utf8ToGbkStrict.
std::string utf8(const std::string& gbk) { return platform::gbkToUtf8(gbk); }

// The column's fonts as the program makes them at start: 宋体 of weight 500 with a cell of that many
// pixels (12: the input and the slogan; 14: the member list). CSS is UTF-8, these sources GBK.
std::string classroomFont(int pixels) {
    return utf8("font-family: SimSun, \"宋体\"; font-weight: 500; font-size: " + std::to_string(pixels) + "px;");
}

// One frame of a skin strip as a cairo picture, magenta left transparent when asked.
cairo_surface_t* frameSurface(const Picture& strip, int frames, int index, bool magentaTransparent) {
    // The frames lie side by side, so with a frame width of 20, frame 2 begins at column 40 of the
    // strip. The index is not checked against the count; the callers here pass one below it. The
    // surface returned belongs to the caller, who destroys it.
    const int width = frameWidth(strip, frames);
    if (width <= 0 || strip.height <= 0) return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, strip.height);
    unsigned char* data = cairo_image_surface_get_data(surface);
    // The stride is in bytes and may exceed width * 4, so each row's start is computed from the
    // byte pointer before the cast to 32-bit pixels.
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < strip.height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t pixel = strip.at(index * width + x, y);
            // ARGB32 in cairo holds premultiplied colour. With alpha either 0, where the whole
            // word is 0, or 0xFF, no multiplication is needed. The strip's pixel is compared
            // before alpha is added, as kMagenta is matched without it.
            row[x] = magentaTransparent && pixel == kMagenta ? 0 : (0xFF000000u | pixel);
        }
    }
    // The pixels were written behind cairo's back; without this call it may go on using what it
    // had cached for the surface.
    cairo_surface_mark_dirty(surface);
    return surface;
}

// A skin picture of the img folder as cairo pictures, one per frame; nothing drawn when it is missing.
struct Skin {
    // Owned by this object and destroyed in its destructor, which is why copying is deleted below:
    // two copies would destroy the same surfaces twice.
    std::vector<cairo_surface_t*> frames;
    int width = 0, height = 0;  // of one frame
    Skin() = default;
    Skin(const char* name, bool magentaTransparent, int count = 1) {
        // When loadBitmapFile returns nothing, frames stays empty and width and height stay 0.
        // Callers need no test of their own: draw then does nothing, and positions computed from
        // height, as for z1_ in paint, still work.
        if (const std::optional<Picture> picture = loadBitmapFile(name)) {
            for (int i = 0; i < count; ++i) {
                if (cairo_surface_t* frame = frameSurface(*picture, count, i, magentaTransparent)) frames.push_back(frame);
            }
            width = frameWidth(*picture, count);
            height = picture->height;
        }
    }
    Skin(const Skin&) = delete;
    Skin& operator=(const Skin&) = delete;
    ~Skin() {
        for (cairo_surface_t* frame : frames) cairo_surface_destroy(frame);
    }
    // Frame index drawn at (x, y), stretched to the width (0: as it is).
    void draw(cairo_t* cr, int x, int y, int stretchTo = 0, int index = 0) const {
        // Covers both a picture that was not loaded and a frame number beyond the strip. The width
        // test also keeps the division in the scale below from dividing by zero.
        if (index < 0 || index >= static_cast<int>(frames.size()) || width <= 0) return;
        cairo_save(cr);
        // Translate comes before scale, so that x and y stay in widget pixels. A picture 10 wide
        // stretched to 200 is scaled by 20 across; its height is kept.
        cairo_translate(cr, x, y);
        if (stretchTo > 0) cairo_scale(cr, static_cast<double>(stretchTo) / width, 1.0);
        cairo_set_source_surface(cr, frames[static_cast<std::size_t>(index)], 0, 0);
        // The filter belongs to the pattern that cairo_set_source_surface has just made, so it is
        // set after that call. Nearest keeps the skin's pixels hard-edged when stretched, where
        // the default would blend neighbours.
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
        cairo_paint(cr);
        cairo_restore(cr);
    }
};

// A control drawn from a skin strip: the send button (normal, hover, pressed), the microphone button
// (a frame per state) or a volume slider (tracks and thumb).
struct SkinControl {
    // Also the control's identity: controlOf compares this pointer with the widget a signal came
    // from.
    GtkWidget* area = nullptr;
    // Set by the crossing, press and release handlers and read when drawing, so each change is
    // followed by a queued redraw. For a slider the pressed look comes from the model's
    // dragging(), not from pressed here.
    bool hover = false, pressed = false;
};

// Whole-number rectangles cover whole pixels, so the one-pixel lines built from this come out
// sharp without anti-aliasing. Empty or negative sizes draw nothing, which a column too small for
// its parts can produce.
void fillRect(cairo_t* cr, const double colour[3], int x, int y, int width, int height) {
    if (width <= 0 || height <= 0) return;
    cairo_set_source_rgb(cr, colour[0], colour[1], colour[2]);
    cairo_rectangle(cr, x, y, width, height);
    cairo_fill(cr);
}

// A one-pixel frame around the rectangle enlarged by one.
void frameAround(cairo_t* cr, const RECT& r, int right) {
    // right is the exclusive right edge, passed apart because the input's frame reaches further
    // than its rectangle. For left 10, top 20, bottom 70 and right 111, the lines fall on y 19 and
    // y 70 and on x 9 and x 110, just outside a rectangle that ends at 110.
    const int left = r.left - 1, top = r.top - 1, bottom = r.bottom + 1;
    fillRect(cr, kGrey, left, top, right - left, 1);
    fillRect(cr, kGrey, left, bottom - 1, right - left, 1);
    fillRect(cr, kGrey, left, top, 1, bottom - top);
    fillRect(cr, kGrey, right - 1, top, 1, bottom - top);
}

// The provider is added to this widget's own style context and not to its children's, so the
// selector in css has to name the widget's own node, such as label or textview. Application
// priority places it above the theme. The context keeps its own reference, hence the unref. Parse
// errors are not reported.
void applyCss(GtkWidget* widget, const char* css) {
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}

// Maps the GDK keys the column handles to the key codes inputKey expects; the keypad's Enter
// counts as Enter. The result 0 means the key is not the column's, and the handlers then leave it
// to the widget.
int virtualKey(guint keyval) {
    switch (keyval) {
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter: return 0x0D;
        case GDK_KEY_Escape: return 0x1B;
        case GDK_KEY_Tab: return 0x09;
        default: return 0;
    }
}

// The edit menu's commands.
enum EditCommand { kUndo = 4101, kCut = 4102, kCopy = 4103, kPaste = 4104, kDelete = 4105, kSelectAll = 4106 };

// Holds the GTK side of the column and reports what the user does through ColumnActions. Changes
// made by the program and by the user raise the same GTK signals, so settingRows_ and
// settingInput_ are raised around the program's own changes to keep them from being reported as
// the user's. lastInput_ holds the last accepted input and is what a refused edit goes back to.
class GtkColumn final : public ColumnSurface {
public:
    // Builds the widgets, hidden by add, so nothing but the painted background shows until place
    // gives them rectangles. parent has to be a GtkBox, as the column is packed into it. The
    // signal handlers get this as their data, so actions and the object itself have to outlive
    // them; the destructor disconnects them.
    GtkColumn(GtkWidget* parent, ColumnActions& actions,
              std::function<std::unique_ptr<platform::web::View>(GtkWidget*, platform::web::ViewListener*)> makeView)
        : actions_(actions),
          makeView_(std::move(makeView)),
          y1_(".\\img\\y1.bmp", false),
          y2_(".\\img\\y2.bmp", true),
          z1_(".\\img\\z1.bmp", false),
          m1_(".\\img\\m1.bmp", false),
          sendSkin_(".\\img\\fasong.bmp", true, 3),
          historyLabel_(".\\img\\jl_lable.bmp", false),
          viewLabel_(".\\img\\jc_lable.bmp", false),
          micSkin_(".\\img\\mic.bmp", false, 2),
          emptyTrack_(".\\img\\lt.bmp", false),
          fullTrack_(".\\img\\lt2.bmp", false),
          thumb_(".\\img\\lk.bmp", true, 3) {
        fixed_ = gtk_fixed_new();
        gtk_box_pack_start(GTK_BOX(parent), fixed_, TRUE, TRUE, 0);
        g_signal_connect(fixed_, "draw", G_CALLBACK(&GtkColumn::paint), this);
        g_signal_connect(fixed_, "size-allocate", G_CALLBACK(&GtkColumn::allocated), this);

        secondBox_ = add(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));

        sloganLabel_ = gtk_label_new("");
        applyCss(sloganLabel_, ("label { color: rgb(99,101,99); " + classroomFont(12) + " }").c_str());
        slogan_ = add(gtk_event_box_new());
        // Without a window of its own the box lets the m1_ strip that paint draws behind the
        // slogan show through; it still receives the pointer's events.
        gtk_event_box_set_visible_window(GTK_EVENT_BOX(slogan_), FALSE);
        gtk_widget_add_events(slogan_, GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK);
        gtk_container_add(GTK_CONTAINER(slogan_), sloganLabel_);
        gtk_widget_show(sloganLabel_);
        g_signal_connect(slogan_, "button-release-event", G_CALLBACK(&GtkColumn::sloganClick), this);
        g_signal_connect(slogan_, "enter-notify-event", G_CALLBACK(&GtkColumn::sloganHover), this);
        g_signal_connect(slogan_, "leave-notify-event", G_CALLBACK(&GtkColumn::sloganHover), this);

        history_ = gtk_text_view_new();
        gtk_text_view_set_editable(GTK_TEXT_VIEW(history_), FALSE);
        gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(history_), FALSE);
        // The scrolled window has no horizontal bar, so lines have to wrap. Wrapping by character
        // also breaks a long address or a run of Chinese text without spaces.
        gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(history_), GTK_WRAP_CHAR);
        historyScroll_ = add(scrolled(history_));
        g_signal_connect(history_, "button-release-event", G_CALLBACK(&GtkColumn::historyClick), this);
        g_signal_connect(history_, "key-press-event", G_CALLBACK(&GtkColumn::columnKeyPress), this);
        editMenuFor(history_);

        teacherLabel_ = add(gtk_label_new(""));
        applyCss(teacherLabel_, "label { background-color: rgb(223,241,252); }");

        input_ = gtk_text_view_new();
        gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(input_), GTK_WRAP_CHAR);
        // The input in the column's 12-pixel 宋体.
        applyCss(input_, ("textview { " + classroomFont(12) + " }").c_str());
        inputScroll_ = add(scrolled(input_));
        // Connected before markAddresses, and that one with connect_after, so an edit is first
        // judged by the column and then has its addresses marked.
        g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(input_)), "changed", G_CALLBACK(&GtkColumn::inputEdited), this);
        g_signal_connect(input_, "key-press-event", G_CALLBACK(&GtkColumn::inputKeyPress), this);
        editMenuFor(input_);
        // Addresses typed or pasted into the input show as links, as the edit control's own detection
        // shows them: blue and underlined, marked afresh after every change (the column's or the user's).
        GtkTextBuffer* inputBuffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(input_));
        // One tag serves all addresses in the input, unlike the history's links, since nothing
        // here has to tell one address from another. The buffer's tag table owns it.
        addressTag_ = gtk_text_buffer_create_tag(inputBuffer, nullptr, "foreground", "#0000FF", "underline",
                                                 PANGO_UNDERLINE_SINGLE, nullptr);
        addresses_ = g_regex_new("\\b(?:(?:https?|ftp|file|mailto|news|nntp|telnet|gopher|wais|prospero):|www\\.)\\S+",
                                 G_REGEX_CASELESS, static_cast<GRegexMatchFlags>(0), nullptr);
        g_signal_connect_after(inputBuffer, "changed", G_CALLBACK(&GtkColumn::markAddresses), this);

        send_ = add(control(sendControl_, &GtkColumn::drawSend));
        // Its tip, "发送信息", at most 100 pixels wide: a longer text wraps within them, a shorter one keeps
        // its own width. The one label every showing uses.
        sendTip_ = gtk_label_new(utf8("发送信息").c_str());
        // The label has no lasting parent: a tooltip window takes it in for a showing. This
        // reference keeps it alive between showings and is dropped in the destructor.
        g_object_ref_sink(sendTip_);
        gtk_label_set_line_wrap(GTK_LABEL(sendTip_), TRUE);
        gtk_label_set_max_width_chars(GTK_LABEL(sendTip_), 1);  // its width is the request below
        PangoLayout* tipText = gtk_widget_create_pango_layout(sendTip_, gtk_label_get_text(GTK_LABEL(sendTip_)));
        int tipWidth = 0;
        pango_layout_get_pixel_size(tipText, &tipWidth, nullptr);
        g_object_unref(tipText);
        // The text is measured unwrapped: 60 pixels give a request of 60, 130 give 100 and a
        // wrapped tip. sendTip reads this request back as the tip's width.
        gtk_widget_set_size_request(sendTip_, std::min(tipWidth, kTipWidth), -1);
        // Without this flag GTK does not emit query-tooltip for the widget. The handler returns
        // TRUE to have the tip shown.
        gtk_widget_set_has_tooltip(send_, TRUE);
        g_signal_connect(send_, "query-tooltip", G_CALLBACK(+[](GtkWidget*, gint, gint, gboolean, GtkTooltip* tip, gpointer self) -> gboolean {
                             gtk_tooltip_set_custom(tip, static_cast<GtkColumn*>(self)->sendTip_);
                             return TRUE;
                         }), this);
        microphone_ = add(control(micControl_, &GtkColumn::drawMicrophone));
        speakerVolume_ = add(control(speakerControl_, &GtkColumn::drawSpeaker));
        micVolume_ = add(control(micVolumeControl_, &GtkColumn::drawMicVolume));
        timer_ = add(button("Start Timing", +[](GtkButton*, gpointer self) { static_cast<GtkColumn*>(self)->actions_.timerClicked(); }));
        page_ = add(button("Text Synchronization", +[](GtkButton*, gpointer self) { static_cast<GtkColumn*>(self)->actions_.pageSyncClicked(); }));
        timerText_ = add(gtk_label_new("00:00:00"));
        // The window that takes the cursor exists once the widget is realized, so the cursor is
        // set from that signal and after GTK's own handler. A widget realized again gets it again.
        for (GtkWidget* widget : {send_, microphone_, timer_, page_}) {
            g_signal_connect_after(widget, "realize", G_CALLBACK(&GtkColumn::buttonRealized), this);
        }

        // The name stays GBK although GTK expects UTF-8 in text. That works because nameCell reads
        // the column and converts it; binding it to the renderer's text attribute would hand GTK
        // invalid UTF-8.
        store_ = gtk_list_store_new(2, G_TYPE_STRING, G_TYPE_BOOLEAN);  // GBK name (as bytes), voice
        members_ = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store_));
        gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(members_), FALSE);
        applyCss(members_, ("treeview { background-color: rgb(223,241,252); color: rgb(99,101,99); " + classroomFont(14) +
                            " } treeview:selected { background-color: rgb(3,197,237); }")
                               .c_str());
        GtkTreeViewColumn* column = gtk_tree_view_column_new();
        GtkCellRenderer* icon = gtk_cell_renderer_pixbuf_new();
        GtkCellRenderer* name = gtk_cell_renderer_text_new();
        gtk_tree_view_column_pack_start(column, icon, FALSE);
        gtk_tree_view_column_pack_start(column, name, TRUE);
        // Both cells are filled by functions at measuring and drawing time rather than from bound
        // columns, because the picture depends on the voice flag and the name on the list's
        // present width.
        gtk_tree_view_column_set_cell_data_func(column, icon, &GtkColumn::iconCell, this, nullptr);
        gtk_tree_view_column_set_cell_data_func(column, name, &GtkColumn::nameCell, this, nullptr);
        gtk_tree_view_append_column(GTK_TREE_VIEW(members_), column);
        membersScroll_ = add(scrolled(members_));
        g_signal_connect(members_, "key-press-event", G_CALLBACK(&GtkColumn::columnKeyPress), this);
        // The selection signal covers mouse and keyboard alike. setRows and memberPress raise
        // settingRows_ while they change the selection, and rowChosen then stays silent.
        g_signal_connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(members_)), "changed", G_CALLBACK(&GtkColumn::rowChosen), this);
        g_signal_connect(members_, "button-press-event", G_CALLBACK(&GtkColumn::memberPress), this);

        // The voice icon: img/voice.bmp's first 20-pixel image, magenta transparent; a green mark without it.
        if (const std::optional<Picture> strip = loadBitmapFile(".\\img\\voice.bmp"); strip && strip->width >= kIconWidth) {
            // The test above makes the count at least 1. A strip 60 pixels wide counts as three
            // frames of 20, and frame 0 is taken.
            voiceIcon_ = frameSurface(*strip, strip->width / kIconWidth, 0, true);
        }
        gtk_widget_show(fixed_);
    }
    // The column holds no reference to its widgets, so it has to be destroyed while they still
    // live, before the parent's window goes. Handlers are disconnected first: destroying the
    // widgets emits signals, such as a changed selection, that would otherwise call into a
    // half-destroyed object.
    ~GtkColumn() override {
        for (GObject* object : {G_OBJECT(fixed_), G_OBJECT(slogan_), G_OBJECT(history_), G_OBJECT(input_),
                                G_OBJECT(send_), G_OBJECT(microphone_), G_OBJECT(speakerVolume_), G_OBJECT(micVolume_),
                                G_OBJECT(gtk_text_view_get_buffer(GTK_TEXT_VIEW(input_))), G_OBJECT(members_),
                                G_OBJECT(gtk_tree_view_get_selection(GTK_TREE_VIEW(members_)))}) {
            g_signal_handlers_disconnect_by_data(object, this);
        }
        // An idle call still waiting would run later with a pointer to the deleted column, so both
        // are removed by their ids. The ids are 0 when nothing waits.
        if (resizeIdle_ != 0) g_source_remove(resizeIdle_);
        if (restoreIdle_ != 0) g_source_remove(restoreIdle_);
        // The menus are not children of fixed_ and are destroyed by themselves, before the view
        // that the edit menu's entries point to.
        if (menu_ != nullptr) gtk_widget_destroy(menu_);
        if (editMenu_ != nullptr) gtk_widget_destroy(editMenu_);
        for (GtkWidget* widget : {timer_, page_}) g_signal_handlers_disconnect_by_data(widget, this);
        if (voiceIcon_ != nullptr) cairo_surface_destroy(voiceIcon_);
        // Drops the reference gtk_list_store_new gave; the tree view holds its own until it is
        // destroyed with fixed_.
        g_object_unref(store_);
        gtk_widget_destroy(fixed_);
        if (buttonCursor_ != nullptr) g_object_unref(buttonCursor_);
        g_object_unref(sendTip_);
        if (addresses_ != nullptr) g_regex_unref(addresses_);
    }

    // Keeps the layout and metrics because paint draws the frames from them and setTools and
    // setVolumes place again from them. Moving the children alone would leave the old frames on
    // screen, hence the redraw of the whole column at the end.
    void place(const ColumnLayout& layout, const ColumnMetrics& metrics) override {
        layout_ = layout;
        metrics_ = metrics;
        put(secondBox_, layout.secondView);
        put(slogan_, layout.slogan);
        put(historyScroll_, layout.history);
        put(teacherLabel_, layout.teacherLabel);
        put(inputScroll_, layout.input);
        put(send_, layout.sendButton);
        put(microphone_, layout.micButton);
        // A slider shows only once it has a model, whatever its rectangle; setVolumes calls place
        // again when the models change.
        put(speakerVolume_, layout.speakerVolume, speaker_ != nullptr);
        put(micVolume_, layout.micVolume, micSlider_ != nullptr);
        put(membersScroll_, layout.memberList);
        put(timer_, layout.timerButton, toolsShown_);
        put(page_, layout.pageButton, toolsShown_);
        put(timerText_, layout.timerText, toolsShown_);
        gtk_widget_queue_draw(fixed_);
    }
    // Appends one run in one colour and scrolls to it. Line breaks are the caller's, as none is
    // added here.
    void appendHistory(const std::string& gbkText, std::uint32_t colourBgr, bool link) override {
        GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(history_));
        // Red is in the low byte, the reverse of the RGB that probe and grab return. 0x0000FF is
        // pure red; 0xFF8000 gives red 0, green 0x80 and blue 0xFF.
        GdkRGBA colour{(colourBgr & 0xFF) / 255.0, ((colourBgr >> 8) & 0xFF) / 255.0, ((colourBgr >> 16) & 0xFF) / 255.0, 1.0};
        // A tag of its own for this run: the format lands on exactly the characters inserted.
        // The chat formats: 宋体 of 190 twips (9.5 points) in the format's colour.
        GtkTextTag* tag = gtk_text_buffer_create_tag(buffer, nullptr, "foreground-rgba", &colour, "family",
                                                     utf8("SimSun,宋体").c_str(), "size-points", 9.5, nullptr);
        if (link) {
            g_object_set(tag, "underline", PANGO_UNDERLINE_SINGLE, nullptr);
            // This mark, not the underline, is what historyClick recognises a link by. The order
            // of links_ is the index linkOnScreen takes.
            g_object_set_data(G_OBJECT(tag), "qel-link", GINT_TO_POINTER(1));
            links_.push_back(tag);
        }
        GtkTextIter end;
        gtk_text_buffer_get_end_iter(buffer, &end);
        const std::string text = utf8(gbkText);  // names and chat are text, never markup
        // The length is in bytes of the UTF-8 text, not in characters. The closing nullptr ends
        // the list of tags.
        gtk_text_buffer_insert_with_tags(buffer, &end, text.c_str(), static_cast<gint>(text.size()), tag, nullptr);
        gtk_text_buffer_get_end_iter(buffer, &end);
        gtk_text_view_scroll_to_iter(GTK_TEXT_VIEW(history_), &end, 0.0, FALSE, 0.0, 1.0);
    }
    // Replaces the whole list. Clearing the store also drops the view's selection, so the caller
    // passes the row to select, or a negative number for none.
    void setRows(const std::vector<MemberRow>& rows, int selected, bool teacherMenu) override {
        // Clearing and selecting both emit "changed". Without the flag rowChosen would report
        // clicks the user did not make, and the column would be called back in the middle of its
        // own update.
        settingRows_ = true;
        gtk_list_store_clear(store_);
        // Sized before the rows are added, because nameCell writes into it by row number. Entries
        // stay empty until their row is drawn or measured.
        shownNames_.assign(rows.size(), std::string());
        for (const MemberRow& row : rows) {
            GtkTreeIter iter;
            gtk_list_store_append(store_, &iter);
            gtk_list_store_set(store_, &iter, 0, row.gbkName.c_str(), 1, row.voice ? TRUE : FALSE, -1);
        }
        showSelection(selected);
        settingRows_ = false;
        teacherMenu_ = teacherMenu;
    }
    void setTeacherLabel(const std::string& gbkText) override {
        gtk_label_set_text(GTK_LABEL(teacherLabel_), utf8(gbkText).c_str());
    }
    // The column's own change: inputChanged is not called, the text becomes the one a refused edit
    // returns to, and the undo steps are dropped since they belong to the text replaced.
    // markAddresses still runs, as it does not look at the flag.
    void setInput(const std::string& gbkText) override {
        settingInput_ = true;
        gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(input_)), utf8(gbkText).c_str(), -1);
        settingInput_ = false;
        lastInput_ = utf8(gbkText);
        undo_.reset();
    }
    void setTools(bool shown, const std::string& timerText, const std::string& timerCaption) override {
        toolsShown_ = shown;
        gtk_label_set_text(GTK_LABEL(timerText_), utf8(timerText).c_str());
        gtk_button_set_label(GTK_BUTTON(timer_), utf8(timerCaption).c_str());
        // Shown at their places in the tool row (the layout came before the tools were shown).
        put(timer_, layout_.timerButton, shown);
        put(page_, layout_.pageButton, shown);
        put(timerText_, layout_.timerText, shown);
    }
    // Stored rather than drawn here; drawMicrophone shows frame 1 for state 1 and frame 0 for any
    // other value.
    void setMicrophone(int state) override {
        microphoneState_ = state;
        gtk_widget_queue_draw(microphone_);
    }
    // The models are borrowed: drawing and pointer handlers use the pointers until the next call,
    // so they have to live that long. A null model hides its slider. Before the first place the
    // stored layout is empty, and the repeated placing just keeps the widgets hidden.
    void setVolumes(SliderModel* speaker, SliderModel* microphone) override {
        speaker_ = speaker;
        micSlider_ = microphone;
        place(layout_, metrics_);
    }
    void volumesChanged() override {
        gtk_widget_queue_draw(speakerVolume_);
        gtk_widget_queue_draw(micVolume_);
    }
    void setSlogan(const std::string& gbkText) override {
        gtk_label_set_text(GTK_LABEL(sloganLabel_), utf8(gbkText).c_str());
    }
    // The view is built inside secondBox_, which place moves and sizes, so it follows the layout
    // without being placed itself.
    std::unique_ptr<platform::web::View> createSecondView(platform::web::ViewListener* listener) override {
        return makeView_(secondBox_, listener);
    }

    // Gives the screen point of a link, numbered from 0 in order of appending. x and y are left as
    // they were when the result is false. The point may lie outside the visible part if the
    // history is scrolled away from the link.
    bool linkOnScreen(int index, int& x, int& y) override {
        if (index < 0 || index >= static_cast<int>(links_.size())) return false;
        GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(history_));
        GtkTextIter iter;
        gtk_text_buffer_get_start_iter(buffer, &iter);
        // The search for a toggle looks beyond the iterator's own position, so a link that begins
        // at the very first character has to be tested for separately.
        if (!gtk_text_iter_starts_tag(&iter, links_[static_cast<std::size_t>(index)]) &&
            !gtk_text_iter_forward_to_tag_toggle(&iter, links_[static_cast<std::size_t>(index)])) {
            return false;
        }
        GdkRectangle place;
        gtk_text_view_get_iter_location(GTK_TEXT_VIEW(history_), &iter, &place);
        int windowX = 0, windowY = 0;
        // The location is in buffer coordinates, which do not change with scrolling; this takes
        // off the scrolled distance before the window's screen origin is added.
        gtk_text_view_buffer_to_window_coords(GTK_TEXT_VIEW(history_), GTK_TEXT_WINDOW_TEXT, place.x, place.y, &windowX, &windowY);
        GdkWindow* text = gtk_text_view_get_window(GTK_TEXT_VIEW(history_), GTK_TEXT_WINDOW_TEXT);
        if (text == nullptr) return false;
        int originX = 0, originY = 0;
        gdk_window_get_origin(text, &originX, &originY);
        x = originX + windowX + 3;  // inside the link's first character
        y = originY + windowY + place.height / 2;
        return true;
    }
    // Reads the selection from the tree view itself rather than a stored number, so it tells what
    // is really shown. -1 means no row is selected.
    int shownSelection() override {
        GtkTreeModel* model = nullptr;
        GtkTreeIter iter;
        if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(members_)), &model, &iter)) return -1;
        GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
        const int row = gtk_tree_path_get_indices(path)[0];
        gtk_tree_path_free(path);
        return row;
    }
    // The GBK text nameCell last put into the row, shortened if it was. A row not drawn yet, or a
    // number out of range, gives an empty string.
    std::string shownRowText(int row) override {
        return row >= 0 && row < static_cast<int>(shownNames_.size()) ? shownNames_[static_cast<std::size_t>(row)] : std::string();
    }
    // fixed_ has no window of its own and gtk_widget_get_window returns the one it is drawn in, so
    // the allocation's offset is added to the column's coordinates. It fails before the column is
    // realized.
    bool probe(int x, int y, std::uint32_t& rgb) override {
        GdkWindow* window = gtk_widget_get_window(fixed_);
        if (window == nullptr) return false;
        GtkAllocation area;
        gtk_widget_get_allocation(fixed_, &area);
        GdkPixbuf* pixel = gdk_pixbuf_get_from_window(window, area.x + x, area.y + y, 1, 1);
        if (pixel == nullptr) return false;
        const guchar* p = gdk_pixbuf_get_pixels(pixel);
        // Packed as 0xRRGGBB. The column's background, 223,241,252, reads as 0xDFF1FC.
        rgb = static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2];
        g_object_unref(pixel);
        return true;
    }
    // The column's top left corner on the screen: the containing window's origin plus the column's
    // offset within it, for the same reason as in probe.
    bool originOnScreen(int& x, int& y) override {
        GdkWindow* window = gtk_widget_get_window(fixed_);
        if (window == nullptr) return false;
        GtkAllocation area;
        gtk_widget_get_allocation(fixed_, &area);
        int originX = 0, originY = 0;
        gdk_window_get_origin(window, &originX, &originY);
        x = originX + area.x;
        y = originY + area.y;
        return true;
    }
    // The middle of a member row on the screen. The cell's area is in coordinates of the bin
    // window, which moves with scrolling, so that window's origin already accounts for the
    // scrolled distance.
    bool rowOnScreen(int row, int& x, int& y) override {
        GdkWindow* bin = gtk_tree_view_get_bin_window(GTK_TREE_VIEW(members_));
        if (bin == nullptr || row < 0) return false;
        GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
        GdkRectangle cell;
        gtk_tree_view_get_cell_area(GTK_TREE_VIEW(members_), path, nullptr, &cell);
        gtk_tree_path_free(path);
        // GTK answers a height of 0 for a row that is not displayed.
        if (cell.height <= 0) return false;
        int originX = 0, originY = 0;
        gdk_window_get_origin(bin, &originX, &originY);
        // With no column named, the cell area carries no x or width, so the middle is taken from
        // the widget's width.
        x = originX + gtk_widget_get_allocated_width(members_) / 2;
        y = originY + cell.y + cell.height / 2;
        return true;
    }
    // Reads a rectangle of the column as drawn, row by row from the top left, into 0xRRGGBB
    // values. rgb is emptied once the pixels are obtained and is left alone when the call fails.
    bool grab(const RECT& r, std::vector<std::uint32_t>& rgb) override {
        GdkWindow* window = gtk_widget_get_window(fixed_);
        if (window == nullptr || r.right <= r.left || r.bottom <= r.top) return false;
        GtkAllocation area;
        gtk_widget_get_allocation(fixed_, &area);
        GdkPixbuf* pixels = gdk_pixbuf_get_from_window(window, area.x + r.left, area.y + r.top, r.right - r.left, r.bottom - r.top);
        if (pixels == nullptr) return false;
        // The sizes come from the picture received, not from r, so the loops stay inside its
        // buffer whatever was delivered. A pixel may take 3 or 4 bytes and a row may be padded,
        // hence the channels and the stride.
        const int width = gdk_pixbuf_get_width(pixels), height = gdk_pixbuf_get_height(pixels);
        const int stride = gdk_pixbuf_get_rowstride(pixels), channels = gdk_pixbuf_get_n_channels(pixels);
        const guchar* data = gdk_pixbuf_get_pixels(pixels);
        rgb.clear();
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const guchar* p = data + static_cast<std::ptrdiff_t>(y) * stride + x * channels;
                rgb.push_back(static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2]);
            }
        }
        g_object_unref(pixels);
        return true;
    }
    // Asks the style context for the font in effect, so it shows what the CSS and the theme
    // resolved to, not what classroomFont asked for.
    std::string inputFont() override {
        PangoFontDescription* font = nullptr;
        GtkStyleContext* style = gtk_widget_get_style_context(input_);
        gtk_style_context_get(style, gtk_style_context_get_state(style), GTK_STYLE_PROPERTY_FONT, &font, nullptr);
        return fontText(font);
    }
    // The font of the last character appended, taken from its tag, because the runs carry their
    // font there and not in the view's style. An empty history gives an empty string.
    std::string historyFont() override {
        GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(history_));
        GtkTextIter last;
        gtk_text_buffer_get_end_iter(buffer, &last);
        if (!gtk_text_iter_backward_char(&last)) return {};
        GSList* tags = gtk_text_iter_get_tags(&last);
        PangoFontDescription* font = nullptr;
        if (tags != nullptr) g_object_get(tags->data, "font-desc", &font, nullptr);
        // Frees the list but not the tags, which belong to the buffer; the font read from the tag
        // is a copy that fontText frees.
        g_slist_free(tags);
        return fontText(font);
    }
    std::string pageCaption() override {
        std::string gbk;
        platform::utf8ToGbkStrict(gtk_button_get_label(GTK_BUTTON(page_)), gbk);
        return gbk;
    }
    // width is the requested width set in the constructor, at most kTipWidth, not a measurement of
    // the tip on screen.
    std::string sendTip(int& width) override {
        gtk_widget_get_size_request(sendTip_, &width, nullptr);
        std::string gbk;
        platform::utf8ToGbkStrict(gtk_label_get_text(GTK_LABEL(sendTip_)), gbk);
        return gbk;
    }

private:
    // A font as Pango writes it, in GBK (the description is freed).
    static std::string fontText(PangoFontDescription* font) {
        if (font == nullptr) return {};
        gchar* text = pango_font_description_to_string(font);
        std::string gbk;
        platform::utf8ToGbkStrict(text, gbk);
        g_free(text);
        pango_font_description_free(font);
        return gbk;
    }
    // A child of the column; whether it shows is the layout's (put), never the window's show-all.
    GtkWidget* add(GtkWidget* widget) {
        // The position 0,0 is provisional; put moves the child when the layout is known.
        gtk_fixed_put(GTK_FIXED(fixed_), widget, 0, 0);
        // The order matters. show_all has to come first so that inner widgets, such as the view in
        // a scrolled window, become visible. With no-show-all set it would be ignored, and later
        // put shows the outer widget alone.
        gtk_widget_show_all(widget);
        gtk_widget_set_no_show_all(widget, TRUE);
        gtk_widget_hide(widget);
        return widget;
    }
    static GtkWidget* scrolled(GtkWidget* child) {
        GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
        // Without a horizontal bar the content has to fit the width, which the views do by
        // wrapping and nameCell by shortening.
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
        gtk_container_add(GTK_CONTAINER(scroll), child);
        return scroll;
    }
    GtkWidget* button(const char* gbkLabel, void (*clicked)(GtkButton*, gpointer)) {
        GtkWidget* widget = gtk_button_new_with_label(utf8(gbkLabel).c_str());
        // A caption wider than its place is cut rather than widening the column.
        if (GtkWidget* text = gtk_bin_get_child(GTK_BIN(widget)); GTK_IS_LABEL(text)) {
            gtk_label_set_ellipsize(GTK_LABEL(text), PANGO_ELLIPSIZE_END);
        }
        // The tool row gives a button 25 pixels; the theme's taller minimum would make the container ask
        // for more than the window has, and a window without a manager grows without end.
        applyCss(widget, "button { min-height: 0; padding-top: 1px; padding-bottom: 1px; }");
        g_signal_connect(widget, "clicked", G_CALLBACK(clicked), this);
        // Enter sends here too, rather than pressing the button; Tab goes back to the input.
        g_signal_connect(widget, "key-press-event", G_CALLBACK(&GtkColumn::columnKeyPress), this);
        return widget;
    }
    // A drawing area for a skinned control, with its pointer events.
    GtkWidget* control(SkinControl& skin, gboolean (*draw)(GtkWidget*, cairo_t*, gpointer)) {
        // A drawing area does not ask for pointer events by itself; without the mask below none of
        // the handlers would be called.
        skin.area = gtk_drawing_area_new();
        gtk_widget_add_events(skin.area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                             GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK);
        g_signal_connect(skin.area, "draw", G_CALLBACK(draw), this);
        g_signal_connect(skin.area, "button-press-event", G_CALLBACK(&GtkColumn::controlPress), this);
        g_signal_connect(skin.area, "button-release-event", G_CALLBACK(&GtkColumn::controlRelease), this);
        g_signal_connect(skin.area, "motion-notify-event", G_CALLBACK(&GtkColumn::controlMotion), this);
        g_signal_connect(skin.area, "enter-notify-event", G_CALLBACK(&GtkColumn::controlCrossing), this);
        g_signal_connect(skin.area, "leave-notify-event", G_CALLBACK(&GtkColumn::controlCrossing), this);
        return skin.area;
    }
    // Finds the state of a skinned control by its widget, so that the four controls share one set
    // of pointer handlers. Null for another widget.
    SkinControl* controlOf(GtkWidget* widget) {
        for (SkinControl* c : {&sendControl_, &micControl_, &speakerControl_, &micVolumeControl_}) {
            if (c->area == widget) return c;
        }
        return nullptr;
    }
    // Null both for a control that is no slider and for a slider without a model; the handlers
    // treat the two alike and do nothing with it.
    SliderModel* sliderOf(GtkWidget* widget) {
        if (widget == speakerVolume_) return speaker_;
        if (widget == micVolume_) return micSlider_;
        return nullptr;
    }
    static gboolean drawSend(GtkWidget*, cairo_t* cr, gpointer self) {
        auto* c = static_cast<GtkColumn*>(self);
        // Pressed wins over hover, so a button held down keeps its pressed look while the pointer
        // is dragged off it.
        c->sendSkin_.draw(cr, 0, 0, 0, c->sendControl_.pressed ? 2 : c->sendControl_.hover ? 1 : 0);
        return TRUE;
    }
    static gboolean drawMicrophone(GtkWidget*, cairo_t* cr, gpointer self) {
        auto* c = static_cast<GtkColumn*>(self);
        c->micSkin_.draw(cr, 0, 0, 0, c->microphoneState_ == 1 ? 1 : 0);
        return TRUE;
    }
    // Filled track up to the thumb, empty track from there, the thumb: pressed, hovered or plain.
    void drawSlider(cairo_t* cr, const SliderModel* model, const SkinControl& skin) {
        if (model == nullptr) return;
        // The position is in pixels from the left of the control. Both tracks are drawn from 0 and
        // only clipped differently, so their pictures line up at the join: at 30, pixels 0 to 29
        // come from the full track and those from 30 on from the empty one.
        const int position = model->position();
        cairo_save(cr);
        cairo_rectangle(cr, 0, 0, position, fullTrack_.height);
        cairo_clip(cr);
        fullTrack_.draw(cr, 0, 0);
        cairo_restore(cr);
        // The first clip has been undone by the restore above. Clips intersect, so without that
        // the empty track would be limited to the full track's part and vanish.
        cairo_save(cr);
        cairo_rectangle(cr, position, 0, emptyTrack_.width, emptyTrack_.height);
        cairo_clip(cr);
        emptyTrack_.draw(cr, 0, 0);
        cairo_restore(cr);
        // The thumb's left edge, not its middle, stands at the position. While dragging it keeps
        // frame 2 even when the pointer leaves the control.
        thumb_.draw(cr, position, 0, 0, model->dragging() ? 2 : skin.hover ? 1 : 0);
    }
    static gboolean drawSpeaker(GtkWidget*, cairo_t* cr, gpointer self) {
        auto* c = static_cast<GtkColumn*>(self);
        c->drawSlider(cr, c->speaker_, c->speakerControl_);
        return TRUE;
    }
    static gboolean drawMicVolume(GtkWidget*, cairo_t* cr, gpointer self) {
        auto* c = static_cast<GtkColumn*>(self);
        c->drawSlider(cr, c->micSlider_, c->micVolumeControl_);
        return TRUE;
    }
    static gboolean controlPress(GtkWidget* widget, GdkEventButton* event, gpointer self) {
        auto* c = static_cast<GtkColumn*>(self);
        // A double click sends an extra event besides its two ordinary presses; the type test
        // drops that one, so a press is not counted twice.
        if (event->button != 1 || event->type != GDK_BUTTON_PRESS) return TRUE;
        if (SliderModel* slider = c->sliderOf(widget)) slider->mouseDown(static_cast<int>(event->x));
        if (SkinControl* skin = c->controlOf(widget)) skin->pressed = true;
        gtk_widget_queue_draw(widget);
        return TRUE;
    }
    static gboolean controlRelease(GtkWidget* widget, GdkEventButton* event, gpointer self) {
        auto* c = static_cast<GtkColumn*>(self);
        if (event->button != 1) return TRUE;
        SkinControl* skin = c->controlOf(widget);
        // The state is remembered and then cleared before the action is called, so a redraw during
        // the action already shows the button up. A release without a press on this control does
        // nothing.
        const bool wasPressed = skin != nullptr && skin->pressed;
        if (skin != nullptr) skin->pressed = false;
        if (SliderModel* slider = c->sliderOf(widget)) slider->mouseUp();
        gtk_widget_queue_draw(widget);
        // A button acts when released over itself.
        const bool inside = event->x >= 0 && event->y >= 0 && event->x < gtk_widget_get_allocated_width(widget) &&
                            event->y < gtk_widget_get_allocated_height(widget);
        if (wasPressed && inside) {
            if (widget == c->send_) c->actions_.sendClicked();
            if (widget == c->microphone_) c->actions_.microphoneClicked();
        }
        return TRUE;
    }
    // Moves the thumb while the model says it is being dragged. GTK goes on delivering motion to
    // the pressed widget outside its bounds, so x may be negative or beyond the width; it is
    // passed on unchanged.
    static gboolean controlMotion(GtkWidget* widget, GdkEventMotion* event, gpointer self) {
        auto* c = static_cast<GtkColumn*>(self);
        if (SliderModel* slider = c->sliderOf(widget); slider != nullptr && slider->dragging()) {
            slider->mouseMove(static_cast<int>(event->x));
            gtk_widget_queue_draw(widget);
        }
        return TRUE;
    }
    // Keeps the hover state that picks the skin frame. FALSE lets other handlers see the crossing.
    static gboolean controlCrossing(GtkWidget* widget, GdkEventCrossing* event, gpointer self) {
        if (SkinControl* skin = static_cast<GtkColumn*>(self)->controlOf(widget)) {
            skin->hover = event->type == GDK_ENTER_NOTIFY;
            gtk_widget_queue_draw(widget);
        }
        return FALSE;
    }

    // A child at its rectangle; hidden when it has no area (or is not to be shown).
    void put(GtkWidget* widget, const RECT& r, bool shown = true) {
        // Right and bottom are exclusive: left 10 and right 110 give a width of 100. A default
        // layout of zeros therefore hides the widget.
        const int width = r.right - r.left, height = r.bottom - r.top;
        if (!shown || width <= 0 || height <= 0) {
            gtk_widget_hide(widget);
            return;
        }
        // GtkFixed gives a child the size it asks for, so the rectangle's size is set as a
        // request. It is a minimum: a widget whose own minimum is larger would still exceed its
        // rectangle.
        gtk_fixed_move(GTK_FIXED(fixed_), widget, r.left, r.top);
        gtk_widget_set_size_request(widget, width, height);
        gtk_widget_show(widget);
    }
    // Shows the column's choice and scrolls it into view. Callers raise settingRows_ around it, or
    // rowChosen would report the choice back as a click.
    void showSelection(int row) {
        GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(members_));
        if (row < 0) {
            gtk_tree_selection_unselect_all(selection);
            return;
        }
        GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
        gtk_tree_selection_select_path(selection, path);
        gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(members_), path, nullptr, FALSE, 0, 0);
        gtk_tree_path_free(path);
    }

    static gboolean paint(GtkWidget* widget, cairo_t* cr, gpointer self) {
        auto* column = static_cast<GtkColumn*>(self);
        const ColumnMetrics& m = column->metrics_;
        const ColumnLayout& l = column->layout_;
        // The handler runs before the container draws its children, so everything here lies
        // beneath the widgets. W and H are the real size, while the rectangles come from the last
        // layout; after a resize the two may differ until the column places again.
        const int W = gtk_widget_get_allocated_width(widget), H = gtk_widget_get_allocated_height(widget);
        const int R = m.y1Width, T = m.toolRow;
        // Covers the whole area first, since the skin pictures cover only parts of it and may not
        // have loaded.
        fillRect(cr, kBackground, 0, 0, W, H);
        column->y1_.draw(cr, W - R, 1);
        // The pictures hang on the right and bottom edges. With W 300 and R 120 the first starts
        // at x 180; the lower ones sit T pixels above the bottom, leaving the tool row free.
        column->y2_.draw(cr, W - m.y2Width, H - m.y2Height - T);
        column->z1_.draw(cr, 0, H - column->z1_.height - T, W - m.y2Width);
        frameAround(cr, l.secondView, l.secondView.right + 1);
        frameAround(cr, l.history, l.history.right + 1);
        // The side labels at x 2, level with the top of the web view's and the history's frames.
        column->viewLabel_.draw(cr, 2, l.secondView.top - 1);
        column->historyLabel_.draw(cr, 2, l.history.top - 1);
        column->m1_.draw(cr, 0, l.slogan.top, W - m.y2Width);
        // The input's area, white and framed, up to 15 pixels short of the member column.
        const int inputRight = W - R - 15;
        fillRect(cr, kWhite, l.input.left - 1, l.input.top - 1, inputRight - l.input.left + 1,
                 l.input.bottom - l.input.top + 2);
        frameAround(cr, l.input, inputRight);
        fillRect(cr, kGrey, W - R - 2, 1, 2, H - T - 2);  // the member column's edge at x W - R - 1, y 1 to H - T - 1
        return FALSE;  // the children draw on top
    }
    static void allocated(GtkWidget*, GdkRectangle* area, gpointer self) {
        auto* column = static_cast<GtkColumn*>(self);
        // GTK allocates again for many reasons without a new size, and placing children causes
        // more allocations. Passing on real changes alone keeps that from going round for ever.
        // The sizes start at -1, so the first allocation counts as a change.
        if (area->width == column->width_ && area->height == column->height_) return;
        column->width_ = area->width;
        column->height_ = area->height;
        // Placed after this allocation: moving children inside it would allocate again.
        if (column->resizeIdle_ == 0) {
            column->resizeIdle_ = g_idle_add(
                +[](gpointer data) -> gboolean {
                    auto* c = static_cast<GtkColumn*>(data);
                    // Cleared before the callback, so a resize that the callback itself brings
                    // about can queue another call. Several resizes before the idle runs become
                    // one call with the latest size.
                    c->resizeIdle_ = 0;
                    c->actions_.columnResized(c->width_, c->height_);
                    return G_SOURCE_REMOVE;
                },
                column);
        }
    }
    // The slogan as a link: blue and underlined while the pointer is over it.
    static gboolean sloganHover(GtkWidget*, GdkEventCrossing* event, gpointer self) {
        auto* column = static_cast<GtkColumn*>(self);
        // The pointer moved between the box and something inside it and is still over the slogan;
        // reacting would make the link flicker.
        if (event->detail == GDK_NOTIFY_INFERIOR) return FALSE;
        // The list replaces the label's attributes as a whole, so on leaving the empty list is
        // what takes colour and underline away. The list owns the attributes inserted, and the
        // label keeps its own reference.
        PangoAttrList* attributes = pango_attr_list_new();
        if (event->type == GDK_ENTER_NOTIFY) {
            pango_attr_list_insert(attributes, pango_attr_foreground_new(0, 0, 0xFFFF));
            pango_attr_list_insert(attributes, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        }
        gtk_label_set_attributes(GTK_LABEL(column->sloganLabel_), attributes);
        pango_attr_list_unref(attributes);
        return FALSE;
    }
    // Enter and Tab in the history and the member list: Enter sends, Tab goes back to the input.
    static gboolean columnKeyPress(GtkWidget* widget, GdkEventKey* event, gpointer self) {
        auto* column = static_cast<GtkColumn*>(self);
        // Shift+Tab arrives as a key of its own in GDK and is treated as Tab, since the focus goes
        // between two places.
        const int key = virtualKey(event->keyval == GDK_KEY_ISO_Left_Tab ? GDK_KEY_Tab : event->keyval);
        if (key == 0) return FALSE;
        if (key == 0x09 && widget != column->history_) {  // Tab moves between the input and the history only
            gtk_widget_grab_focus(column->input_);
            return TRUE;
        }
        // Reached for Enter and Escape in any of these widgets and for Tab in the history. The
        // result decides whether the widget also sees the key; the focus goes to the input on Tab
        // and Enter either way, and stays for Escape.
        const bool handled = column->actions_.inputKey(key, (event->state & GDK_CONTROL_MASK) != 0);
        if (key == 0x09 || key == 0x0D) gtk_widget_grab_focus(column->input_);
        return handled;
    }
    static gboolean sloganClick(GtkWidget*, GdkEventButton* event, gpointer self) {
        if (event->button == 1) static_cast<GtkColumn*>(self)->actions_.sloganClicked();
        return TRUE;
    }
    static gboolean historyClick(GtkWidget* widget, GdkEventButton* event, gpointer self) {
        if (event->button != 1) return FALSE;
        int bufferX = 0, bufferY = 0;
        // The event counts from the widget's corner, the text from the top of the buffer; with the
        // history scrolled by 200 pixels, y 30 becomes about 230.
        gtk_text_view_window_to_buffer_coords(GTK_TEXT_VIEW(widget), GTK_TEXT_WINDOW_WIDGET, static_cast<int>(event->x),
                                              static_cast<int>(event->y), &bufferX, &bufferY);
        GtkTextIter at;
        // False when the click is not over text, such as below the last line, so an empty area
        // does not open the nearest link.
        if (!gtk_text_view_get_iter_at_location(GTK_TEXT_VIEW(widget), &at, bufferX, bufferY)) return FALSE;
        GSList* tags = gtk_text_iter_get_tags(&at);
        for (GSList* entry = tags; entry != nullptr; entry = entry->next) {
            auto* tag = static_cast<GtkTextTag*>(entry->data);
            if (g_object_get_data(G_OBJECT(tag), "qel-link") == nullptr) continue;
            GtkTextIter start = at, end = at;
            // Going back from the link's first character would leave the link, so that case is
            // excluded. As every link has a tag of its own, the range between the toggles is one
            // link even when two stand side by side.
            if (!gtk_text_iter_starts_tag(&start, tag)) gtk_text_iter_backward_to_tag_toggle(&start, tag);
            gtk_text_iter_forward_to_tag_toggle(&end, tag);
            gchar* text = gtk_text_iter_get_text(&start, &end);
            std::string gbk;
            // A text that does not convert to GBK is not reported, as the column deals in GBK. The
            // text is freed in both cases.
            if (platform::utf8ToGbkStrict(text, gbk)) static_cast<GtkColumn*>(self)->actions_.linkClicked(gbk);
            g_free(text);
            break;
        }
        g_slist_free(tags);
        // FALSE leaves the release to the view as well, which has to end a selection begun by the
        // press.
        return FALSE;
    }
    // The user's undo: the input goes back to what it held before the last step, as a change of the
    // user's that the column checks and hears of.
    void undoInput() {
        // Nothing is touched when there is no step to take back, so Ctrl+Z in a fresh input is
        // harmless.
        if (!undo_.canUndo()) return;
        const std::string text = undo_.undo();
        // With the flag up inputEdited ignores the change. Otherwise the undo would be recorded as
        // a new step, and a second Ctrl+Z would bring the undone text back. The column is told
        // directly below instead.
        settingInput_ = true;
        GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(input_));
        gtk_text_buffer_set_text(buffer, text.c_str(), -1);
        settingInput_ = false;
        if (actions_.inputChanged(text)) lastInput_ = text;
        GtkTextIter end;
        gtk_text_buffer_get_end_iter(buffer, &end);
        gtk_text_buffer_place_cursor(buffer, &end);
    }
    // The edit menu of the history and the input, in place of the view's own: shown on the right
    // button's release (the press is kept from the view, which would show its own) and on the menu key.
    void editMenuFor(GtkWidget* view) {
        // Runs before the view's own press handling; TRUE stops the view from opening its menu,
        // while other buttons go on to it. The history's historyClick lets the right button pass,
        // so the release handler below still receives it.
        g_signal_connect(view, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton* event, gpointer) -> gboolean {
                             return event->button == 3 ? TRUE : FALSE;
                         }), this);
        g_signal_connect(view, "button-release-event", G_CALLBACK(+[](GtkWidget* widget, GdkEventButton* event, gpointer self) -> gboolean {
                             if (event->button != 3) return FALSE;
                             static_cast<GtkColumn*>(self)->showEditMenu(widget, reinterpret_cast<GdkEvent*>(event));
                             return TRUE;
                         }), this);
        g_signal_connect(view, "popup-menu", G_CALLBACK(+[](GtkWidget* widget, gpointer self) -> gboolean {
                             static_cast<GtkColumn*>(self)->showEditMenu(widget, nullptr);
                             return TRUE;
                         }), this);
    }
    void showEditMenu(GtkWidget* view, const GdkEvent* event) {
        // Before anything else, so that the menu's commands act on the view the user pointed at
        // and the typing focus goes there too.
        gtk_widget_grab_focus(view);
        // Built anew for every showing, because the enabled states depend on the selection, the
        // clipboard and the undo steps at this moment. The old menu is destroyed here or in the
        // destructor.
        if (editMenu_ != nullptr) gtk_widget_destroy(editMenu_);
        editMenu_ = gtk_menu_new();
        GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
        const bool editable = gtk_text_view_get_editable(GTK_TEXT_VIEW(view)) != FALSE;
        const bool selection = gtk_text_buffer_get_has_selection(buffer) != FALSE;
        GtkClipboard* clipboard = gtk_widget_get_clipboard(view, GDK_SELECTION_CLIPBOARD);
        // The clipboard is asked only for the editable view. The wait runs GTK's main loop, so
        // other events and idle calls may be handled before it returns.
        const bool pasteable = editable && gtk_clipboard_wait_is_text_available(clipboard) != FALSE;
        struct Entry {
            const char* label;  // nullptr: a separator
            int command;
            bool enabled;
        } entries[] = {{"撤销(_U)", kUndo, view == input_ && undo_.canUndo()}, {nullptr, 0, false},
                       {"剪切(_C)", kCut, editable && selection}, {"复制(_C)", kCopy, selection},
                       {"粘贴(_P)", kPaste, pasteable}, {"删除(_D)", kDelete, editable && selection},
                       {nullptr, 0, false}, {"全选(_A)", kSelectAll, true}};
        for (const Entry& entry : entries) {
            GtkWidget* item = entry.label == nullptr ? gtk_separator_menu_item_new()
                                                     : gtk_menu_item_new_with_mnemonic(utf8(entry.label).c_str());
            if (entry.label != nullptr) {
                gtk_widget_set_sensitive(item, entry.enabled ? TRUE : FALSE);
                // The command number and the view travel on the item itself, so one handler serves
                // the entries of both views. The view pointer is borrowed.
                g_object_set_data(G_OBJECT(item), "qel-command", GINT_TO_POINTER(entry.command));
                g_object_set_data(G_OBJECT(item), "qel-view", view);
                g_signal_connect(item, "activate", G_CALLBACK(&GtkColumn::editCommand), this);
            }
            gtk_menu_shell_append(GTK_MENU_SHELL(editMenu_), item);
        }
        // Attaching gives the menu the view's screen and ties it to that widget; without it a menu
        // popped up on its own has no owner window to go by.
        gtk_menu_attach_to_widget(GTK_MENU(editMenu_), view, nullptr);
        gtk_widget_show_all(editMenu_);
        if (event != nullptr) {
            gtk_menu_popup_at_pointer(GTK_MENU(editMenu_), event);
        } else {
            // The menu key has no pointer position, so the menu opens with its corner at the
            // middle of the view.
            gtk_menu_popup_at_widget(GTK_MENU(editMenu_), view, GDK_GRAVITY_CENTER, GDK_GRAVITY_NORTH_WEST, nullptr);
        }
    }
    static void editCommand(GtkMenuItem* item, gpointer self) {
        auto* column = static_cast<GtkColumn*>(self);
        auto* view = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(item), "qel-view"));
        GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
        GtkClipboard* clipboard = gtk_widget_get_clipboard(view, GDK_SELECTION_CLIPBOARD);
        const gboolean editable = gtk_text_view_get_editable(GTK_TEXT_VIEW(view));
        // Reads back the number showEditMenu stored. The commands start above 0, so an item
        // without one falls to the default.
        switch (GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "qel-command"))) {
            case kUndo: column->undoInput(); break;
            // Cut, paste and delete are given the view's editable state, so the history cannot be
            // changed even if such an entry were activated. The changes reach the column as the
            // buffer's "changed", like typing. A paste arrives later, when the clipboard answers.
            case kCut: gtk_text_buffer_cut_clipboard(buffer, clipboard, editable); break;
            case kCopy: gtk_text_buffer_copy_clipboard(buffer, clipboard); break;
            case kPaste: gtk_text_buffer_paste_clipboard(buffer, clipboard, nullptr, editable); break;
            case kDelete: gtk_text_buffer_delete_selection(buffer, TRUE, editable); break;
            case kSelectAll: {
                GtkTextIter start, end;
                gtk_text_buffer_get_bounds(buffer, &start, &end);
                gtk_text_buffer_select_range(buffer, &start, &end);
                break;
            }
            default: break;
        }
    }
    // Every button of the program shows the program's own button cursor (a blue arrow of ours).
    static void buttonRealized(GtkWidget* widget, gpointer self) {
        auto* column = static_cast<GtkColumn*>(self);
        // Made at the first realize, since it needs a display, and then shared by the buttons. The
        // destructor drops it.
        if (column->buttonCursor_ == nullptr) {
            cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 20, 20);
            cairo_t* cr = cairo_create(picture);
            const double arrow[][2] = {{1, 1}, {1, 16}, {5, 12}, {8, 18}, {10, 17}, {7, 11}, {12, 11}};
            cairo_move_to(cr, arrow[0][0] + 0.5, arrow[0][1] + 0.5);
            // Half a pixel is added so that the one-pixel outline falls on whole pixels instead of
            // straddling two. The loop starts with the first point again, which adds a line of no
            // length.
            for (const auto& point : arrow) cairo_line_to(cr, point[0] + 0.5, point[1] + 0.5);
            cairo_close_path(cr);
            cairo_set_source_rgb(cr, 46 / 255.0, 109 / 255.0, 180 / 255.0);
            // Keeps the path, which a plain fill would clear, for the white outline stroked below.
            cairo_fill_preserve(cr);
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
            cairo_destroy(cr);
            // The hot spot 1,1 is the arrow's tip, the first point of the outline. The cursor
            // keeps what it needs of the picture, which is released next.
            column->buttonCursor_ = gdk_cursor_new_from_surface(gtk_widget_get_display(widget), picture, 1, 1);
            cairo_surface_destroy(picture);
        }
        // A GtkButton receives the pointer in an input window of its own, and its ordinary window
        // is its parent's: a cursor set there would show over the surroundings as well. The
        // drawing areas have a window of their own.
        GdkWindow* window = GTK_IS_BUTTON(widget) ? gtk_button_get_event_window(GTK_BUTTON(widget)) : gtk_widget_get_window(widget);
        if (window != nullptr) gdk_window_set_cursor(window, column->buttonCursor_);
    }
    // Passes an edit of the user's to the column as UTF-8 and records it when accepted. Whatever
    // leads to the change, typing, paste, cut or the menu's delete, comes through here.
    static void inputEdited(GtkTextBuffer* buffer, gpointer self) {
        auto* column = static_cast<GtkColumn*>(self);
        if (column->settingInput_) return;
        GtkTextIter start, end;
        gtk_text_buffer_get_bounds(buffer, &start, &end);
        gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
        const std::string typed = text;
        g_free(text);
        // The undo step is recorded before lastInput_ is overwritten, as it needs both the text
        // before and the text after.
        if (column->actions_.inputChanged(typed)) {
            column->undo_.changed(column->lastInput_, typed);
            column->lastInput_ = typed;
            return;
        }
        // Refused (beyond 800 characters, outside GBK): the input goes back, after this signal.
        if (column->restoreIdle_ != 0) return;
        // Setting the text here would invalidate the iterators that other handlers of this same
        // signal still use. The text put back is read when the idle runs, so an edit accepted in
        // between is not lost, and several refusals share one restore.
        column->restoreIdle_ = g_idle_add(+[](gpointer data) -> gboolean {
            auto* c = static_cast<GtkColumn*>(data);
            c->restoreIdle_ = 0;
            c->settingInput_ = true;
            gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(c->input_)), c->lastInput_.c_str(), -1);
            c->settingInput_ = false;
            return G_SOURCE_REMOVE;
        }, column);
    }
    // Applying and removing tags does not emit "changed", so this handler does not call itself.
    static void markAddresses(GtkTextBuffer* buffer, gpointer self) {
        auto* column = static_cast<GtkColumn*>(self);
        GtkTextIter start, end;
        gtk_text_buffer_get_bounds(buffer, &start, &end);
        gtk_text_buffer_remove_tag(buffer, column->addressTag_, &start, &end);
        if (column->addresses_ == nullptr) return;
        gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
        GMatchInfo* match = nullptr;
        g_regex_match(column->addresses_, text, static_cast<GRegexMatchFlags>(0), &match);
        while (g_match_info_matches(match)) {
            gint from = 0, to = 0;
            if (g_match_info_fetch_pos(match, 0, &from, &to)) {
                GtkTextIter first, last;
                gtk_text_buffer_get_iter_at_offset(buffer, &first, static_cast<gint>(g_utf8_pointer_to_offset(text, text + from)));
                gtk_text_buffer_get_iter_at_offset(buffer, &last, static_cast<gint>(g_utf8_pointer_to_offset(text, text + to)));
                gtk_text_buffer_apply_tag(buffer, column->addressTag_, &first, &last);
            }
            g_match_info_next(match, nullptr);
        }
        g_match_info_free(match);
        g_free(text);
    }
    static gboolean inputKeyPress(GtkWidget*, GdkEventKey* event, gpointer self) {
        auto* column = static_cast<GtkColumn*>(self);
        // Ctrl+A, C and V are the view's own; Ctrl+Z is ours, the view having no undo.
        if ((event->state & GDK_CONTROL_MASK) != 0 && (event->keyval == GDK_KEY_z || event->keyval == GDK_KEY_Z)) {
            column->undoInput();
            return TRUE;
        }
        // Reads Shift+Tab as Tab, as columnKeyPress does. Other keys return FALSE and are typed by
        // the view.
        const int key = virtualKey(event->keyval == GDK_KEY_ISO_Left_Tab ? GDK_KEY_Tab : event->keyval);
        if (key == 0) return FALSE;
        // The column learns whether Ctrl was held and says whether it used the key; TRUE keeps the
        // view from also inserting a line break or a tab. The focus moves on Tab in either case.
        const bool handled = column->actions_.inputKey(key, (event->state & GDK_CONTROL_MASK) != 0);
        if (key == 0x09) gtk_widget_grab_focus(column->history_);
        return handled;
    }
    // Reports the row the user chose, or -1 when the selection was cleared.
    static void rowChosen(GtkTreeSelection* selection, gpointer self) {
        auto* column = static_cast<GtkColumn*>(self);
        if (column->settingRows_) return;
        GtkTreeModel* model = nullptr;
        GtkTreeIter iter;
        int row = -1;
        if (gtk_tree_selection_get_selected(selection, &model, &iter)) {
            GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
            row = gtk_tree_path_get_indices(path)[0];
            gtk_tree_path_free(path);
        }
        column->actions_.rowClicked(row);
    }
    static gboolean memberPress(GtkWidget* widget, GdkEventButton* event, gpointer self) {
        auto* column = static_cast<GtkColumn*>(self);
        // Left clicks go on to the list, which selects and so reaches rowChosen. The type test
        // drops the extra event of a double click.
        if (event->type != GDK_BUTTON_PRESS || event->button != 3 || !column->teacherMenu_) return FALSE;
        GtkTreePath* path = nullptr;
        int row = -1;
        if (gtk_tree_view_get_path_at_pos(GTK_TREE_VIEW(widget), static_cast<int>(event->x), static_cast<int>(event->y),
                                          &path, nullptr, nullptr, nullptr)) {
            row = gtk_tree_path_get_indices(path)[0];
        }
        // The column says whether the menu opens (over a row, for a teacher); it then acts on that row.
        // Otherwise the list's own handling runs, and no menu shows.
        if (!column->actions_.memberMenu(row)) {
            if (path != nullptr) gtk_tree_path_free(path);
            return FALSE;
        }
        // The selection is set by hand because returning TRUE below keeps the list from handling
        // the press, which would have selected the row.
        column->settingRows_ = true;  // the column chose the row already
        gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(widget)), path);
        column->settingRows_ = false;
        gtk_tree_path_free(path);
        // Built at the first use and kept, unlike the edit menu, as its two entries do not depend
        // on anything.
        if (column->menu_ == nullptr) {
            column->menu_ = gtk_menu_new();
            GtkWidget* on = gtk_menu_item_new_with_label("Mike On");
            GtkWidget* off = gtk_menu_item_new_with_label("Mike Off");
            g_signal_connect(on, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer c) { static_cast<GtkColumn*>(c)->actions_.mikeOnClicked(); }), column);
            g_signal_connect(off, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer c) { static_cast<GtkColumn*>(c)->actions_.mikeOffClicked(); }), column);
            gtk_menu_shell_append(GTK_MENU_SHELL(column->menu_), on);
            gtk_menu_shell_append(GTK_MENU_SHELL(column->menu_), off);
            gtk_widget_show_all(column->menu_);
        }
        gtk_menu_popup_at_pointer(GTK_MENU(column->menu_), reinterpret_cast<GdkEvent*>(event));
        return TRUE;
    }
    // An invisible renderer takes no room, so the name moves to the left edge in rows without
    // voice; nameCell counts on that when it works out the width.
    static void iconCell(GtkTreeViewColumn*, GtkCellRenderer* cell, GtkTreeModel* model, GtkTreeIter* iter, gpointer self) {
        auto* column = static_cast<GtkColumn*>(self);
        gboolean voice = FALSE;
        gtk_tree_model_get(model, iter, 1, &voice, -1);
        GdkPixbuf* icon = nullptr;
        if (voice && column->voiceIcon_ != nullptr) {
            icon = gdk_pixbuf_get_from_surface(column->voiceIcon_, 0, 0, cairo_image_surface_get_width(column->voiceIcon_),
                                               cairo_image_surface_get_height(column->voiceIcon_));
        }
        g_object_set(cell, "pixbuf", icon, "visible", voice, nullptr);
        // The renderer holds its own reference to the picture, so the one made for this call is
        // dropped; otherwise each drawing would leak one.
        if (icon != nullptr) g_object_unref(icon);
    }
    static void nameCell(GtkTreeViewColumn*, GtkCellRenderer* cell, GtkTreeModel* model, GtkTreeIter* iter, gpointer self) {
        auto* column = static_cast<GtkColumn*>(self);
        gchar* name = nullptr;
        gboolean voice = FALSE;
        gtk_tree_model_get(model, iter, 0, &name, 1, &voice, -1);
        GtkTreePath* path = gtk_tree_model_get_path(model, iter);
        const int row = gtk_tree_path_get_indices(path)[0];
        gtk_tree_path_free(path);
        // The room for the name: the list's width less the icon and the cell's padding.
        int xpad = 0;
        gtk_cell_renderer_get_padding(cell, &xpad, nullptr);
        // A list 150 pixels wide with a padding of 2 leaves 150 - 20 - 4 - 4 = 122 for a name
        // beside the icon and 142 without it. The last 4 are a fixed margin.
        const int width = gtk_widget_get_allocated_width(column->members_) - (voice ? kIconWidth : 0) - 2 * xpad - 4;
        // Shortening works on the GBK bytes, and the function given measures a candidate in the
        // list's own font by converting it first. It may be called several times for a name, each
        // time with a layout of its own that is freed at once.
        const std::string shown = shortenName(name ? name : "", width, [&](std::string_view gbk) {
            PangoLayout* layout = gtk_widget_create_pango_layout(column->members_, platform::gbkToUtf8(gbk).c_str());
            int pixels = 0;
            pango_layout_get_pixel_size(layout, &pixels, nullptr);
            g_object_unref(layout);
            return pixels;
        });
        g_free(name);
        // Kept for shownRowText. The bounds test matters because the tree view may ask for a cell
        // at times other than setRows.
        if (row >= 0 && row < static_cast<int>(column->shownNames_.size())) column->shownNames_[static_cast<std::size_t>(row)] = shown;
        g_object_set(cell, "text", utf8(shown).c_str(), nullptr);
    }

    ColumnActions& actions_;
    // Called by createSecondView, so the column does not need to know which kind of web view it
    // hosts.
    std::function<std::unique_ptr<platform::web::View>(GtkWidget*, platform::web::ViewListener*)> makeView_;
    Skin y1_, y2_, z1_, m1_, sendSkin_, historyLabel_, viewLabel_, micSkin_, emptyTrack_, fullTrack_, thumb_;
    SkinControl sendControl_, micControl_, speakerControl_, micVolumeControl_;
    // Borrowed from setVolumes; null hides the slider.
    SliderModel* speaker_ = nullptr;
    SliderModel* micSlider_ = nullptr;
    GtkWidget* speakerVolume_ = nullptr;
    GtkWidget* micVolume_ = nullptr;
    int microphoneState_ = 0;
    cairo_surface_t* voiceIcon_ = nullptr;
    GtkWidget* fixed_ = nullptr;
    GtkWidget *secondBox_ = nullptr, *slogan_ = nullptr, *sloganLabel_ = nullptr, *history_ = nullptr,
              *historyScroll_ = nullptr, *teacherLabel_ = nullptr, *input_ = nullptr, *inputScroll_ = nullptr,
              *send_ = nullptr, *microphone_ = nullptr, *timer_ = nullptr, *page_ = nullptr, *timerText_ = nullptr,
              *members_ = nullptr, *membersScroll_ = nullptr, *menu_ = nullptr;
    GtkListStore* store_ = nullptr;
    // In order of appending, borrowed from the history buffer's tag table. Entries are added and
    // not removed.
    std::vector<GtkTextTag*> links_;
    std::vector<std::string> shownNames_;
    // The last accepted input, in UTF-8 like the buffer, so it can be compared and put back
    // without conversion.
    std::string lastInput_;
    InputUndo undo_;
    GtkWidget* editMenu_ = nullptr;
    GtkWidget* sendTip_ = nullptr;
    GtkTextTag* addressTag_ = nullptr;
    GRegex* addresses_ = nullptr;
    GdkCursor* buttonCursor_ = nullptr;
    // The last layout placed; empty until place is first called.
    ColumnLayout layout_{};
    ColumnMetrics metrics_{};
    int width_ = -1, height_ = -1;
    guint resizeIdle_ = 0;
    guint restoreIdle_ = 0;
    bool toolsShown_ = false;
    bool teacherMenu_ = false;
    // Up while the program changes the list or its selection.
    bool settingRows_ = false;
    // Up while the program changes the input's text; inputEdited then returns at once.
    bool settingInput_ = false;
};

}  // namespace

// Makes a widget that shows a logo, with the size as a minimum request. The widget is returned
// with GTK's floating reference, which the container it is put into takes over.
GtkWidget* makeLogo(const char* gbkFile, int frames, int width, int height) {
    auto* logo = new CLogoStatic;
    logo->SetBitmap(gbkFile, frames);
    GtkWidget* area = gtk_drawing_area_new();
    gtk_widget_set_size_request(area, width, height);
    // Ties the logo's life to the widget: it is deleted when the widget goes, so the draw
    // handler's pointer stays valid for as long as it can be called.
    g_object_set_data_full(G_OBJECT(area), "qel-logo", logo, +[](gpointer data) { delete static_cast<CLogoStatic*>(data); });
    g_signal_connect(area, "draw", G_CALLBACK(+[](GtkWidget* widget, cairo_t* cr, gpointer data) -> gboolean {
                         const auto* shown = static_cast<const CLogoStatic*>(data);
                         // Painted over magenta: what stays magenta is what the logo leaves transparent.
                         Picture client;
                         // The picture takes the size really allocated, which may be larger than
                         // the one requested.
                         client.width = gtk_widget_get_allocated_width(widget);
                         client.height = gtk_widget_get_allocated_height(widget);
                         client.pixels.assign(static_cast<std::size_t>(client.width) * client.height, kMagenta);
                         // Returning FALSE draws nothing, so what lies behind the widget shows.
                         if (client.width <= 0 || client.height <= 0 || !shown->Paint(client)) return FALSE;
                         // The whole client picture is passed as a strip of one frame, which
                         // reuses the skin's rule for magenta.
                         if (cairo_surface_t* picture = frameSurface(client, 1, 0, true)) {
                             cairo_set_source_surface(cr, picture, 0, 0);
                             cairo_paint(cr);
                             cairo_surface_destroy(picture);
                         }
                         return TRUE;
                     }), logo);
    return area;
}

// parent has to be a GtkBox and actions has to outlive the column returned. Destroying the result
// also takes its widgets out of parent.
std::unique_ptr<ColumnSurface> makeColumn(
    GtkWidget* parent, ColumnActions& actions,
    std::function<std::unique_ptr<platform::web::View>(GtkWidget*, platform::web::ViewListener*)> makeView) {
    return std::make_unique<GtkColumn>(parent, actions, std::move(makeView));
}

}  // namespace classroom::gtkui
