// The extension library loaded the way the runtime loads it: by file name from the program folder,
// after printing was switched on, so its registrations and its build stamp can be seen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <algorithm>
#include <string>

#include "testsupport/ConsoleLines.h"
#include "core/items/Item.h"
#include "core/system/DebugConsole.h"
#include "core/system/System.h"
#include "platform/dynlib.h"
#include "platform/registry.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/TemporaryFolder.h"

namespace fs = std::filesystem;

namespace {

// Loads the library once by file name and tests it from outside: its classes are made through the
// runtime's list of prototypes, and its plain functions are found by name and cast to a signature
// written in the test. Nothing checks such a signature, so it must match the export exactly. The
// prototypes are shared between tests, so a test that replaces one puts it back. This helper goes
// from void to ItemBase first, the type under which elements are registered, because a direct cast
// to Item could give a wrong address.
Item* asItem(void* object) { return static_cast<Item*>(static_cast<ItemBase*>(object)); }

// Loads the library once for the whole program; the lines printed while it attached are kept.
class Frame : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Drops earlier lines, so that attachLines holds only what the load prints.
        testsupport::takeConsoleLines();
        std::string error;
        // QEL_PROGRAM_DIR must be set, because a path cannot be built from a null pointer.
        library = platform::loadLibrary(fs::path(std::getenv("QEL_PROGRAM_DIR")) / "qel2ex.dll", &error);
        ASSERT_NE(library, nullptr) << error;
        attachLines = testsupport::takeConsoleLines();
    }
    template <typename Function>
    static Function* symbol(const char* name) {
        return reinterpret_cast<Function*>(platform::findSymbol(library, name));
    }
    // Static because the test framework makes a new fixture object for each test, while the
    // library is loaded once for all of them.
    static void* library;
    static std::vector<std::string> attachLines;
};
void* Frame::library = nullptr;
std::vector<std::string> Frame::attachLines;

TEST_F(Frame, RegistersItsClassesUnderTheirScriptNames) {
    struct Row {
        const char* scriptName;
        const char* className;
        const char* recordName;
    };
    // The three names may differ: "web2" makes a Web2 whose record name is "web", and WLogInfoDb
    // shares the record name "DataBase".
    const Row rows[] = {
        {"DataBase", "CDataBase", "DataBase"},
        {"AdoDataBase", "AdoDataBase", "AdoDataBase"},
        {"dllbox", "DllBox", "dllbox"},
        {"web", "Web2", "web"},
        {"effect", "Effect", "effect"},
        {"CScroll", "CScroll", "CScroll"},
        {"CScrollArrowItemUp", "CScrollArrowItemUp", "CScrollArrowItemUp"},
        {"CScrollArrowItemDown", "CScrollArrowItemDown", "CScrollArrowItemDown"},
        {"CSrollDragItem", "CSrollDragItem", "CSrollDragItem"},
        {"excel", "Excel", "excel"},
        {"winmenu", "Qel2Ex_Menu", "winmenu"},
        {"singleton_event", "Qel2Ex_SingletonEvent", "singleton_event"},
        {"WLogInfoDb", "WLogInfoDb", "DataBase"},
        {"web2", "Web2", "web"},
        {"CV_MyWeb", "CV_MyWeb", "web"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.scriptName);
        Item* prototype = asItem(System::getClassModl(row.scriptName));
        ASSERT_NE(prototype, nullptr);
        // The new element belongs to the test and is deleted here; the prototype stays with the
        // runtime and must not be.
        std::unique_ptr<Item> element(asItem(System::newClass(row.scriptName)));
        ASSERT_NE(element, nullptr);
        EXPECT_NE(element.get(), prototype);
        EXPECT_STREQ(element->getClassName(), row.className);
        EXPECT_STREQ(element->GetRecordName(), row.recordName);
        // The check answers for the class itself and for its base Item, and with 0 for a name that
        // is neither.
        EXPECT_EQ(element->ISTHISCLASS(System::hascord(row.className)), 1);
        EXPECT_EQ(element->ISTHISCLASS(System::hascord("Item")), 1);
        EXPECT_EQ(element->ISTHISCLASS(System::hascord("NoSuchClass")), 0);
    }
    // "web" and "web2" are two prototypes of one class.
    EXPECT_NE(System::getClassModl("web"), System::getClassModl("web2"));
    // Exported classes that scripts may not create by name.
    for (const char* hidden : {"ExcelDataBase", "CopyScreen"}) {
        SCOPED_TRACE(hidden);
        EXPECT_EQ(System::getClassModl(hidden), nullptr);
    }
    // Names are found whatever their case: "Web" is the name "web", which makes Web2 elements.
    std::unique_ptr<Item> web(asItem(System::newClass("Web")));
    ASSERT_NE(web, nullptr);
    EXPECT_STREQ(web->getClassName(), "Web2");
}

