#pragma once
// File: the runtime's whole-file reader, and behind it the memory file cache shared by the whole
// process.
//
// A File holds the complete content of one file, NUL-terminated, and a read position. Loads with a
// keep time above 0 go through the cache: the first load of a name reads it and enters a cached File
// for it; later loads of the same name (compared without regard to ASCII case) share that content by
// pointer. A cached File stays while anyone shares it and is released by a sweep once it has been
// idle longer than its keep time (at most 40000 ms). Names may be plain paths (absolute by
// platform::isAbsoluteName, else below the current script folder), "file:///" names, "RC:/" resource copies,
// "zpack<pack>://entry" pack entries; loads remove DES and XOR envelopes.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "core/Qel2Export.h"
#include "core/files/ReadPurpose.h"
#include "platform/wintypes.h"

class String;

// Orders cache keys without regard to ASCII case; both bytes of a GBK character compare exactly.
struct QEL2_API CompareScriptName {
    bool operator()(const std::string& a, const std::string& b) const;
};
using MemFileMap = std::map<std::string, class File*, CompareScriptName>;

class QEL2_API File {
public:
    static constexpr int kMaxKeepMs = 40000;

    // Keep time 300000, so 40000.
    File();
    explicit File(int keepMs);
    // As File(keepMs), then load.
    File(const char* name, const char* mode, int keepMs, files::ReadPurpose purpose = files::ReadPurpose::kData);
    // Leaves the cache when it is the cached File of its name, then frees its content.
    ~File();
    // A copy would free the same content twice.
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Loads the whole file; the content or null. For kScript a pack entry must match its checksum: it is
    // checked in the read that loads it, and a cached entry that was loaded for data, so unchecked, is
    // not shared but read again with the check for this File alone.
    char* load(const char* name, const char* mode, files::ReadPurpose purpose = files::ReadPurpose::kData);
    char* getFileBuf() const { return content_; }
    int size() const { return size_; }
    const char* getFileName() const { return name_.c_str(); }
    std::uint32_t getLoadDelay() const { return loadDelay_; }
    int getKeepTime() const { return keepTime_; }
    // Gives the content back: a shared content to its cached File, an owned one to the heap.
    void free();

    void lock() { lockCount_.fetch_add(1); }
    void unlock();
    int isLock() const { return lockCount_.load() > 1 ? 1 : 0; }
    // Deletes the object when nobody holds it.
    void release();
    bool isTomeout(std::int64_t& now) const;

    // Reading at the read position: fread gives the count copied (-1 without content), getc the byte
    // as 0..255 (0 at the end), fseek the new position (origin 0 start, 1 current, 2 end; a result
    // beyond the size, negative ones included, becomes the size).
    int fread(void* buffer, int count);
    int getc();
    int fseek(std::int32_t offset, int origin);

    // Makes this File the cached File of name with a copy of the bytes (held for the whole run).
    void createFileByPointBuf(const char* name, const char* data, int size);
    // The same with a resource registered by start-up (registerFileResource); a missing resource
    // leaves an empty entry. Always true.
    bool loadFileOfResource(const char* name, int id, const char* type, HINSTANCE module);

    static File* findFileInMem(const char* key);
    // The table itself; hold cacheLock while using it.
    static MemFileMap& getMemFileMap();
    static std::recursive_mutex& cacheLock();
    // A name to its cache key, in place: joined to the current script folder unless it is absolute
    // (platform::isAbsoluteName: a ':' or a leading slash of either kind), normalised ('/' separators, "file:///" and ".." removed) and lower-cased.
    static void getFullFileName(String& name);
    static void setCurPath(const char* path);
    static const char* getCurPath();
    // Releases idle cached Files (at most every 10000 ms); runs at the start of every load.
    static void checkFreeFileBuf();
    static void releaseAllMemFile();
    static std::uint32_t getAllMemFileSize();
    // Bytes read from disk and packs that are still held (the debug overlay shows it).
    static std::int64_t getLoadedBytes();
    // Replaces the second half of the envelope key.
    static void setDESKey(const char key[8]);
    static void regLoadFilePrc(char* (*hook)(const char*, int*));
    static int openZipFile(const char*) { return 0; }
    static int addAFileOfZip(const char*, int, int) { return 1; }

    // Packs: an opaque pack handle (kept by the runtime for the whole run, null on failure); adding a
    // disk file under a lower-cased inner name (1, or a negative PackAddResult); the size and
    // checksum of a disk file (0 and both outputs 0 when it is missing, else 1).
    static void* CreatePackFile(const char* path);
    static int AddFileToPackFile(void* pack, const char* file, const char* name);
    static int GetFileKeyAndSize(const char* path, std::uint32_t& size, std::uint32_t& key);

private:
    void shareFrom(File* cached);
    // Takes a file that has left the cache table: freed now when nothing reads it, else by a later
    // sweep (or the release of every file) once its readers are gone. Under the cache lock.
    static void retireCacheEntry(File* file);
    // Frees the retired files that nothing reads any more. Under the cache lock.
    static void freeRetiredEntries();
    void readDirect(const std::string& key, const char* mode, files::ReadPurpose purpose);

    char* content_ = nullptr;
    std::string name_;
    int size_ = 0;
    std::atomic<int> lockCount_{1};
    File* shared_ = nullptr;
    std::atomic<std::int64_t> lastUse_{0};
    int keepTime_ = kMaxKeepMs;
    int readPosition_ = 0;
    std::uint32_t loadDelay_ = 0;
    // The content is a pack entry read for data: its checksum may not have been checked.
    bool uncheckedPackEntry_ = false;
    // Made by createFileByPointBuf, which holds one lock of its own on the object.
    bool madeFromBuffer_ = false;
};

// A name resolved against the folder of the script file that refers to it, as a cache key; an absolute
// name is returned as it is.
std::string getFullFileNameFrom(const char* baseFile, const char* name);
// The size of a disk file, -1 when it cannot be read.
int getDiskFileSize(const char* path);
// Shows the cache's entries in the desktop's text viewer.
void showMemFileList();

// Resources of the runtime ("RC:/" names): start-up registers the bytes of each built-in resource
// under its id and type; loadFileOfResource copies them into the cache.
void registerFileResource(int id, const char* type, const void* data, std::size_t size);
