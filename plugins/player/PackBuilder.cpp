/*
 * Packs a folder of lesson material into one .zpk file through the runtime's pack functions. A
 * page sends commands to fun(): two of them pick the source and the save folder, which stay in
 * source_ and save_, and the third runs build(). build() needs both folders, then finds the first
 * caption and the first sound file by name, makes the pack and adds the sound, followed by the
 * remaining files. Failures in build() are printed, and a refusal before the pack is made also
 * shows a message box.
 */
#include "PackBuilder.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <new>
#include <system_error>
#include <vector>

#include "core/files/File.h"
#include "core/system/System.h"
#include "platform/dialogs.h"
#include "platform/gbk.h"
#include "platform/msgbox.h"
#include "platform/paths.h"
#include "render/windows/Window.h"

namespace lessonplayer {

namespace {

// The folder's entry names (GBK) in name order: the file system lists them in no order, and "the
// first caption file" has to mean the same one every time.
std::vector<std::string> entriesByName(const std::string& folder) {
    std::vector<std::string> names;
    // With an error code given, a folder that cannot be opened gives an empty list rather than an
    // exception, and build() then reports a missing caption file.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(platform::resolve(folder), error)) {
        names.push_back(platform::toGbkName(entry.path().filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The text after the last '.', or empty.
std::string extensionOf(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// Extensions are compared exactly, so "a.lrc" matches "lrc" and "a.LRC" does not; the answer is
// empty when nothing matches.
std::string firstWithExtension(const std::vector<std::string>& names, const char* extension) {
    for (const std::string& name : names) {
        if (extensionOf(name) == extension) return name;
    }
    return {};
}

}  // namespace

int CreatPak::ISTHISCLASS(int code) {
    static const int own = System::hascord("CreatPak");
    return code == own ? 1 : Item::ISTHISCLASS(code);
}
Item* CreatPak::clone() { return new (std::nothrow) CreatPak(); }
const char* CreatPak::getClassName() { return "CreatPak"; }
const char* CreatPak::GetRecordName() { return Item::GetRecordName(); }

// Answers 1 for its three commands even when the picker is cancelled or build() fails; the outcome
// shows only in printed lines and message boxes.
std::intptr_t CreatPak::fun(int code, const char* args, Item* caller) {
    static const int openPath = System::hascord("OpenPath"), savePath = System::hascord("SavePath"),
                     creatZpk = System::hascord("CreatZpk");
    if (code == openPath) {
        if (pickFolder(source_)) {
            const std::filesystem::path folder = platform::resolve(source_);
            if (::chdir(folder.c_str()) != 0) System::Print("OpenPath: cannot enter %s", source_.c_str());
            System::Print("%s", source_.c_str());
        }
        return 1;
    }
    if (code == savePath) {
        if (pickFolder(save_)) System::Print("%s", save_.c_str());
        return 1;
    }
    if (code == creatZpk) {
        build();
        return 1;
    }
    return Item::fun(code, args, caller);
}

// Leaves folder as it was on a cancel, so an earlier choice stays in force.
bool CreatPak::pickFolder(std::string& folder) {
    platform::FolderRequest request;
    Window* window = getWindow();
    request.owner = window ? window->getHWnd() : nullptr;
    request.title = "Please Pick a Directory";
    request.startFolder = "c:/";
    const std::optional<std::string> chosen = platform::chooseFolder(request);
    if (!chosen || chosen->empty()) {
        System::Print("选择文件目录出错 - 目录名为空");
        return false;
    }
    folder = *chosen;
    // build() appends bare file names to the folder, so "d:/lesson" has to become "d:/lesson/"
    // first.
    if (folder.back() != '/' && folder.back() != '\\') folder += '/';
    return true;
}

void CreatPak::box(const char* text, const char* caption) {
    Window* window = getWindow();
    platform::messageBox(window ? window->getHWnd() : nullptr, text, caption, 0);
}

bool CreatPak::build() {
    if (source_.empty()) {
        box("未选择声音图片文件夹", "错误");
        System::Print("没有路径");
        return false;
    }
    if (save_.empty()) {
        box("未选择包存放路径", "错误");
        System::Print("没有路径");
        return false;
    }
    const std::vector<std::string> names = entriesByName(source_);
    const std::string caption = firstWithExtension(names, "lrc");
    if (caption.empty()) {
        box("未找到路径中的LRC文件", "错误");
        System::Print("未找到路径中的LRC文件");
        return false;
    }
    // A pack without the sound would play nothing: refused before the pack is made.
    const std::string sound = firstWithExtension(names, "mp3");
    if (sound.empty()) {
        box("未找到路径中的MP3文件", "错误");
        System::Print("未找到路径中的MP3文件");
        return false;
    }
    // The extension matched "lrc" exactly, so the 4 bytes cut are ".lrc": "unit1.lrc" gives
    // "unit1.zpk".
    const std::string packPath = save_ + caption.substr(0, caption.size() - 4) + ".zpk";
    void* pack = File::CreatePackFile(packPath.c_str());
    if (pack == nullptr) {
        System::Print("Create pak error");
        return false;
    }
    const std::filesystem::path folder = platform::resolve(source_);
    if (::chdir(folder.c_str()) != 0) System::Print("CreatZpk: cannot enter %s", source_.c_str());
    if (File::AddFileToPackFile(pack, (source_ + sound).c_str(), "1.mp3") != 1) {
        System::Print("Add pak error");
        return false;
    }
    for (const std::string& name : names) {
        if (name == caption || name == sound || name == "." || name == ".." || name == "Thumbs.db") continue;
        // A pack left in the source folder by an earlier build is in names; when both folders are
        // the same, it can carry the very path of the pack being written.
        if (platform::gbkLower(extensionOf(name)) == "zpk") continue;
        // Entry names are stored in lower case: "Pic1.JPG" becomes "pic1.jpg" in the pack.
        if (File::AddFileToPackFile(pack, (source_ + name).c_str(), platform::gbkLower(name).c_str()) != 1) {
            System::Print("Add pak error");
            return false;
        }
    }
    box("打包完毕", "提示");
    return true;
}

}  // namespace lessonplayer
