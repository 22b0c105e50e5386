// The event recorder: the record file byte for byte, playback in time with its marks, channel numbers
// given back and reused, damaged files that end the replay at the last whole item, and the element
// that asks its window's elements to join.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/items/Event.h"
#include "core/items/Record.h"
#include "core/system/System.h"
#include "testsupport/FileContents.h"
#include "testsupport/TemporaryFolder.h"

namespace fs = std::filesystem;

namespace {

// Notes what playback hands it.
class NotingChannel : public RecordChannel {
public:
    NotingChannel(std::uint16_t value, const std::string& name, std::vector<std::string>& notes)
        : RecordChannel(value, name), notes_(notes) {}
    void OnData(const char* data, int length, std::int64_t elapsed) override {
        notes_.push_back(name() + ":" + std::string(data, static_cast<std::size_t>(length)) + "@" + std::to_string(elapsed));
    }
    void stop() override { notes_.push_back(name() + " stopped"); }

private:
    std::vector<std::string>& notes_;
};

std::string u16(int v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
std::string mark(std::int64_t t) {
    std::string out(1, '\x03');
    for (int i = 0; i < 8; ++i) out += static_cast<char>((static_cast<std::uint64_t>(t) >> (8 * i)) & 0xFF);
    return out;
}
std::string header() { return std::string("qzmRecordFile\0", 14) + u16(0) + u16(0) + u16(22) + u16(0); }

class Recording : public ::testing::Test {
protected:
    // Records: "mouse" joins (number 1), 250 ms pass, it sends "ab" and leaves; "keys" joins and gets 1
    // again, sends "k"; 400 ms; then the recording stops.
    void recordSample() {
        auto* file = new RecordFile();
        ASSERT_TRUE(file->openWrite(path_.c_str()));
        Recorder recorder;
        recorder.startRecording(file, 1000);
        auto* mouse = new RecordChannel(7, "mouse");
        EXPECT_EQ(recorder.addChannel(mouse), 1);
        mouse->release();
        recorder.step(1250);
        recorder.writeData(1, "ab", 2);
        recorder.removeChannel(1);
        auto* keys = new RecordChannel(9, "keys");
        EXPECT_EQ(recorder.addChannel(keys), 1) << "the number came back";
        keys->release();
        recorder.writeData(1, "k", 1);
        recorder.step(1400);
        recorder.stop();
        EXPECT_EQ(recorder.state(), Recorder::IDLE);
    }
    std::string sampleBytes() {
        return header() + mark(0) + "\x01" + u16(7) + u16(1) + u16(5) + "mouse" + mark(250) + std::string(1, '\0') +
               u16(1) + u16(2) + "ab" + "\x02" + u16(1) + "\x01" + u16(9) + u16(1) + u16(4) + "keys" +
               std::string(1, '\0') + u16(1) + u16(1) + "k" + mark(400) + mark(1400) + "\x05";
    }
    // Plays the file, stepping at the given times, and returns what the channels saw.
    std::vector<std::string> play(const fs::path& file, const std::vector<std::int64_t>& times, Recorder::State* end = nullptr) {
        std::vector<std::string> notes;
        auto* stream = new RecordFile();
        if (!stream->openRead(file.c_str())) {
            stream->release();
            notes.push_back("refused");
            return notes;
        }
        Recorder recorder;
        recorder.setChannelMaker([&notes](std::uint16_t value, const std::string& name) -> RecordChannel* {
            notes.push_back("join " + name + " " + std::to_string(value));
            return new NotingChannel(value, name, notes);
        });
        recorder.startPlaying(stream, 5000);
        for (std::int64_t t : times) {
            recorder.step(5000 + t);
            notes.push_back("t" + std::to_string(t));
        }
        if (end) *end = recorder.state();
        return notes;
    }

    testsupport::TemporaryFolder folder_;
    std::string path_ = (folder_.path() / "session.rec").string();
};

}  // namespace

TEST_F(Recording, TheFileHoldsTheHeaderAndEveryItemInOrder) {
    recordSample();
    const std::string bytes = testsupport::readFile(path_);
    ASSERT_GE(bytes.size(), 22u);
    EXPECT_EQ(bytes.substr(0, 22), std::string("qzmRecordFile\0\0\0\0\0\x16\0\0\0", 22));
    EXPECT_EQ(bytes, sampleBytes());
}

TEST_F(Recording, PlaybackHandsOutItemsWhenTheirTimeHasCome) {
    recordSample();
    Recorder::State end = Recorder::PLAYING;
    const std::vector<std::string> notes = play(path_, {100, 249, 250, 399, 2000}, &end);
    const std::vector<std::string> expected = {
        "join mouse 7", "t100", "t249",
        // At 250 the mark is reached: the data, the leave, the second join and its data, up to the next mark.
        "mouse:ab@250", "mouse stopped", "join keys 9", "keys:k@250", "t250", "t399",
        // The end item stops the recorder and its channels.
        "keys stopped", "t2000"};
    EXPECT_EQ(notes, expected);
    EXPECT_EQ(end, Recorder::IDLE);
}

TEST_F(Recording, ADamagedFileEndsTheReplayAtTheLastWholeItem) {
    recordSample();
    const std::string whole = testsupport::readFile(path_);
    const std::vector<std::string> full = play(path_, {100000});
    for (std::size_t cut = 22; cut < whole.size(); ++cut) {
        const fs::path partial = folder_.path() / "cut.rec";
        std::ofstream(partial, std::ios::binary) << whole.substr(0, cut);
        Recorder::State end = Recorder::PLAYING;
        const std::vector<std::string> notes = play(partial, {100000}, &end);
        EXPECT_EQ(end, Recorder::IDLE) << cut;
        // What a cut file gives is the start of what the whole one gives, without half items.
        ASSERT_LE(notes.size(), full.size()) << cut;
        for (std::size_t i = 0; i + 1 < notes.size(); ++i) {
            if (notes[i].find(':') != std::string::npos) {
                EXPECT_NE(std::find(full.begin(), full.end(), notes[i]), full.end()) << cut << " " << notes[i];
            }
        }
    }
    // An unknown tag in the middle ends the replay there.
    std::string odd = header() + mark(0) + "\x09" + "\x01" + u16(1) + u16(1) + u16(1) + "x";
    std::ofstream(folder_.path() / "odd.rec", std::ios::binary) << odd;
    EXPECT_EQ(play(folder_.path() / "odd.rec", {10}), (std::vector<std::string>{"t10"}));
}

TEST_F(Recording, OnlyTheWholeMagicOpensAFile) {
    struct Case {
        std::string bytes;
        bool opens;
    } cases[] = {{header(), true},
                 {std::string("qzmRecordFilX\0", 14) + std::string(8, '\0'), false},
                 {std::string("qzmRecordFile!", 14) + std::string(8, '\0'), false},
                 {std::string("qzmRecordFile\0", 14) + std::string(7, '\0'), false},
                 {"", false}};
    for (const Case& c : cases) {
        std::ofstream(path_, std::ios::binary) << c.bytes;
        auto* file = new RecordFile();
        EXPECT_EQ(file->openRead(path_.c_str()), c.opens) << c.bytes.size();
        file->release();
    }
}

TEST_F(Recording, ReplayStartsTheSameFileAgain) {
    recordSample();
    std::vector<std::string> notes;
    auto* stream = new RecordFile();
    ASSERT_TRUE(stream->openRead(path_.c_str()));
    Recorder recorder;
    recorder.setChannelMaker([&notes](std::uint16_t value, const std::string& name) -> RecordChannel* {
        return new NotingChannel(value, name, notes);
    });
    recorder.startPlaying(stream, 0);
    recorder.step(100000);
    EXPECT_EQ(recorder.state(), Recorder::IDLE);
    ASSERT_TRUE(recorder.replay(0));
    recorder.step(100000);
    EXPECT_EQ(std::count(notes.begin(), notes.end(), "mouse:ab@100000"), 2);
}

// Whatever drives a recording element: here the test.
struct RecordDriver {
    static qel2_Record* make() { return new qel2_Record(); }
    static void record(qel2_Record& r, const char* path) { r.RecordToFile(path); }
    static void stop(qel2_Record& r) { r.Stop(); }
};

namespace {

// Stands where the window is: the class the recording element looks for above itself.
class WindowStandIn : public Item {
public:
    int ISTHISCLASS(int code) override { return code == System::hascord("Window") ? 1 : Item::ISTHISCLASS(code); }
    Item* clone() override { return new WindowStandIn(); }
};

// Joins any recording it is told of and sends one item at once.
class Joiner : public Item {
public:
    Item* clone() override { return new Joiner(); }
    bool OnEvent(int type, Event* event) override {
        if (type == Event::EVENT_RECORD) {
            auto* recorder = reinterpret_cast<Recorder*>(event->wParam);
            auto* channel = new RecordChannel(3, "joiner");
            const int number = recorder->addChannel(channel);
            channel->release();
            recorder->writeData(number, "hi", 2);
        }
        return Item::OnEvent(type, event);
    }
};

}  // namespace

TEST_F(Recording, TheElementAsksItsWindowsElementsToJoin) {
    WindowStandIn window;
    auto* joiner = new Joiner();
    window.append(joiner);
    qel2_Record* element = RecordDriver::make();
    window.append(element);
    RecordDriver::record(*element, path_.c_str());
    RecordDriver::stop(*element);
    const std::string bytes = testsupport::readFile(path_);
    EXPECT_NE(bytes.find(std::string("\x01") + u16(3) + u16(1) + u16(6) + "joiner" + std::string(1, '\0') + u16(1) + u16(2) + "hi"),
              std::string::npos);
    EXPECT_EQ(bytes.back(), '\x05');
    EXPECT_STREQ(element->getSrc(), "");
    window.delAllChild();
    window.__tidy();
}