// A plug-in loaded later registers its own element under a name of the library's, and wins.
TEST_F(Frame, ALaterRegistrationReplacesThePrototype) {
    class ClientWeb : public Item {
    public:
        const char* getClassName() override { return "ClientWeb"; }
        Item* clone() override { return new ClientWeb(); }
    };
    ASSERT_STREQ(asItem(System::getClassModl("CV_MyWeb"))->getClassName(), "CV_MyWeb");
    // A fresh clone is kept for the end, so that putting the class back does not rely on the old
    // prototype outliving its replacement.
    Item* original = asItem(System::getClassModl("CV_MyWeb"))->clone();
    ASSERT_TRUE(System::addClass("CV_MyWeb", static_cast<ItemBase*>(new ClientWeb())));
    std::unique_ptr<Item> made(asItem(System::newClass("CV_MyWeb")));
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->getClassName(), "ClientWeb");
    // Other tests expect the library's own class under this name.
    System::addClass("CV_MyWeb", static_cast<ItemBase*>(original));
}

TEST_F(Frame, PrintsItsBuildStampWhileAttaching) {
    // This is the form of __DATE__ and __TIME__: a month of three letters, a day padded with a
    // space below 10, a year of four digits, and eight characters of digits and colons.
    const std::regex stamp("Qel2Ex编译时间：\\w{3} [ \\d]\\d \\d{4} [\\d:]{8}");
    bool found = false;
    for (const std::string& line : attachLines) {
        found = found || std::regex_search(line, stamp);
    }
    EXPECT_TRUE(found) << "lines printed while attaching: " << attachLines.size();
}

TEST_F(Frame, RegistryStringsNeedAnExistingKey) {
    testsupport::TemporaryFolder folder;
    // The registry is kept in the temporary folder for this test, so it starts without keys. The
    // setting is declared after the folder and so is undone before the folder goes.
    testsupport::ScopedSetting registry("QEL_REGISTRY", folder.path().string().c_str());
    using Create = bool(HKEY, const char*);
    using Write = bool(HKEY, const char*, const char*, const char*, std::uint32_t);
    using Read = bool(HKEY, const char*, const char*, const char*, std::uint32_t);
    auto* create = symbol<Create>("RegCreateItem");
    auto* write = symbol<Write>("RegWriteString");
    auto* read = symbol<Read>("RegReadString");
    ASSERT_TRUE(create && write && read);

    const char* key = "Software\\Qel\\Test";
    EXPECT_FALSE(write(HKEY_CURRENT_USER, key, "Name", "value", 6));
    // The failed write must not have created the key on its way.
    EXPECT_FALSE(platform::regKeyExists(platform::Hive::CurrentUser, key));
    ASSERT_TRUE(create(HKEY_CURRENT_USER, key));
    EXPECT_TRUE(create(HKEY_CURRENT_USER, key));  // an existing key is fine too
    // The size counts the terminator when the caller wants it stored; the text ends at it either way.
    ASSERT_TRUE(write(HKEY_CURRENT_USER, key, "Name", "value\0tail", 11));
    EXPECT_EQ(platform::regGetString(platform::Hive::CurrentUser, key, "Name"), "value");
    // No zero lies within the first 3 bytes, so the size alone ends the text.
    ASSERT_TRUE(write(HKEY_CURRENT_USER, key, "Short", "value", 3));
    EXPECT_EQ(platform::regGetString(platform::Hive::CurrentUser, key, "Short"), "val");

    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    // Six bytes are just enough: five characters and the terminator.
    EXPECT_TRUE(read(HKEY_CURRENT_USER, key, "Name", buffer, 6));
    EXPECT_STREQ(buffer, "value");
    // Too small for the text and its terminator: fails and writes nothing.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_FALSE(read(HKEY_CURRENT_USER, key, "Name", buffer, 5));
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(8, 'x'));
    EXPECT_FALSE(read(HKEY_CURRENT_USER, key, "Missing", buffer, sizeof buffer));
    // Only the three roots are known.
    EXPECT_FALSE(create(reinterpret_cast<HKEY>(std::uintptr_t{0x80000003u}), key));
    EXPECT_TRUE(create(HKEY_LOCAL_MACHINE, key));
    EXPECT_TRUE(platform::regKeyExists(platform::Hive::LocalMachine, key));
}

