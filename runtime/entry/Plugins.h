#pragma once
// Plug-in libraries: the extension library "qel2ex.dll" and the "*.zll" files of the program folder.
// A library registers its element classes with System::addClass when it is loaded; the runtime never
// looks anything up in it and never unloads it.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/wintypes.h"

namespace plugins {

// The folder plug-ins are loaded from: the program folder unless a test set another one.
std::filesystem::path folder();
void setFolder(const std::filesystem::path& folder);

// Loads one library by its bare file name, from the plug-in folder. Each name (exactly as given) is
// tried at most once per process, also when that try failed. A name containing ".znew" (any case)
// replaces the library of the same name without ".znew" by an atomic rename and loads nothing. Names
// with a folder part ('/', '\', ':' or "..") are refused. Null when nothing was loaded.
HMODULE loadPlugin(const char* name);

// Loads every file of the plug-in folder whose name matches pattern ("*.zll": the suffix, compared
// without regard to ASCII case), in the order of their names.
void loadAllPlugins(const char* pattern);

// The libraries that loaded, in load order.
const std::vector<HMODULE>& loadedModules();
// Frees the module list's storage at shut-down; the libraries stay loaded.
void releaseModuleList();

}  // namespace plugins
