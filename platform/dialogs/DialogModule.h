#pragma once
// The interface between the platform library and its chooser module ("libqeldialogs.so"): plain C
// values only, so the module is the one place that sees GTK. Texts are UTF-8, paths are the file
// system's own.
extern "C" {

struct QelDialogRequest {
    int chooseFolder;                    // 1: a folder; 0: a file to open
    unsigned long ownerX11Window;        // 0: no owner
    const char* title;
    const char* const* filterNames;      // filterCount of each
    const char* const* filterPatterns;   // Windows-style: "*.zpk" or "*.jpg;*.png"
    int filterCount;
    const char* startFolder;             // null or empty: the chooser's own choice
    int mustExist;
};

// The chosen path (malloc'd; the caller frees it) or null when cancelled. Runs GTK's modal loop on the
// calling thread.
typedef char* (*QelChooseFunction)(const QelDialogRequest* request);

// The colour chooser, shown without a modal loop: open gives a handle (null when GTK cannot start),
// poll runs GTK's pending events and gives 0 while open, 1 with the colour (0x00BBGGRR) when chosen,
// -1 when cancelled; close takes the dialog away and frees the handle.
typedef void* (*QelColourOpenFunction)(unsigned long ownerX11Window, unsigned int initialColorref);
typedef int (*QelColourPollFunction)(void* handle, unsigned int* colorref);
typedef void (*QelColourCloseFunction)(void* handle);
}
