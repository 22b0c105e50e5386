// GTK 3's file and folder choosers for the platform library: a module of its own, loaded by full path
// when a chooser is first asked for with a display, so that only programs that show one load GTK.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "DialogModule.h"

namespace {

// Windows matches filter patterns without regard to case; GTK's globs do regard it, so each letter
// becomes a bracket of both cases ("*.zpk" → "*.[zZ][pP][kK]").
std::string caseless(const std::string& pattern) {
    std::string out;
    for (unsigned char c : pattern) {
        if (c < 0x80 && g_ascii_isalpha(c)) {
            out += '[';
            out += static_cast<char>(g_ascii_tolower(c));
            out += static_cast<char>(g_ascii_toupper(c));
            out += ']';
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void addFilter(GtkFileChooser* chooser, const char* name, const char* patterns) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, name ? name : "");
    const std::string all = patterns ? patterns : "";
    std::size_t start = 0;
    while (start <= all.size()) {
        std::size_t end = all.find(';', start);
        if (end == std::string::npos) end = all.size();
        const std::string one = all.substr(start, end - start);
        if (!one.empty()) gtk_file_filter_add_pattern(filter, caseless(one).c_str());
        start = end + 1;
    }
    gtk_file_chooser_add_filter(chooser, filter);
}

// Stands the dialog over the owner: GTK knows only its own windows, so the owner is taken as a foreign
// X11 window. Under any other GDK backend the dialog is only modal to the process.
void standOver(GtkWidget* dialog, unsigned long owner) {
    if (owner == 0) return;
    GdkDisplay* display = gtk_widget_get_display(dialog);
    if (!GDK_IS_X11_DISPLAY(display)) return;
    GdkWindow* foreign = gdk_x11_window_foreign_new_for_display(display, owner);
    if (foreign == nullptr) return;
    gtk_widget_realize(dialog);
    gdk_window_set_transient_for(gtk_widget_get_window(dialog), foreign);
    g_object_unref(foreign);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) char* qelChoose(const QelDialogRequest* request) {
    static const bool ready = gtk_init_check(nullptr, nullptr) != FALSE;
    if (!ready || request == nullptr) return nullptr;
    const bool folder = request->chooseFolder != 0;
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        request->title ? request->title : "", nullptr,
        folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
        GTK_RESPONSE_CANCEL, folder ? "_Select" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    for (int i = 0; !folder && i < request->filterCount; ++i) {
        addFilter(chooser, request->filterNames[i], request->filterPatterns[i]);
    }
    if (request->startFolder && *request->startFolder) {
        gtk_file_chooser_set_current_folder(chooser, request->startFolder);
    }
    standOver(dialog, request->ownerX11Window);
    char* chosen = nullptr;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        gchar* name = gtk_file_chooser_get_filename(chooser);
        // An open chooser only hands back a file that is there when one must exist.
        if (name && (folder || !request->mustExist || g_file_test(name, G_FILE_TEST_IS_REGULAR))) {
            chosen = strdup(name);
        }
        g_free(name);
    }
    gtk_widget_destroy(dialog);
    // Lets the window system take the dialog away before the caller goes on.
    for (int i = 0; i < 200 && gtk_events_pending(); ++i) gtk_main_iteration_do(FALSE);
    return chosen;
}

namespace {

struct ColourChooser {
    GtkWidget* dialog = nullptr;
    int state = 0;  // 0 open, 1 chosen, -1 cancelled
    unsigned int colorref = 0;
};

unsigned int channel(double value) {
    const double scaled = value * 255.0 + 0.5;
    return scaled <= 0 ? 0u : scaled >= 255 ? 255u : static_cast<unsigned int>(scaled);
}

void onColourResponse(GtkDialog* dialog, gint response, gpointer data) {
    auto* chooser = static_cast<ColourChooser*>(data);
    if (chooser->state != 0) return;
    if (response == GTK_RESPONSE_OK) {
        GdkRGBA rgba;
        gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(dialog), &rgba);
        chooser->colorref = channel(rgba.red) | channel(rgba.green) << 8 | channel(rgba.blue) << 16;
        chooser->state = 1;
    } else {
        chooser->state = -1;
    }
    gtk_widget_hide(GTK_WIDGET(dialog));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void* qelColourOpen(unsigned long owner, unsigned int initial) {
    static const bool ready = gtk_init_check(nullptr, nullptr) != FALSE;
    if (!ready) return nullptr;
    auto* chooser = new ColourChooser();
    chooser->dialog = gtk_color_chooser_dialog_new("", nullptr);
    GdkRGBA rgba{(initial & 0xFF) / 255.0, (initial >> 8 & 0xFF) / 255.0, (initial >> 16 & 0xFF) / 255.0, 1.0};
    gtk_color_chooser_set_use_alpha(GTK_COLOR_CHOOSER(chooser->dialog), FALSE);
    gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(chooser->dialog), &rgba);
    g_signal_connect(chooser->dialog, "response", G_CALLBACK(onColourResponse), chooser);
    standOver(chooser->dialog, owner);
    gtk_widget_show(chooser->dialog);
    return chooser;
}

extern "C" __attribute__((visibility("default"))) int qelColourPoll(void* handle, unsigned int* colorref) {
    auto* chooser = static_cast<ColourChooser*>(handle);
    if (chooser == nullptr) return -1;
    for (int i = 0; i < 50 && gtk_events_pending(); ++i) gtk_main_iteration_do(FALSE);
    if (chooser->state == 1 && colorref) *colorref = chooser->colorref;
    return chooser->state;
}

extern "C" __attribute__((visibility("default"))) void qelColourClose(void* handle) {
    auto* chooser = static_cast<ColourChooser*>(handle);
    if (chooser == nullptr) return;
    gtk_widget_destroy(chooser->dialog);
    for (int i = 0; i < 200 && gtk_events_pending(); ++i) gtk_main_iteration_do(FALSE);
    delete chooser;
}
