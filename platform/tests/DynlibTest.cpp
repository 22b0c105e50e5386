/*
 * Checks loading a shared library at run time, with a small sample library supplied by the build.
 * A load needs a full path and reports its failure as text, symbols are looked up by their
 * exported names, and a loaded library can call back into the platform code of the process.
 */
#include <gtest/gtest.h>

#include "platform/dynlib.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace {

const fs::path kLibrary = QEL_PLATFORM_TEST_LIBRARY;

}  // namespace

TEST(Dynlib, RefusesNamesThatAreNotFullPaths) {
    // The system loader would find libc.so.6 by its own search, so a null here shows that the path
    // check decides first.
    const fs::path names[] = {kLibrary.filename(), fs::path("./") / kLibrary.filename(), "libc.so.6", ""};
    for (const fs::path& name : names) {
        SCOPED_TRACE(name.string());
        std::string error;
        EXPECT_EQ(platform::loadLibrary(name, &error), nullptr);
        EXPECT_NE(error.find("not a full path"), std::string::npos) << error;
    }
}

TEST(Dynlib, LoadsByFullPathAndFindsSymbols) {
    ASSERT_TRUE(kLibrary.is_absolute());
    std::string error;
    void* library = platform::loadLibrary(kLibrary, &error);
    ASSERT_NE(library, nullptr) << error;

    using Add = int (*)(int, int);
    // The cast is unchecked, so Add must match the signature the library was built with.
    auto add = reinterpret_cast<Add>(platform::findSymbol(library, "sampleAdd"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(40, 2), 42);
    // The library calls into the platform library that this process already has.
    using Compare = int (*)(const char*, const char*);
    auto compare = reinterpret_cast<Compare>(platform::findSymbol(library, "sampleCompareNoCase"));
    ASSERT_NE(compare, nullptr);
    EXPECT_EQ(compare("Window", "WINDOW"), 0);

    EXPECT_EQ(platform::findSymbol(library, "missingSymbol"), nullptr);
    // The compiler's mangled form of sampleHidden(): 12 is the length of the name and v means no
    // parameters.
    EXPECT_EQ(platform::findSymbol(library, "_Z12sampleHiddenv"), nullptr);  // hidden visibility
    // A plain dlsym on Linux takes a null handle as a search of the whole process, so null needs
    // its own refusal.
    EXPECT_EQ(platform::findSymbol(nullptr, "sampleAdd"), nullptr);

    // The library knows where it was loaded from.
    EXPECT_EQ(platform::modulePath(reinterpret_cast<const void*>(add)), kLibrary.lexically_normal());
    // Comes last because add and compare point into the library and must not be used after it is
    // released.
    platform::freeLibrary(library);
    platform::freeLibrary(nullptr);
}

TEST(Dynlib, ReportsWhyALoadFailed) {
    std::string error;
    EXPECT_EQ(platform::loadLibrary(kLibrary.parent_path() / "no-such-library.so", &error), nullptr);
    EXPECT_NE(error.find("no-such-library.so"), std::string::npos) << error;
    // The error text is optional; the failure is the same without it.
    EXPECT_EQ(platform::loadLibrary(kLibrary.parent_path() / "no-such-library.so"), nullptr);
}
