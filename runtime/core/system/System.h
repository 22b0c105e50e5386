#pragma once
// The runtime's process-wide services: method codes and the class registry, the clock, the exit flag,
// message boxes and the language table, file types, starting programs, paths and file times, small
// buffers, the named cursor table, debug print and the trace log. All members are static; plug-ins call
// them through qel2's exports, so every library of the process shares one state.
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <string>
#include <utility>

#include "core/Qel2Export.h"
#include "platform/wintypes.h"

class String;

class QEL2_API System {
public:
    // No instances carry state: construction, destruction and assignment do nothing.
    System() {}
    ~System() {}
    System(const System&) {}
    System& operator=(const System&) { return *this; }

    // --- Method codes and the class registry ---

    // The method code of the first len bytes of name (len < 0: up to the NUL), ASCII case folded;
    // always in 0 .. 0x7FFFFFFF and the same in every library of the process. name must not be null.
    static int hascord(const char* name, int len = -1);
    // The same code without case folding (element names).
    static int hascord2(const char* name, int len = -1);
    // Switches the register that reports two names with one code ("detecthash"); off at start.
    static void setDetectHash(bool on);
    static bool isDetectHash();

    // Registers an element-class prototype (an ItemBase-derived object, owned by the registry from now
    // on) under a class name compared without regard to ASCII case. A later registration of the same
    // name replaces the entry; the replaced prototype stays alive until releaseSystemMem, since elements
    // cloned from it still point to it. False for a null or empty name or a null prototype.
    static bool addClass(const char* name, void* prototype);
    // A new element cloned from the prototype of that class (owned by the caller), or null.
    static void* newClass(const char* name);
    // The registered prototype of that class, or null.
    static void* getClassModl(const char* name);

    // --- Clock and exit flag ---

    // The runtime clock in milliseconds, running at the speed setTimeSpeed gave it.
    static std::int64_t currentTimeMillis();
    // Sets the clock speed (1.0 = real time); the clock restarts from the real time at every change.
    static void setTimeSpeed(float factor);
    // The time the update pass under way started at, so that the elements of one pass share one clock
    // reading; outside a pass (events between frames, a tree updated by hand) the clock itself.
    static std::int64_t passTimeMillis();
    // The screen opens a pass with its frame time before it updates the tree, and closes it after.
    static void beginUpdatePass(std::int64_t now);
    static void endUpdatePass();

    // 1 once shut-down has begun; polled by worker threads, so it is atomic.
    static std::atomic<int> SYSTEMWILLEXIT;
    static void WILLEXIT();
    static int ISEXIT();

    // --- Message boxes and the language table ---

    // A message box; "Caption@@Message" splits caption and message, both through the language table.
    static void Alert(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // While one lives on a thread, Alert on that thread shows no box: it only prints its text (a worker
    // thread must not hold a box, nor the locks it is in, until a person answers; the work it did is
    // done again on the user-interface thread, which shows the box there).
    class QuietAlerts {
    public:
        QuietAlerts();
        ~QuietAlerts();
        QuietAlerts(const QuietAlerts&) = delete;
        QuietAlerts& operator=(const QuietAlerts&) = delete;

    private:
        bool previous_;
    };
    // The display text of a text; a new text is entered with a copy of itself (Big5 when
    // sm_bBig5Language is set). The pointer stays valid for the life of the process.
    static const char* getLanguageStr(const char* text);
    static void loadLanguageFile(const char* name);
    static void setSaveLanguageFile(const char* name);
    static void closeLanguageFile();
    // Display texts made from now on are converted from GB2312 to Big5 when not 0.
    static int sm_bBig5Language;

    // --- File types, programs, paths and file times ---

    // Associates "." + extension with programPath in HKEY_CLASSES_ROOT.
    static void createFileType(const char* programPath, const char* extension);
    // Starts a program with one argument text and does not wait for it; false when it cannot start.
    static bool createProcess(const char* program, const char* args);
    // Shows length bytes of text in the desktop's text viewer through a temporary file.
    static bool openNotepad(const char* text, int length);
    // Normalises a path in place: '/' separators, "file:///" and "x/.." removed; with folderOnly a
    // last part that looks like a file name is cut off.
    static void getFilePath(String& path, bool folderOnly);
    static std::string& getSystemPath();
    // Creates every missing folder of path; a last part after the final separator is a file name.
    static void createDirectoryS(const char* path);
    // 0, or minus a Windows error code.
    static int setFileModifyTime(const char* path, FILETIME time);
    static int getFileModifyTime(const char* path, FILETIME* time);
    static void LoadFullJpegCode();
    static bool isFullJpegCode();

    // --- Buffers and small helpers ---

    static void* newbuf(int size);
    static void deletebuf(const void* buffer);
    // Decimal text in one static buffer, overwritten by the next call (user-interface thread only).
    static const char* myitoa(int value);
    // Enters a cursor under a name; for a name already present the first cursor stays: (it, false).
    static std::pair<HICON, bool> RegisterCursor(const char* name, HICON cursor);
    static HICON FindCursor(const char* name);

    // Shut-down clean-up: deletes every class prototype, the queued debug lines, the system path.
    static void releaseSystemMem();

    // The server address a developer's machine names for itself in the registry, scrambled with the
    // machine's fingerprint; empty when there is none or it was made for another machine. The first
    // answer holds for the rest of the process.
    static std::string getServerIpByDefine();

    // --- Debug print and trace log ---

    // A line for the debug console, printf-style (shown only when "c:/printf.txt" exists).
    static void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // A time-stamped line in the trace file (the program's path + ".record").
    static void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void vtrace(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
    static void close_trace();
    static std::string get_trace_file();
    static void trace_collocate();
};
