/*
 * Runs the updater UpdateSource against local web servers and checks what ends up in its pack and
 * in the installation folder around it. A typical test publishes files with a listing built by
 * listingOf, gives the element its pack, download address and listing name, and then lets runToEnd
 * start its thread and wait for it. Results are read only after that, through entryOf for the pack
 * and readFile for the disk. Signatures are tested against an nginx server, broken transfers and
 * pausing against a FaultServer. Elements that ran a thread are freed through release, and open
 * packs are closed at the end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/files/Checksum.h"
#include "core/files/NameRules.h"
#include "core/files/PackData.h"
#include "core/system/System.h"
#include "net/web/HttpDownloader.h"
#include "net/web/UpdateSource.h"
#include "testsupport/FileContents.h"
#include "testsupport/HttpFaultServer.h"
#include "testsupport/NginxServer.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/Signing.h"
#include "testsupport/TemporaryFolder.h"

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;
using webtest::Answer;
using webtest::FaultServer;
using webtest::Mode;

namespace {

// One file as a test publishes it. The checksum is not stored: listingOf computes it from bytes,
// whereas size is written as given.
struct Listed {
    std::string name;
    std::string bytes;
    std::uint32_t size;  // as the listing states it
};

// The usual case, where the stated size is the real one. An entry meant to state something else is
// written out as a braced Listed.
Listed listed(const std::string& name, const std::string& bytes) {
    return {name, bytes, static_cast<std::uint32_t>(bytes.size())};
}

// An update listing of the files: header, then size, checksum, name, NUL and the byte readers skip.
std::string listingOf(const std::vector<Listed>& files) {
    // The length of 10 covers the eight characters and the line end; the NUL after them is added
    // by the next statement.
    std::string listing("QELDIR2:\r\n", 10);
    listing += '\0';
    for (const Listed& file : files) {
        const std::uint32_t checksum = files::checksumOf(file.bytes.data(), file.bytes.size());
        for (std::uint32_t value : {file.size, checksum}) {
            // Writes each number with its lowest byte first, whatever the machine's own order: a
            // size of 14 becomes 0E 00 00 00. The entry for lesson/b.txt thus takes 4 + 4 + 12 + 1
            // + 1 = 22 bytes.
            for (int i = 0; i < 4; ++i) listing += static_cast<char>(value >> (8 * i));
        }
        // The NUL has to come from a string of explicit length, since a plain "\0" literal would
        // be appended as an empty string.
        listing += file.name + std::string(1, '\0') + "x";
    }
    return listing;
}

// The process's working folder ("open" moves it to the pack's folder), put back afterwards.
class UpdateWorkingFolder {
public:
    // Remembers the folder at construction, so it has to be made before a pack is opened. The
    // tests declare it first for that reason.
    UpdateWorkingFolder() : old_(fs::current_path()) {}
    ~UpdateWorkingFolder() { fs::current_path(old_); }

private:
    fs::path old_;
};

// Starts the element's thread with its first update pass and waits (at most 10 s) until the run ended.
bool runToEnd(UpdateSource& element) {
    element.update();
    // Running out of time is reported rather than asserted. The caller's ASSERT_TRUE then ends the
    // test before release() could free an element whose thread still runs.
    for (int i = 0; i < 2000 && element.islock(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return !element.islock();
}

// Frees the element as the tree does, once its thread has ended (at most 5 s).
void release(UpdateSource* element) {
    // del() starts the removal and canRelease() tells when the thread is gone; deleting earlier
    // would pull the object from under it. The assertion leaves only this helper, so on a timeout
    // the element is leaked instead of deleted.
    element->del();
    for (int i = 0; i < 1000 && !element->canRelease(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(element->canRelease());
    delete element;
}

std::string entryOf(const std::string& pack, const std::string& name) {
    files::PackData data(pack);
    auto bytes = data.readEntry(name);
    return bytes ? std::string(bytes->data(), bytes->size() - 1) : "<none>";
}

// Download files the updater left behind in a folder.
std::vector<std::string> leftovers(const fs::path& folder) {
    std::vector<std::string> names;
    // Looks only at the folder's direct children. Subfolders such as plug are not searched.
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find("updtmp") != std::string::npos || name.back() == '_' || name.find(".part") != std::string::npos) {
            names.push_back(name);
        }
    }
    return names;
}

}  // namespace

// Follows a first update into an empty pack and then a second one after a single change. The
// entries are chosen so that different rules apply: data stays in the pack, some kinds are also
// written to disk, a library is only laid beside the old one, and an unsuitable name is refused.
TEST(UpdateSource, FillsThePackSkipsWhatIsCurrentAndWritesProgramsAsReplacements) {
    UpdateWorkingFolder working;
    testsupport::TemporaryFolder folder;
    testsupport::NginxServer server(folder.path() / "nginx");
    ASSERT_TRUE(server.running());
    testsupport::SigningKey key("ED25519");
    testsupport::ScopedSetting setting("QEL_UPDATE_KEY", key.publicPem());

    // The first and fourth names carry capitals, and the first a backslash as well; they are
    // looked up later as img/a.gif and plug/a.dll, the normalized forms.
    std::vector<Listed> files = {listed("Img\\A.GIF", "GIF89a-picture"), listed("lesson/b.txt", "bbb"),
                                 listed("data.mdb", "MDB-version-2"), listed("plug/A.dll", "DLL-version-2"),
                                 listed("clip.avi", "AVI-new"), listed("../evil.txt", "evil"),
                                 {"zero.txt", "", 0}};
    // Captures files by reference, so calling it again after an entry has changed publishes the
    // new bytes with a fresh listing and signature.
    auto publish = [&] {
        const std::string listing = listingOf(files);
        writeFile(server.root() / "src/files.dir", listing);
        writeFile(server.root() / "src/files.dir.sig", key.sign(listing));
        for (const Listed& file : files) {
            // The server's files get normalized names, the form in which the updater asks for
            // them. Names with ".." are skipped, since writing them here would leave the src
            // folder.
            const std::string served = files::normalizedFileName(file.name);
            if (served.find("..") != std::string::npos) continue;
            writeFile(server.root() / "src" / served, file.bytes);
            // The listing's signature is not enough for a library; it needs one over its own bytes
            // as well.
            if (served.find(".dll") != std::string::npos) writeFile(server.root() / "src" / (served + ".sig"), key.sign(file.bytes));
        }
        // Placed where /src/../evil.txt points. The file could therefore be fetched, and its
        // absence later shows that the name was refused, not that the server lacked it.
        writeFile(server.root() / "evil.txt", "evil");
    };
    publish();
    const fs::path install = folder.path() / "install";
    // Both version-1 texts have the same 13 bytes in length as their successors, so a comparison
    // by size alone would miss the change.
    writeFile(install / "plug/a.dll", "DLL-version-1");
    writeFile(install / "data.mdb", "MDB-version-1");
    writeFile(install / "clip.avi", "AVI-old");  // same size as the listed one: stays
    const std::string pack = (install / "update.zpk").string();
    // The counter belongs to the class and keeps its value across tests, so only the difference is
    // checked below.
    const int systemFilesBefore = UpdateSource::IsDownLoadSystemFile();

    auto* first = new UpdateSource();
    first->fun("open", pack.c_str(), nullptr);
    first->setDownLoadUrl((server.base() + "/src/").c_str());
    first->setDirFileName("files.dir", 0, 0);
    ASSERT_TRUE(runToEnd(*first));
    EXPECT_TRUE(first->listingAuthenticated());
    EXPECT_TRUE(first->IsEnd());
    // In listing order: the picture, b.txt, the database, the library and the clip, 50 bytes in
    // all. zero.txt adds nothing, and the refused ../evil.txt is left out of the sum.
    const int listedBytes = 14 + 3 + 13 + 13 + 7;
    EXPECT_EQ(listedBytes, first->getNeedDownSize());
    // Nothing is in the pack yet, so the amount to download equals the amount listed.
    EXPECT_EQ(static_cast<unsigned long>(listedBytes), first->willDownLoadSize());
    EXPECT_EQ(1, first->getRefusedFileCount()) << "the name leaving the installation";
    EXPECT_FALSE(first->getCurDownFileName().empty());
    EXPECT_EQ(first->getCurDownFileSize(), first->getCurDownFileSizeOk());
    EXPECT_EQ("GIF89a-picture", entryOf(pack, "img/a.gif"));
    EXPECT_EQ("bbb", entryOf(pack, "lesson/b.txt"));
    EXPECT_EQ("DLL-version-2", entryOf(pack, "plug/a.dll"));
    EXPECT_EQ("<none>", entryOf(pack, "zero.txt"));
    EXPECT_EQ("<none>", entryOf(pack, "../evil.txt"));
    // The listing itself is kept in the pack under its own name, byte for byte.
    EXPECT_EQ(listingOf(files), entryOf(pack, "files.dir"));
    // A running library is not touched: its replacement waits beside it for the loader.
    EXPECT_EQ("DLL-version-1", readFile(install / "plug/a.dll"));
    EXPECT_EQ("DLL-version-2", readFile(install / "plug/a.dll.znew"));
    EXPECT_EQ("MDB-version-2", readFile(install / "data.mdb"));
    EXPECT_EQ("AVI-old", readFile(install / "clip.avi"));
    EXPECT_FALSE(fs::exists(install / "lesson/b.txt")) << "data files stay in the pack";
    EXPECT_FALSE(fs::exists(folder.path() / "evil.txt"));
    // Only the library counts as a system file; the database written to disk does not.
    EXPECT_EQ(UpdateSource::IsDownLoadSystemFile(), systemFilesBefore + 1);
    EXPECT_EQ(std::vector<std::string>{}, leftovers(install));
    EXPECT_EQ(install, fs::current_path()) << "the pack's folder becomes the working folder";
    release(first);

    // One file changes on the server: only it is fetched again.
    files[1] = listed("lesson/b.txt", "bbbb");
    publish();
    auto* second = new UpdateSource();
    second->openPack(pack.c_str());
    second->setDownLoadUrl((server.base() + "/src/").c_str());
    second->setDirFileName("files.dir", 0, 0);
    ASSERT_TRUE(runToEnd(*second));
    EXPECT_EQ(4ul, second->willDownLoadSize());
    EXPECT_TRUE(second->IsEnd());
    EXPECT_EQ("bbbb", entryOf(pack, "lesson/b.txt"));
    EXPECT_EQ(std::vector<std::string>{}, leftovers(install));
    release(second);
    // Closes the packs while the temporary folder still exists; it is removed when the test's
    // locals are destroyed.
    files::closeAllPacks();
}

// Breaks one link of the chain per case: key, listing signature or the program's own signature.
// The program must be refused in all six, while the plain text file still arrives.
TEST(UpdateSource, ProgramsFromAListingNobodyVouchesForAreRefused) {
    UpdateWorkingFolder working;
    testsupport::TemporaryFolder folder;
    testsupport::NginxServer server(folder.path() / "nginx");
    ASSERT_TRUE(server.running());
    testsupport::SigningKey key("ED25519");
    testsupport::SigningKey stranger("ED25519");
    const std::vector<Listed> files = {listed("a.txt", "text"), listed("tool.zll", "plugin")};
    const std::string listing = listingOf(files);
    const std::string program = key.sign("plugin");
    struct Case {
        const char* what;
        std::string keySetting;        // empty: unset
        std::string signature;         // of the listing; empty: none published
        std::string programSignature;  // of tool.zll; empty: none published
        bool authenticated;
    } cases[] = {
        {"no key", "", key.sign(listing), program, false},
        {"listing signed by another key", key.publicPem(), stranger.sign(listing), program, false},
        {"no listing signature published", key.publicPem(), "", program, false},
        {"listing signature of other bytes", key.publicPem(), key.sign(listing + "x"), program, false},
        {"a program without its own signature", key.publicPem(), key.sign(listing), "", true},
        {"a program signed by another key", key.publicPem(), key.sign(listing), stranger.sign("plugin"), true},
    };
    int index = 0;
    for (const Case& c : cases) {
        // Each case has its own site and installation folder, so a file stored by one case cannot
        // satisfy or spoil the next.
        const std::string site = "site" + std::to_string(index++);
        writeFile(server.root() / site / "files.dir", listing);
        if (!c.signature.empty()) writeFile(server.root() / site / "files.dir.sig", c.signature);
        if (!c.programSignature.empty()) writeFile(server.root() / site / "tool.zll.sig", c.programSignature);
        for (const Listed& file : files) writeFile(server.root() / site / file.name, file.bytes);
        const fs::path install = folder.path() / ("install-" + site);
        const std::string pack = (install / "update.zpk").string();
        // Lives for one pass of the loop, which includes the run and the release, so the thread
        // sees this case's key throughout.
        testsupport::ScopedSetting setting("QEL_UPDATE_KEY", c.keySetting);

        auto* element = new UpdateSource();
        element->openPack(pack.c_str());
        element->setDownLoadUrl((server.base() + "/" + site + "/").c_str());
        element->setDirFileName("files.dir", 0, 0);
        ASSERT_TRUE(runToEnd(*element)) << c.what;
        EXPECT_EQ(c.authenticated, element->listingAuthenticated()) << c.what;
        // The refused program is counted but does not hold up the run: IsEnd() is still true
        // afterwards.
        EXPECT_EQ(1, element->getRefusedFileCount()) << c.what;
        EXPECT_TRUE(element->IsEnd()) << c.what;
        EXPECT_EQ("text", entryOf(pack, "a.txt")) << c.what << ": data files still update";
        EXPECT_EQ("<none>", entryOf(pack, "tool.zll")) << c.what;
        // Both places are checked, since a program can be put there under its own name or as a
        // waiting .znew replacement.
        EXPECT_FALSE(fs::exists(install / "tool.zll.znew")) << c.what;
        EXPECT_FALSE(fs::exists(install / "tool.zll")) << c.what;
        release(element);
    }
    files::closeAllPacks();
}

// Script is code: the start script, the script files it imports and the pages (whose markup carries
// script) update only as programs do, from a signed listing and each with its own signature. Data
// files update either way.
TEST(UpdateSource, ScriptFromAListingNobodyVouchesForIsRefused) {
    UpdateWorkingFolder working;
    testsupport::TemporaryFolder folder;
    testsupport::NginxServer server(folder.path() / "nginx");
    ASSERT_TRUE(server.running());
    testsupport::SigningKey key("ED25519");
    testsupport::SigningKey stranger("ED25519");
    // One data file and three that carry script. "Main.gml" is served and stored as main.gml,
    // which is why the lookup below uses small letters.
    const std::vector<Listed> files = {listed("lesson.txt", "text"), listed("Main.gml", "createProcess(x)"),
                                       listed("lib/part.zml", "new item{}"), listed("page.htm", "<zml>x</zml>")};
    const std::string listing = listingOf(files);
    struct Case {
        const char* what;
        std::string keySetting;  // empty: unset
        std::string signature;   // of the listing; empty: none published
        bool scriptSigned;       // each script file's own signature published
        bool signedByStranger;
        bool installed;
    } cases[] = {
        {"no key", "", key.sign(listing), true, false, false},
        {"listing signed by another key", key.publicPem(), stranger.sign(listing), true, false, false},
        {"no listing signature published", key.publicPem(), "", true, false, false},
        {"script without its own signature", key.publicPem(), key.sign(listing), false, false, false},
        {"script signed by another key", key.publicPem(), key.sign(listing), true, true, false},
        {"everything signed", key.publicPem(), key.sign(listing), true, false, true},
    };
    int index = 0;
    for (const Case& c : cases) {
        const std::string site = "script" + std::to_string(index++);
        writeFile(server.root() / site / "files.dir", listing);
        if (!c.signature.empty()) writeFile(server.root() / site / "files.dir.sig", c.signature);
        for (const Listed& file : files) {
            const std::string served = files::normalizedFileName(file.name);
            writeFile(server.root() / site / served, file.bytes);
            // lesson.txt never gets a signature, not even in the last case, so its arrival shows
            // that data files need none of their own.
            if (c.scriptSigned && served != "lesson.txt") {
                writeFile(server.root() / site / (served + ".sig"), (c.signedByStranger ? stranger : key).sign(file.bytes));
            }
        }
        const fs::path install = folder.path() / ("install-" + site);
        const std::string pack = (install / "update.zpk").string();
        testsupport::ScopedSetting setting("QEL_UPDATE_KEY", c.keySetting);

        auto* element = new UpdateSource();
        element->openPack(pack.c_str());
        element->setDownLoadUrl((server.base() + "/" + site + "/").c_str());
        element->setDirFileName("files.dir", 0, 0);
        ASSERT_TRUE(runToEnd(*element)) << c.what;
        // All three script files are refused together or none is; lesson.txt never adds to the
        // count.
        EXPECT_EQ(c.installed ? 0 : 3, element->getRefusedFileCount()) << c.what;
        EXPECT_TRUE(element->IsEnd()) << c.what;
        EXPECT_EQ("text", entryOf(pack, "lesson.txt")) << c.what << ": data files still update";
        EXPECT_EQ(c.installed ? "createProcess(x)" : "<none>", entryOf(pack, "main.gml")) << c.what;
        EXPECT_EQ(c.installed ? "new item{}" : "<none>", entryOf(pack, "lib/part.zml")) << c.what;
        EXPECT_EQ(c.installed ? "<zml>x</zml>" : "<none>", entryOf(pack, "page.htm")) << c.what;
        release(element);
    }
    files::closeAllPacks();
}

// Calls downafile directly, without a listing or a thread, and expects a failed transfer to leave
// both copies of the old file as they were and no partial download behind.
TEST(UpdateSource, AFailedTransferKeepsTheOldFileAndEntry) {
    UpdateWorkingFolder working;
    testsupport::TemporaryFolder folder;
    FaultServer server;
    const std::string fresh = std::string(25000, 'n');
    // The server announces the full 25000 bytes but stops after 12000, so the shortfall shows only
    // when the connection ends.
    server.route("/src/cut.mdb", Answer{.body = fresh, .mode = Mode::Cut, .cutAfter = 12000});
    server.route("/src/long.mdb", Answer{.body = fresh});
    server.route("/src/wrong.mdb", Answer{.body = fresh});
    const fs::path install = folder.path() / "install";
    const std::string pack = (install / "update.zpk").string();
    const std::uint32_t freshChecksum = files::checksumOf(fresh.data(), fresh.size());
    struct Case {
        // Size and checksum are what a listing would claim, and result is the expected return
        // value. In the first and third rows the claimed size is right, so the failure must come
        // from the transfer or the checksum; missing.mdb has no route and fails on the HTTP
        // status.
        const char* name;
        std::uint32_t size;
        std::uint32_t checksum;
        int result;
    } cases[] = {
        {"cut.mdb", 25000, freshChecksum, -3},       // the body ends before its announced length
        {"long.mdb", 20000, freshChecksum, -4},      // more bytes than the listing states
        {"wrong.mdb", 25000, freshChecksum + 1, 0},  // another file than the listing describes
        {"missing.mdb", 25000, freshChecksum, HttpDownloader::kBadStatus},
    };
    for (const Case& c : cases) {
        writeFile(install / c.name, "OLD");
        writeFile(install / "old.src", "OLD");
        {
            // Seeds the pack with the old content under the case's name. The inner block ends this
            // PackData before the element opens the same pack.
            files::PackData data(pack);
            ASSERT_EQ(files::kPackAdded, data.addFile((install / "old.src").string(), std::string_view(c.name)));
        }
        // It can live on the stack, because downafile runs on the calling thread and no update
        // pass starts one.
        UpdateSource element;
        element.openPack(pack.c_str());
        element.setDownLoadUrl((server.base() + "/src/").c_str());
        EXPECT_EQ(c.result, element.downafile(c.name, c.size, c.checksum)) << c.name;
        EXPECT_EQ("OLD", entryOf(pack, c.name)) << c.name;
        EXPECT_EQ("OLD", readFile(install / c.name)) << c.name;
        // Checked after each case, so a leftover is reported with the file that caused it.
        EXPECT_EQ(std::vector<std::string>{}, leftovers(install)) << c.name;
    }
    files::closeAllPacks();
}

// A pack that cannot be read must not block updates: the unreadable file is set aside and the
// download goes into a new pack in its place.
TEST(UpdateSource, AFileFetchedIntoADamagedPackEndsItsRetries) {
    UpdateWorkingFolder working;
    testsupport::TemporaryFolder folder;
    FaultServer server;
    server.route("/src/a.mdb", Answer{.body = "fresh"});
    const fs::path install = folder.path() / "install";
    const std::string pack = (install / "update.zpk").string();
    // Plain text where a pack is expected, so the updater finds the file present but unusable.
    writeFile(pack, "half a pack, cut short by a crash");
    UpdateSource element;
    element.openPack(pack.c_str());
    element.setDownLoadUrl((server.base() + "/src/").c_str());
    // Refused, the file would be fetched again every 3 s for as long as the program runs.
    EXPECT_EQ(UpdateSource::kFileDone, element.downafile("a.mdb", 5, files::checksumOf("fresh", 5)));
    EXPECT_EQ("fresh", entryOf(pack, "a.mdb"));
    // The old bytes are kept under the added ending .damaged, not thrown away.
    EXPECT_EQ("half a pack, cut short by a crash", readFile(install / "update.zpk.damaged"));
    EXPECT_EQ(std::vector<std::string>{}, leftovers(install));
    files::closeAllPacks();
}

// Pausing holds back only the files. The listing is still fetched and compared, so the amount to
// download is known while nothing is transferred.
TEST(UpdateSource, PauseHoldsTheDownloadsUntilReleased) {
    UpdateWorkingFolder working;
    testsupport::TemporaryFolder folder;
    FaultServer server;
    const std::vector<Listed> files = {listed("a.txt", "alpha"), listed("b.txt", "beta")};
    server.route("/src/files.dir", Answer{.body = listingOf(files)});
    server.route("/src/a.txt", Answer{.body = "alpha"});
    server.route("/src/b.txt", Answer{.body = "beta"});
    const std::string pack = folder / "install/update.zpk";
    auto* element = new UpdateSource();
    element->fun("open", pack.c_str(), nullptr);
    // The argument reads the other way round from what one may expect: "false" holds the
    // downloads, and "true" further down lets them go on. It is set before update() so that the
    // thread is held from its start.
    element->fun("pause", "false", nullptr);
    element->setDownLoadUrl((server.base() + "/src/").c_str());
    element->setDirFileName("files.dir", 0, 0);
    element->update();
    // The listing is fetched and compared while paused; the files wait.
    for (int i = 0; i < 2000 && element->getNeedDownSize() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // 5 bytes for "alpha" and 4 for "beta". Once the sum is there the listing has been compared,
    // and the next step would be the downloads.
    ASSERT_EQ(9, element->getNeedDownSize());
    // Gives the thread time to send a request it should not send; without the wait the zero below
    // could merely mean that it had not got that far.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(0, server.requestCount("/src/a.txt") + server.requestCount("/src/b.txt"));
    EXPECT_FALSE(element->IsEnd());
    element->fun("pause", "true", nullptr);
    // The thread is already running, so the test only waits for its end and does not call
    // runToEnd(), which would make another update pass.
    for (int i = 0; i < 2000 && element->islock(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(element->IsEnd());
    EXPECT_EQ("alpha", entryOf(pack, "a.txt"));
    EXPECT_EQ("beta", entryOf(pack, "b.txt"));
    release(element);
    files::closeAllPacks();
}

// Works without a server: the pack already holds the listing and its files, and
// _checkWillLoadByDir is called directly on this thread. That isolates the comparison, the writing
// out to disk and the choice of what to download.
TEST(UpdateSource, ListingCheckCountsWritesOutAndStaysInsideTheInstallation) {
    UpdateWorkingFolder working;
    testsupport::TemporaryFolder folder;
    testsupport::ScopedSetting noKey("QEL_UPDATE_KEY", "");
    const fs::path install = folder.path() / "install";
    const fs::path outside = folder.path() / "outside";
    fs::create_directories(outside);
    fs::create_directories(install);
    // The name linked/x.mdb looks harmless as text, but it leads out of the installation once the
    // link is followed. A check of the name alone would not notice.
    fs::create_directory_symlink(outside, install / "linked");
    writeFile(install / "same.avi", "AVI-1");      // same size, other bytes: not rewritten
    writeFile(install / "short.avi", "AV");        // other size: rewritten
    writeFile(install / "db.mdb", "MDB-old");      // other bytes: rewritten under its own name
    writeFile(install / "kept.mdb", "KEPT");       // equal: untouched
    const std::vector<Listed> files = {listed("same.avi", "AVI-2"), listed("short.avi", "AVI-2"),
                                       listed("db.mdb", "MDB-new"), listed("kept.mdb", "KEPT"),
                                       listed("linked/x.mdb", "through a link"), listed("text.txt", "plain"),
                                       {"empty.txt", "", 0}};
    const std::string pack = (install / "update.zpk").string();
    {
        files::PackData data(pack);
        for (const Listed& file : files) {
            // The empty file is listed but not put into the pack, and the check below still finds
            // nothing to download: an entry of size 0 is not missed.
            if (file.size == 0) continue;
            writeFile(folder.path() / "src" / file.name, file.bytes);
            ASSERT_EQ(files::kPackAdded, data.addFile((folder.path() / "src" / file.name).string(), std::string_view(file.name)));
        }
        writeFile(folder.path() / "files.dir", listingOf(files));
        ASSERT_EQ(files::kPackAdded, data.addFile((folder.path() / "files.dir").string(), std::string_view("files.dir")));
    }
    UpdateSource element;
    element.openPack(pack.c_str());
    element.setDirFileName("files.dir", 0, 0);
    // The result says whether something has to be downloaded, so false means the pack is complete.
    // Writing files out to the installation happens in the same call.
    EXPECT_FALSE(element._checkWillLoadByDir()) << "everything listed is in the pack";
    EXPECT_TRUE(element.IsEnd());
    // 40 bytes. Unlike a refused name, linked/x.mdb is part of the sum: its 14 bytes are listed
    // and in the pack, and only writing it to disk is refused.
    EXPECT_EQ(5 + 5 + 7 + 4 + 14 + 5, element.getNeedDownSize());
    EXPECT_EQ(0ul, element.willDownLoadSize());
    EXPECT_EQ("AVI-1", readFile(install / "same.avi"));
    EXPECT_EQ("AVI-2", readFile(install / "short.avi"));
    EXPECT_EQ("MDB-new", readFile(install / "db.mdb"));
    EXPECT_EQ("KEPT", readFile(install / "kept.mdb"));
    EXPECT_FALSE(fs::exists(outside / "x.mdb")) << "a linked folder does not carry files out";
    EXPECT_EQ(1, element.getRefusedFileCount());
    EXPECT_FALSE(fs::exists(install / "text.txt"));

    // A file missing from the pack is queued; without a listing in the pack there is nothing to do.
    files::PackData(pack).removeEntry("text.txt");
    EXPECT_TRUE(element._checkWillLoadByDir());
    // Only text.txt with its 5 bytes of "plain" is missing now.
    EXPECT_EQ(5ul, element.willDownLoadSize());
    EXPECT_FALSE(element.IsEnd());
    // Names a listing the pack does not contain; the check then returns false instead of failing.
    element.setDirFileName("other.dir", 0, 0);
    EXPECT_FALSE(element._checkWillLoadByDir());
    files::closeAllPacks();
}

// Fills the pack from a folder on disk instead of a server. The move is requested first and
// carried out by the element's run, so the result can be checked only after runToEnd().
TEST(UpdateSource, MovesALocalFolderIntoThePack) {
    UpdateWorkingFolder working;
    testsupport::TemporaryFolder folder;
    writeFile(folder.path() / "incoming/Lesson/A.txt", "alpha");
    writeFile(folder.path() / "incoming/tools/t.zll", "library");
    const fs::path install = folder.path() / "install";
    const std::string pack = (install / "update.zpk").string();
    const int systemFilesBefore = UpdateSource::IsDownLoadSystemFile();
    FaultServer server;
    // An empty listing gives the run something valid to fetch while adding no files, so what the
    // pack holds afterwards comes from the folder.
    server.route("/src/files.dir", Answer{.body = listingOf({})});
    auto* element = new UpdateSource();
    element->openPack(pack.c_str());
    element->fun("copyDirectToPack", (folder / "incoming/").c_str(), nullptr);
    element->setDownLoadUrl((server.base() + "/src/").c_str());
    element->setDirFileName("files.dir", 0, 0);
    ASSERT_TRUE(runToEnd(*element));
    EXPECT_EQ("alpha", entryOf(pack, "lesson/a.txt"));
    EXPECT_EQ("library", entryOf(pack, "tools/t.zll"));
    EXPECT_FALSE(fs::exists(folder.path() / "incoming/Lesson/A.txt")) << "moved, not copied";
    // Besides its pack entry the library is written to disk. No older t.zll is installed, and it
    // appears under its own name, without .znew.
    EXPECT_EQ("library", readFile(install / "tools/t.zll"));
    EXPECT_EQ(UpdateSource::IsDownLoadSystemFile(), systemFilesBefore + 1);
    release(element);
    files::closeAllPacks();
}

TEST(UpdateSource, RegisteredUnderItsScriptName) {
    // Has to come before newClass, which finds the class by the name registered here.
    registerUpdateSourceClass();
    auto* made = static_cast<Item*>(System::newClass("UpdateSource"));
    ASSERT_NE(nullptr, made);
    EXPECT_EQ(1, made->ISTHISCLASS(System::hascord("UpdateSource")));
    EXPECT_STREQ("UpdateSource", made->getClassName());
    // No update pass has run, so there is no thread to wait for and a plain delete is enough.
    delete made;
}
