#pragma once
// The runtime's command text and the choice of its start file.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace entry {

struct CommandLine {
    std::vector<std::string> pieces;
    std::intptr_t parentWindow = 0;  // the number after "PARENT=", 0 for none
};

// Splits a command text at every ';' and '"' (quotes only separate: a ';' between quotes still
// splits); empty pieces are dropped. The text itself is never written to.
CommandLine splitCommandLine(std::string_view command);

enum class StartChoice {
    UseFile,             // run the named start file ("no": run without a script)
    AssociateFileTypes,  // nothing to run: associate the file types and end
};

struct StartFile {
    StartChoice choice = StartChoice::UseFile;
    std::string name;
};

// The first piece when there is one; otherwise the default start file when it exists, relative to
// the current folder, and is not empty; otherwise the file types are to be associated.
StartFile chooseStartFile(const std::vector<std::string>& pieces, const std::string& defaultStartFile,
                          const std::filesystem::path& currentFolder);

// Lower case with '/' separators (GBK trail bytes left as they are).
std::string normalizeFileName(std::string_view name);

// The name the start file is loaded under: normalised; a pack ("x.zpk" without ".gml") becomes its
// entry "index.gml"; a relative name is joined to the system path.
std::string startFileLoadName(std::string_view startFile, const std::string& systemPath);

}  // namespace entry
