#pragma once
// Internals of the system services, shared between their files, the runtime's other parts and the
// tests. Nothing here is exported from qel2.
#include <cstdarg>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wintypes.h"

// Class registry: deletes every prototype (each object once) and empties the registry.
void releaseClassRegistry();
// The registered class names as given at registration, in the registry's order.
std::vector<std::string> registeredClassNames();

// Language table: whether getLanguageStr added a text since the table was made, and the write-back
// that the end of the process runs (only when dirty).
bool languageTableDirty();
void saveLanguageTable();

// Starting programs: the command-line text of createProcess, and the argument vector it starts the
// program with (the argument text without its enclosing double quotes; empty when the command line is
// the program alone).
std::string commandLineFor(const char* program, const char* args);
std::vector<std::string> argumentsFor(const char* args);

// How StringMethod::load reads a whole file. The file cache installs its reader when qel2 loads;
// until then files are read straight from the file system through the drive mapping.
using WholeFileReader = bool (*)(const char* name, std::string& contents);
// The reader before the file cache's: the file system through the drive mapping; false when the file
// cannot be opened or a read fails. The language files always come from here.
bool readFromFileSystem(const char* name, std::string& contents);
void setWholeFileReader(WholeFileReader reader);
bool readWholeFile(const char* name, std::string& contents);

// The window that owns System::Alert's boxes: the native window the runtime created last (null
// before the first one). Set by the window layer.
void setAlertOwner(HWND window);
HWND alertOwner();

// Message texts of the runtime's alert boxes: printf-style text bounded at 10,000 bytes, and the
// "caption@@message" rule (without "@@" the caption is "提示"). Shown without the language table.
std::string formatBoundedText(const char* format, va_list args);
void showAlertText(HWND owner, std::string_view text);
struct AlertText {
    std::string caption;
    std::string message;
};
AlertText splitAlertText(std::string_view text);
