#pragma once
// The event recorder: what happens in a window, written to a record file with time stamps, and played
// back from one. The file opens with "qzmRecordFile"; its body is a stream of tagged items (channel
// data, channel added, channel removed, time mark, end). Elements take part as channels.
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/items/Item.h"

// A participant of a recording: its data is written under its channel number, and given back under
// the same number when the file is played.
class QEL2_API RecordChannel {
public:
    RecordChannel(std::uint16_t value, std::string name) : value_(value), name_(std::move(name)) {}
    virtual ~RecordChannel() = default;
    RecordChannel(const RecordChannel&) = delete;
    RecordChannel& operator=(const RecordChannel&) = delete;

    void addRef() { ++refs_; }
    void release() {
        if (--refs_ == 0) delete this;
    }
    std::uint16_t value() const { return value_; }
    const std::string& name() const { return name_; }

    // Playback: one item of data, at the elapsed time of the recording.
    virtual void OnData(const char* data, int length, std::int64_t elapsed) {}
    // The recorder stops: the channel lets go of it.
    virtual void stop() {}

private:
    std::uint16_t value_;
    std::string name_;
    int refs_ = 1;
};

// The record file: a stdio stream with its path, shared by reference count.
class QEL2_API RecordFile {
public:
    static constexpr char kMagic[14] = "qzmRecordFile";
    static constexpr int kHeaderSize = 22;

    RecordFile() = default;
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;
    void addRef() { ++refs_; }
    void release() {
        if (--refs_ == 0) delete this;
    }

    bool openWrite(const char* path);  // writes the header
    bool openRead(const char* path);   // checks the whole magic and passes over the two words
    bool reopenRead();
    bool write(const void* bytes, std::size_t count);
    // Reads exactly count bytes; a null buffer rewinds to the start instead.
    bool read(void* buffer, std::size_t count);
    void close();

private:
    std::string path_;
    std::FILE* file_ = nullptr;
    int refs_ = 1;
};

class QEL2_API Recorder {
public:
    enum State { IDLE = 0, PLAYING = 1, RECORDING = 2 };
    static constexpr std::uint8_t TAG_DATA = 0, TAG_ADD = 1, TAG_REMOVE = 2, TAG_TIME = 3, TAG_SEEK = 4, TAG_END = 5;
    // Makes the channel that a played file names; by default a channel that keeps nothing.
    using ChannelMaker = std::function<RecordChannel*(std::uint16_t value, const std::string& name)>;

    Recorder() = default;
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Takes over the stream's reference.
    void startRecording(RecordFile* file, std::int64_t now);
    void startPlaying(RecordFile* file, std::int64_t now);
    // Plays the same file again from its start.
    bool replay(std::int64_t now);
    void setChannelMaker(ChannelMaker maker) { maker_ = std::move(maker); }

    // Recording: a channel joins (the recorder holds a reference) and gets its number; it leaves;
    // its data. Numbers start at 1 and are given back when a channel leaves.
    int addChannel(RecordChannel* channel);
    void removeChannel(int number);
    void writeData(int number, const char* data, int length);

    // Once per frame: recording writes a time mark; playing hands out every item up to the time.
    void step(std::int64_t now);
    void stop();

    State state() const { return state_; }
    RecordChannel* channel(int number) const;

private:
    void takeFile(RecordFile* file);
    int takeNumber();
    void giveNumber(int number);
    void attach(int number, RecordChannel* channel);
    void detach(int number);
    bool put(const void* bytes, std::size_t count);
    bool putU16(std::uint16_t value);
    bool readU16(std::uint16_t& value);
    bool readBytes(int length);
    void playUpTo(std::int64_t elapsed);
    void writeTime(std::int64_t elapsed);

    State state_ = IDLE;
    RecordFile* file_ = nullptr;
    std::int64_t start_ = 0;
    std::int64_t lastMark_ = 0;  // the last time mark played
    std::int64_t current_ = 0;   // the last time mark written
    std::vector<char> buffer_;
    std::vector<int> freeNumbers_;
    int nextNumber_ = 1;
    std::map<int, RecordChannel*> channels_;
    ChannelMaker maker_;
};

// The element that drives a recorder for its window. Nothing in the runtime makes one or registers a
// class name for it.
class QEL2_API qel2_Record : public Item {
public:
    ~qel2_Record() override;
    void update() override;
    void setSrc(const char* source) override;
    char* getSrc() override;
    std::intptr_t fun(int code, const char* args, Item* caller) override;
    using Item::fun;

private:
    friend struct RecordDriver;  // whatever runs a recording: a tool, or a test
    qel2_Record();
    void RecordToFile(const char* path);
    void PlayFromFile(const char* path);
    void Stop();

    Recorder* recorder_ = nullptr;
};
