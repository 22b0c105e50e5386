// A child process adds entries to a pack and compacts it while the parent kills it at a random
// moment; the pack must then open with a consistent set of entries (every entry the child added
// before some point, each with its exact bytes) and accept further writes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "testsupport/TemporaryFolder.h"
#include "core/files/PackData.h"

using namespace files;

namespace {

std::string contentOf(int index) {
    std::string content = "entry " + std::to_string(index) + ":";
    content.append(static_cast<std::size_t>(1000 + (index * 7919) % 60000), static_cast<char>('A' + index % 26));
    return content;
}

std::string nameOf(int index) { return "data/" + std::to_string(index) + ".bin"; }

// The child: entries 0, 1, 2, ... in order; every third one is added twice (the first copy becomes
// unused space) and every fifth step compacts the pack. A byte goes to the parent after each write.
[[noreturn]] void writeForever(const std::string& packPath, const std::string& scratch, int progress) {
    PackData pack(packPath);
    auto report = [progress] {
        char step = 1;
        if (::write(progress, &step, 1) != 1) {
            _exit(5);
        }
    };
    for (int index = 0;; ++index) {
        std::string source = scratch + "/source" + std::to_string(index % 2);
        {
            std::ofstream out(source, std::ios::binary | std::ios::trunc);
            std::string content = contentOf(index);
            out.write(content.data(), static_cast<std::streamsize>(content.size()));
        }
        if (index % 3 == 0) {
            if (pack.addFile(source, nameOf(index)) != kPackAdded) {
                _exit(2);
            }
            report();
        }
        if (pack.addFile(source, nameOf(index)) != kPackAdded) {
            _exit(3);
        }
        report();
        if (index % 5 == 4) {
            if (pack.compact(nullptr, 1) < 0) {
                _exit(4);
            }
            report();
        }
    }
}

}  // namespace

TEST(PackCrash, KilledWritersLeaveAConsistentPack) {
    testsupport::TemporaryFolder folder;
    std::string packPath = folder / "crash.zpk";
    std::string scratch = folder / "scratch";
    std::filesystem::create_directories(scratch);
    std::mt19937 random(12345);
    int lastCount = 0;
    for (int round = 0; round < 16; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int progress[2];
        ASSERT_EQ(0, ::pipe(progress));
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(progress[0]);
            writeForever(packPath, scratch, progress[1]);
        }
        ::close(progress[1]);
        // Let the child get through a random number of writes, then kill it a moment later, which
        // lands anywhere inside the next add or compaction, whatever the speed of the machine.
        int steps = std::uniform_int_distribution<int>(0, 24)(random);
        for (int done = 0; done < steps;) {
            char step;
            ssize_t got = ::read(progress[0], &step, 1);
            if (got <= 0) {
                break;
            }
            ++done;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(random)));
        ::kill(child, SIGKILL);
        ::close(progress[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself with " << WEXITSTATUS(status);

        if (!std::filesystem::exists(packPath) || std::filesystem::file_size(packPath) == 0) {
            continue;  // killed before its first entry was complete
        }
        PackData pack(packPath);
        auto entries = pack.entries();
        int count = static_cast<int>(entries.size());
        // Every round starts again from entry 0, so the pack holds 0 .. count-1 exactly.
        for (int index = 0; index < count; ++index) {
            std::string error;
            auto bytes = pack.readEntry(nameOf(index), 0, 0, &error);
            ASSERT_TRUE(bytes) << nameOf(index) << ": " << error;
            ASSERT_EQ(contentOf(index), std::string(bytes->data(), bytes->size() - 1));
        }
        EXPECT_FALSE(pack.readEntry(nameOf(count)));
        lastCount = std::max(lastCount, count);

        // The pack takes further writes after the crash, and keeps them.
        std::string extra = folder.write("extra", "written after the crash");
        ASSERT_EQ(kPackAdded, pack.addFile(extra, std::string_view("after/crash.txt")));
        PackData reopened(packPath);
        EXPECT_EQ(count + 1, static_cast<int>(reopened.entries().size()));
        ASSERT_TRUE(reopened.removeEntry("after/crash.txt"));
    }
    // Compactions run from the fifth entry on, so some rounds were killed around them.
    EXPECT_GE(lastCount, 10) << "no round got far enough to compact";
    std::printf("largest pack after a kill: %d entries\n", lastCount);
}
