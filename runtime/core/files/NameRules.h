#pragma once
// Name rules shared by packs, listings and the file utilities.
#include <string>
#include <string_view>

namespace files {

// In place: every single-byte backslash becomes '/', every other single-byte character is lower-cased;
// both bytes of a GBK character stay as they are (a trail byte may look like '\' or a capital).
void normalizeFileName(std::string& name);
std::string normalizedFileName(std::string_view name);

// Programs, libraries and the other kinds the updater writes back to disk.
bool isExecutableKind(std::string_view name);
// Of those, the programs and libraries: the updater writes them beside the old file as name + ".znew"
// and only from an authenticated listing.
bool isProgramKind(std::string_view name);
// Entries that run as script when the installation starts or loads them: script files (".gml", ".zml")
// and pages, whose markup carries script (".htm", ".html", ".xml").
bool isScriptKind(std::string_view name);
// Code, whether program, library or script: the updater takes it only under a signature.
bool isSignedKind(std::string_view name);

// A name that stays below the folder it is put in: not empty, not absolute ('/' or '\' first), no
// drive letter or other ':' and no ".." component, with either slash taken as a separator (the disk
// takes both) except as the second byte of a GBK character.
bool isConfinedName(std::string_view normalizedName);

}  // namespace files
