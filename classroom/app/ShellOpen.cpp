/*
 * Gives an address to the desktop's opener and, when that fails, looks up the extension's class
 * and the class's open command and starts that program. The command text is cut at its placeholder
 * before splitCommand sees it, and the address is added afterwards, so blanks or quotes in the
 * address cannot split it. A missing key, an empty class, an unclosed quote or a command without
 * words ends in false.
 */
#include "ShellOpen.h"

#include <optional>
#include <string>
#include <vector>

#include "platform/opener.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/registry.h"

namespace classroom {
namespace {

// Words of a command line: blanks separate them, double quotes group them (a backslash escapes a
// quote inside); an unclosed quote makes no command.
std::optional<std::vector<std::string>> splitCommand(std::string_view command) {
    std::vector<std::string> words;
    std::string current;
    // inWord is kept apart from current being empty so that a bare "" still yields an empty word.
    bool inWord = false, quoted = false;
    for (std::size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < command.size() && command[i + 1] == '"') {
                current += command[++i];
            } else {
                // A backslash before anything but a quote stays as it is, so "C:\Tools\view.exe"
                // keeps its separators.
                current += c;
            }
        } else if (c == ' ' || c == '\t') {
            if (inWord) words.push_back(std::move(current));
            current.clear();
            inWord = false;
        } else {
            // Quotes do not end a word: a"b c"d becomes the single word ab cd.
            inWord = true;
            if (c == '"') {
                quoted = true;
            } else {
                current += c;
            }
        }
    }
    if (quoted) return std::nullopt;
    if (inWord) words.push_back(std::move(current));
    return words;
}

std::optional<std::string> defaultValue(const std::string& key) {
    if (!platform::regKeyExists(platform::Hive::ClassesRoot, key)) return std::nullopt;
    return platform::regGetString(platform::Hive::ClassesRoot, key, "");
}

}  // namespace

bool openWithShell(std::string_view address, std::string_view extension,
                   const std::function<bool(std::string_view)>& opener) {
    if (opener ? opener(address) : platform::openUrl(address)) return true;
    const auto type = defaultValue(std::string(extension));
    if (!type || type->empty()) return false;
    const auto command = defaultValue(*type + "\\shell\\open\\command");
    if (!command) return false;
    std::string text = *command;
    // Everything from the placeholder on is dropped: view.exe "%1" /n leaves view.exe. The quoted
    // form is sought first because cutting inside the quotes would leave one open, and
    // splitCommand would refuse the text.
    if (const std::size_t at = text.find("\"%1\""); at != std::string::npos) {
        text.erase(at);
    } else if (const std::size_t plain = text.find("%1"); plain != std::string::npos) {
        text.erase(plain);
    }
    auto words = splitCommand(text);
    if (!words || words->empty()) return false;
    const std::string program = words->front();
    words->erase(words->begin());
    words->emplace_back(address);  // one argument whatever it holds
    return platform::startDetached(platform::mapName(program), *words);
}

}  // namespace classroom
