// Small services: buffers, number text, the cursor table, switches, the file reader of
// StringMethod::load and the shut-down clean-up.
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <new>
#include <string>

#include "core/system/PrintChannel.h"
#include "core/system/ServerOverride.h"
#include "core/system/System.h"
#include "core/system/SystemInternal.h"
#include "platform/paths.h"

namespace {

std::atomic<bool> fullJpegCode{false};

std::map<std::string, HICON>& cursorTable() {
    static auto* cursors = new std::map<std::string, HICON>;
    return *cursors;
}

std::atomic<WholeFileReader> wholeFileReader{readFromFileSystem};

}  // namespace

bool readFromFileSystem(const char* name, std::string& contents) {
    std::FILE* file = platform::openFile(name, "rb");
    if (file == nullptr) {
        return false;
    }
    contents.clear();
    char chunk[16384];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        contents.append(chunk, got);
    }
    const bool complete = std::ferror(file) == 0;
    std::fclose(file);
    return complete;
}

void* System::newbuf(int size) {
    if (size < 0) {
        return nullptr;
    }
    // Every library of the process shares this allocator, so a buffer may be freed in another one.
    return new (std::nothrow) char[size > 0 ? size : 1];
}

void System::deletebuf(const void* buffer) { delete[] static_cast<const char*>(buffer); }

const char* System::myitoa(int value) {
    // One buffer per thread: the text stays until the same thread's next call.
    thread_local char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return text;
}

std::pair<HICON, bool> System::RegisterCursor(const char* name, HICON cursor) {
    auto [it, inserted] = cursorTable().emplace(name != nullptr ? name : "", cursor);
    return {it->second, inserted};
}

HICON System::FindCursor(const char* name) {
    auto it = cursorTable().find(name != nullptr ? name : "");
    return it == cursorTable().end() ? nullptr : it->second;
}

void System::LoadFullJpegCode() { fullJpegCode.store(true); }

bool System::isFullJpegCode() { return fullJpegCode.load(); }

void System::releaseSystemMem() {
    releaseClassRegistry();
    processPrintChannel().clearQueue();
    getSystemPath().clear();
    serveroverride::releaseCache();
}

void setWholeFileReader(WholeFileReader reader) {
    wholeFileReader.store(reader != nullptr ? reader : readFromFileSystem);
}

bool readWholeFile(const char* name, std::string& contents) {
    return name != nullptr && wholeFileReader.load()(name, contents);
}