TEST_F(Frame, AdapterAddressesMatchTheSystemsList) {
    auto* count = symbol<int()>("GetEthernetCount");
    auto* mac = symbol<bool(char*, int, int)>("GetEthernetMac");
    ASSERT_TRUE(count && mac);
    const int adapters = count();
    ASSERT_GE(adapters, 0);

    // Every address given is one of a non-loopback adapter's in /sys/class/net, dashes for colons.
    std::set<std::string> known;
    for (const auto& entry : fs::directory_iterator("/sys/class/net")) {
        std::ifstream file(entry.path() / "address");
        std::string address;
        std::getline(file, address);
        std::replace(address.begin(), address.end(), ':', '-');
        if (entry.path().filename() != "lo") known.insert(address);
    }
    for (int index = 0; index < adapters; ++index) {
        // An address is six pairs of hex digits with five dashes, 17 characters, and one more byte
        // for the terminator.
        char text[18];
        ASSERT_TRUE(mac(text, sizeof text, index));
        EXPECT_EQ(std::strlen(text), 17u);
        EXPECT_TRUE(known.count(text)) << text;
    }
    // Outside the list the buffer is left alone.
    for (int index : {adapters, -1}) {
        // The two indexes lie just outside the list: one past the last adapter and one before the
        // first.
        char text[18] = "untouched";
        EXPECT_FALSE(mac(text, sizeof text, index));
        EXPECT_STREQ(text, "untouched");
    }
    // A machine may have no adapter to ask for.
    if (adapters > 0) {
        char shortText[6];
        // A short buffer is no failure here, unlike in RegReadString: the text is cut to 5
        // characters and a terminator.
        ASSERT_TRUE(mac(shortText, sizeof shortText, 0));
        EXPECT_EQ(std::strlen(shortText), 5u);
    }
}

TEST_F(Frame, DesExportsGiveTheStandardsExample) {
    using Key = void(std::uint32_t*, const std::uint8_t*, std::int16_t);
    using Block = void(std::uint32_t*, const std::uint8_t*, std::uint8_t*);
    auto* deskey = symbol<Key>("deskey");
    auto* des = symbol<Block>("des");
    ASSERT_TRUE(deskey && des);
    const std::uint8_t key[8] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
    const std::uint8_t plain[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    const std::uint8_t cipher[8] = {0x85, 0xE8, 0x13, 0x54, 0x0F, 0x0A, 0xB4, 0x05};
    // DES has 16 rounds, and the schedule holds two words for each.
    std::uint32_t schedule[32];
    std::uint8_t out[8];
    // The last argument picks the direction: 0 makes a schedule for encrypting, 1 below one for
    // decrypting. The call to des is the same for both.
    deskey(schedule, key, 0);
    des(schedule, plain, out);
    EXPECT_EQ(std::memcmp(out, cipher, 8), 0);
    deskey(schedule, key, 1);
    // Input and output are the same block here, so des must have read all its input before it
    // writes.
    des(schedule, out, out);
    EXPECT_EQ(std::memcmp(out, plain, 8), 0);
}

}  // namespace
