// The lesson pack builder: folders chosen through the (headless) folder chooser, the pack it writes
// read back with the pack format's own parser, and the built pack played by the player.
#include "PackBuilder.h"
#include "PlayerFixture.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

#include "core/files/PackFormat.h"
#include "platform/gbk.h"
#include "platform/msgbox.h"

using namespace playertest;

namespace {

// The inner names of a pack in the order their bytes were stored; empty when there is no pack.
std::vector<std::string> storedNames(const std::filesystem::path& pack) {
    // A pack that was not written leaves the stream unopened and the buffer empty, which the size
    // test below turns into an empty list.
    std::ifstream in(pack, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Without this test the start of the trailer, counted back from the end, would lie before the
    // buffer for a short file.
    if (bytes.size() < files::kPackTrailerSize) return {};
    // The pack is read from its end: the trailer is the last kPackTrailerSize bytes and tells
    // where the directory lies and how long it is.
    const auto trailer = files::parsePackTrailer(bytes.data() + bytes.size() - files::kPackTrailerSize, bytes.size());
    if (!trailer) return {};
    std::string error;
    const auto directory = files::parsePackDirectory(bytes.data() + trailer->directoryOffset, trailer->directorySize,
                                                     trailer->directoryOffset, &error);
    if (!directory) return {};
    std::vector<files::PackEntry> entries;
    for (const auto& [name, entry] : *directory) entries.push_back(entry);
    // The directory is keyed by name, which says nothing about where the bytes lie; the offsets
    // give the order in which the files were stored.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.offset < b.offset; });
    std::vector<std::string> names;
    for (const auto& entry : entries) names.push_back(entry.name);
    return names;
}

// The newest recorded box as "caption|text", or an empty string when there was none, so one
// comparison checks both parts.
std::string lastBox() {
    const auto boxes = platform::recordedMessageBoxes();
    return boxes.empty() ? std::string() : boxes.back().caption + "|" + boxes.back().text;
}

// Adds to the player page a folder of lesson material, a folder for packs and the pack builder
// element in the same window. Tests drive the builder by method name, as a page does, and read its
// result from the recorded message boxes and the files on disk.
class lesson_player_pack_builder : public PlayerPage {
protected:
    void SetUp() override {
        PlayerPage::SetUp();
        source = folder.path() / "material";
        save = folder.path() / "out";
        std::filesystem::create_directories(source);
        std::filesystem::create_directories(save);
        builder = made<lessonplayer::CreatPak>("CreatPak");
        ASSERT_NE(builder, nullptr);
        window.append(builder);
        builder->OnCreat();
        // Drops boxes from the set-up, so that lastBox() reports only what the test itself caused.
        platform::clearRecordedMessageBoxes();
        // OpenPath makes the chosen folder the working directory of the whole process, so the old
        // one is kept for TearDown.
        saved = std::filesystem::current_path();
    }
    void TearDown() override {
        // Goes back first, while the temporary folder still exists; otherwise later tests would
        // run from a directory inside it.
        std::filesystem::current_path(saved);
        PlayerPage::TearDown();
    }
    // Files of the lesson material by name: the sound and picture are the committed ones, others text.
    void material(const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            // The lower-cased name only picks the content; the file itself keeps the given
            // spelling, which the upper-case cases depend on.
            const std::string lower = platform::gbkLower(name);
            if (lower.ends_with(".mp3")) {
                std::filesystem::copy_file(lessonFile("1.mp3"), source / name);
            } else if (lower.ends_with(".jpg")) {
                std::filesystem::copy_file(lessonFile("pic1.jpg"), source / name);
            } else {
                testsupport::writeFile(source / name, "[NAME:" + name + "]\n");
            }
        }
    }
    // The chooser hands out queued answers in order, so the source folder is queued first, to
    // match OpenPath being called before SavePath.
    void chooseBoth(const std::filesystem::path& saveTo) {
        platform::queueDialogAnswer(source.string());
        platform::queueDialogAnswer(saveTo.string());
        call("OpenPath");
        call("SavePath");
    }
    std::intptr_t call(const char* method) { return builder->fun(method, "", nullptr); }

    std::filesystem::path source;
    std::filesystem::path save;
    std::filesystem::path saved;
    lessonplayer::CreatPak* builder = nullptr;
};

TEST_F(lesson_player_pack_builder, BuildsOnePackPerFolder) {
    struct Case {
        std::vector<std::string> files;
        const char* pack;  // null: no pack
        std::vector<std::string> stored;
        const char* box;
    } cases[] = {
        {{"lesson1.lrc", "voice.mp3", "p1.jpg"}, "lesson1.zpk", {"1.mp3", "p1.jpg"}, "提示|打包完毕"},
        {{"Lesson1.LRC", "voice.mp3"}, nullptr, {}, "错误|未找到路径中的LRC文件"},
        {{"b.lrc", "a.lrc", "voice.mp3"}, "a.zpk", {"1.mp3", "b.lrc"}, "提示|打包完毕"},
        {{"x.lrc", "voice.mp3", "Pic.JPG", "old.ZPK", "Thumbs.db", "more.mp3"}, "x.zpk", {"1.mp3", "pic.jpg", "voice.mp3"}, "提示|打包完毕"},
        {{"x.lrc", "p1.jpg"}, nullptr, {}, "错误|未找到路径中的MP3文件"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files.front() + ", " + c.files.back());
        // Files of the case before would otherwise join this pack, and copy_file reports an error
        // when its target already exists.
        std::filesystem::remove_all(source);
        std::filesystem::remove_all(save);
        std::filesystem::create_directories(source);
        std::filesystem::create_directories(save);
        material(c.files);
        chooseBoth(save);
        call("CreatZpk");
        EXPECT_EQ(lastBox(), c.box);
        if (c.pack) {
            EXPECT_EQ(storedNames(save / c.pack), c.stored);
        } else {
            // A refused build must not leave a half-written pack behind, so the message alone is
            // not enough.
            EXPECT_TRUE(std::filesystem::is_empty(save));
        }
    }
}

TEST_F(lesson_player_pack_builder, MissingFoldersAndACancelledPickerAreReported) {
    // With both folders missing only the source folder is reported; the save folder is asked about
    // once the source is set.
    call("CreatZpk");
    EXPECT_EQ(lastBox(), "错误|未选择声音图片文件夹");
    EXPECT_TRUE(linesContain(takeConsoleLines(), "没有路径"));
    platform::queueDialogAnswer(source.string());
    call("OpenPath");
    EXPECT_EQ(builder->sourceFolder(), source.string() + "/");
    EXPECT_EQ(std::filesystem::current_path(), source);
    call("CreatZpk");
    EXPECT_EQ(lastBox(), "错误|未选择包存放路径");
    // A cancelled picker keeps the folder it had.
    platform::queueDialogAnswer(std::nullopt);
    call("OpenPath");
    EXPECT_TRUE(linesContain(takeConsoleLines(), "选择文件目录出错 - 目录名为空"));
    EXPECT_EQ(builder->sourceFolder(), source.string() + "/");
    const auto requests = platform::dialogRequests();
    // One request for the answered chooser and one for the cancelled one; CreatZpk opens none of
    // its own.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests.back().kind, platform::DialogRequestRecord::Kind::Folder);
    EXPECT_EQ(requests.back().title, "Please Pick a Directory");
    EXPECT_EQ(requests.back().startFolder, "c:/");
}

// A built pack extended twice by the pack store's exported calls, as an authoring page adds material
// to a lesson: each extension writes where the directory was, so the pack is its entries, one
// directory and one trailer, and every entry reads back as its file.
TEST_F(lesson_player_pack_builder, ExtendingABuiltPackKeepsOneDirectory) {
    material({"grow.lrc", "voice.mp3", "pic1.jpg"});
    chooseBoth(save);
    call("CreatZpk");
    ASSERT_EQ(lastBox(), "提示|打包完毕");
    const std::filesystem::path packPath = save / "grow.zpk";
    // The expected content by inner name: the sound is listed as 1.mp3 because the builder renames
    // it, and grow.lrc is absent because it only names the pack.
    std::map<std::string, std::string> expected = {
        {"1.mp3", testsupport::readFile(source / "voice.mp3")}, {"pic1.jpg", testsupport::readFile(source / "pic1.jpg")}};
    const std::vector<std::vector<std::pair<std::string, std::string>>> extensions = {
        {{"p2.txt", "second picture's caption"}, {"notes/a.txt", std::string(5000, 'n')}},
        {{"p3.txt", "third"}},
    };
    for (const auto& extension : extensions) {
        // Opening an existing pack this way has to keep its entries, or the files of the build
        // would be missing at the end.
        void* pack = File::CreatePackFile(packPath.c_str());
        ASSERT_NE(pack, nullptr);
        for (const auto& [name, content] : extension) {
            // The same scratch file is overwritten for the next entry, so the store must have
            // taken the bytes by the time AddFileToPackFile returns.
            const std::filesystem::path file = folder.path() / "extra";
            testsupport::writeFile(file, content);
            ASSERT_EQ(File::AddFileToPackFile(pack, file.c_str(), name.c_str()), 1) << name;
            expected[name] = content;
        }
    }
    std::uint64_t entries = 0;
    std::uint64_t records = 0;
    for (const auto& [name, content] : expected) {
        entries += content.size();
        // A directory record takes 20 bytes, the name and one more byte, so "1.mp3" takes 26 and
        // the five names together 141. A directory left over from an earlier extension would make
        // the file larger than the sum checked below.
        records += 20 + name.size() + 1;
    }
    EXPECT_EQ(std::filesystem::file_size(packPath), entries + records + files::kPackTrailerSize);
    std::vector<std::string> names = storedNames(packPath);
    std::sort(names.begin(), names.end());
    std::vector<std::string> wanted;
    for (const auto& [name, content] : expected) wanted.push_back(name);
    // A std::map runs through its keys in sorted order, so wanted needs no sort of its own.
    EXPECT_EQ(names, wanted);
    for (const auto& [name, content] : expected) {
        SCOPED_TRACE(name);
        File* file = new File(300000);
        const std::string entry = "zpack<" + packPath.string() + ">://" + name;
        const char* bytes = file->load(entry.c_str(), "rb");
        ASSERT_NE(bytes, nullptr);
        // Built from pointer and size, since an MP3 holds zero bytes at which a plain C string
        // would end.
        EXPECT_EQ(std::string(bytes, static_cast<std::size_t>(file->size())), content);
        file->release();
    }
}

TEST_F(lesson_player_pack_builder, TheBuiltPackPlays) {
    material({"built.lrc", "voice.mp3", "pic1.jpg"});
    // Saved into RecvData, where ReadPak looks for packs, so the bare name "built" is enough to
    // load it.
    chooseBoth(folder.path() / "RecvData");
    call("CreatZpk");
    ASSERT_EQ(lastBox(), "提示|打包完毕");
    player->fun("ReadPak", "built", nullptr);
    EXPECT_NEAR(player->duration(), 100.0, 0.2);
    player->fun("Play", "", nullptr);
    frame(500);
    // 2205 frames are a tenth of a second at 22050 Hz. The samples are not compared with a
    // reference here; one that is not zero proves that sound comes out of the built pack.
    const std::vector<std::int16_t> out = pull(2205);
    EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](std::int16_t s) { return s != 0; }));
}

}  // namespace
