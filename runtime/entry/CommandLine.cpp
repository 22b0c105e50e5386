/*
 * Takes a command text to the name its start file is loaded under. The text is cut into pieces,
 * the first piece or an existing default file is chosen, and the chosen name is normalised,
 * wrapped if it is a pack, and joined to the system path if relative. Nothing is kept between
 * calls.
 */
#include "entry/CommandLine.h"

#include <cstdlib>
#include <system_error>

#include "core/system/String.h"
#include "core/system/System.h"
#include "platform/gbk.h"
#include "platform/paths.h"

namespace entry {

CommandLine splitCommandLine(std::string_view command) {
    CommandLine result;
    std::string piece;
    auto finish = [&] {
        if (piece.empty()) return;
        if (piece.rfind("PARENT=", 0) == 0) {
            result.parentWindow = std::strtol(piece.c_str() + 7, nullptr, 10);
            System::Print("set exe parent=%d\n", static_cast<int>(result.parentWindow));
        }
        // A moved-from string has an unspecified value, so the clear() below is what lets the next
        // piece start empty.
        result.pieces.push_back(std::move(piece));
        piece.clear();
    };
    for (char c : command) {
        if (c == ';' || c == '"' || c == '\0') {
            finish();
        } else {
            piece.push_back(c);
        }
    }
    // The last piece has no separator after it: without this call "a;b" would give only "a".
    finish();
    return result;
}

StartFile chooseStartFile(const std::vector<std::string>& pieces, const std::string& defaultStartFile,
                          const std::filesystem::path& currentFolder) {
    if (!pieces.empty()) {
        return StartFile{StartChoice::UseFile, pieces.front()};
    }
    std::error_code error;
    const std::filesystem::path candidate = platform::resolve(
        platform::toGbkName(currentFolder) + "/" + defaultStartFile);
    // On failure file_size returns the largest value, which passes the > 0 test, so error is
    // checked last.
    if (std::filesystem::is_regular_file(candidate, error) && std::filesystem::file_size(candidate, error) > 0 &&
        !error) {
        return StartFile{StartChoice::UseFile, defaultStartFile};
    }
    return StartFile{StartChoice::AssociateFileTypes, {}};
}

std::string normalizeFileName(std::string_view name) {
    std::string result;
    result.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // A GBK trail byte can equal '\\' or a capital letter, so the pair is copied whole. A lead
        // byte ending the name has no partner and is handled as a single byte.
        if (platform::isGbkLead(c) && i + 1 < name.size()) {
            result.push_back(name[i]);
            result.push_back(name[++i]);
        } else if (c == '\\') {
            result.push_back('/');
        } else {
            result.push_back(platform::asciiLower(static_cast<char>(c)));
        }
    }
    return result;
}

std::string startFileLoadName(std::string_view startFile, const std::string& systemPath) {
    std::string name = normalizeFileName(startFile);
    const std::size_t pack = name.find(".zpk");
    // "Data\Game.ZPK" arrives here as "data/game.zpk" and becomes
    // "zpack<data/game.zpk>://index.gml"; a bare ".zpk" does not count as a pack.
    if (pack != std::string::npos && pack > 0 && name.find(".gml") == std::string::npos) {
        name = "zpack<" + name + ">://index.gml";
    }
    if (!platform::isAbsoluteName(name)) {
        String joined(systemPath + name);
        System::getFilePath(joined, false);
        name = joined.getString();
    }
    return name;
}

}  // namespace entry
