// Starting programs and showing texts in the desktop's text viewer.
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/system/String.h"
#include "core/system/System.h"
#include "core/system/SystemInternal.h"
#include "platform/clock.h"
#include "platform/gbk.h"
#include "platform/headless.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/registry.h"

namespace {

// Texts of up to two characters, an empty pair of quotes among them, count as no argument.
// commandLineFor and argumentsFor share this test, so they agree.
bool argumentIsGiven(const char* args) { return args != nullptr && std::strlen(args) > 2; }

// A program named with a folder or drive goes through the drive mapping; a bare name is searched on
// PATH by the process layer.
std::filesystem::path programLocation(const char* program) {
    const std::string_view name(program);
    if (name.find_first_of("/\\:") != std::string_view::npos) {
        return platform::resolve(name);
    }
    return std::filesystem::path(platform::gbkToUtf8(name));
}

}  // namespace

// Text that already starts with a quote is appended unchanged; anything else is quoted as a whole,
// so a b.txt becomes "a b.txt". createProcess does not use this line; it passes the list from
// argumentsFor.
std::string commandLineFor(const char* program, const char* args) {
    std::string line = program != nullptr ? program : "";
    if (!argumentIsGiven(args)) {
        return line;
    }
    if (args[0] == '"') {
        return line + " " + args;
    }
    return line + " \"" + args + "\"";
}

// The whole text is one argument and is not split at spaces. One pair of enclosing quotes is
// removed: "a b" is passed as a b.
std::vector<std::string> argumentsFor(const char* args) {
    if (!argumentIsGiven(args)) {
        return {};
    }
    std::string argument = args;
    if (argument.size() >= 2 && argument.front() == '"' && argument.back() == '"') {
        argument = argument.substr(1, argument.size() - 2);
    }
    return {argument};
}

bool System::createProcess(const char* program, const char* args) {
    // Must come first, since programLocation builds a string_view from the pointer.
    if (program == nullptr || program[0] == '\0') {
        return false;
    }
    std::vector<std::string> arguments;
    for (const std::string& argument : argumentsFor(args)) {
        arguments.push_back(platform::gbkToUtf8(argument));
    }
    return platform::startDetached(programLocation(program), arguments);
}

bool System::openNotepad(const char* text, int length) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    // Everything is checked before the file is written; a length of 0 is accepted.
    if (error || text == nullptr || length < 0) {
        return false;
    }
    const std::filesystem::path file = folder / "QELTMP2.TXT";
    const std::string fileName = platform::toGbkName(file);
    if (!StringMethod::save(fileName.c_str(), text, length)) {
        return false;
    }
    bool shown;
    if (platform::isHeadless()) {
        std::fprintf(stderr, "QELTMP2.TXT: %d bytes\n", length);
        shown = true;
    } else {
        // The desktop's opener stands for Notepad; one argument, no shell.
        shown = platform::startDetached("xdg-open", {file.string()});
    }
    // The viewer runs detached, so it gets two seconds to read the file before it is removed. The
    // caller is blocked for that time, without a display too.
    platform::sleepMs(2000);
    std::filesystem::remove(file, error);
    return shown;
}

// The extension is given without its dot: "abc" creates the key ".abc", which points to the type
// "abc_filetype" holding the description, icon and open command.
void System::createFileType(const char* programPath, const char* extension) {
    if (programPath == nullptr || extension == nullptr) {
        return;
    }
    using platform::Hive;
    const std::string program = programPath;
    const std::string type = std::string(extension) + "_filetype";
    const std::string dotKey = std::string(".") + extension;
    // If the extension's key cannot be created, no values are written.
    if (!platform::regCreateKey(Hive::ClassesRoot, dotKey)) {
        return;
    }
    platform::regSetString(Hive::ClassesRoot, dotKey, "", type);
    platform::regSetString(Hive::ClassesRoot, type, "", std::string(extension) + " 文件");
    platform::regSetString(Hive::ClassesRoot, type + "\\DefaultIcon", "", program + ",0");
    // The quotes keep a program path or file name with spaces in one piece; "%1" stands for the
    // opened file.
    platform::regSetString(Hive::ClassesRoot, type + "\\Shell\\Open\\Command", "",
                           "\"" + program + "\" \"%1\"");
}
