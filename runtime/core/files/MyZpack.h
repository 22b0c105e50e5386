#pragma once
// Writing pack entries out to disk (the updater's replacement files, unpacking a folder).
#include "core/Qel2Export.h"

class QEL2_API MyZpack {
public:
    // Writes one entry of a pack handle (File::CreatePackFile) to outPath (null: the entry's name,
    // which must then stay below the current folder). 1 written, 0 no such entry or no file.
    static int OutOneFileFromPack(void* pack, const char* name, const char* outPath);
    // Writes every entry whose inner name begins with innerPrefix below outFolder, as outFolder + the
    // name without the prefix; names that would leave outFolder are refused. The number of files
    // written.
    static int unpackdir(const char* packPath, const char* innerPrefix, const char* outFolder);
};
