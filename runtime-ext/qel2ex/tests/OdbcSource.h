#pragma once
// A data source for the database tests: a fresh SQLite file behind a named ODBC data source, declared
// in a temporary odbc.ini that the driver manager is pointed at.
#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "testsupport/ScopedSetting.h"
#include "testsupport/TemporaryFolder.h"

namespace qel2extest {

constexpr const char* kSqliteDriver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

class OdbcSource {
public:
    // Each data source gets its own name (the prefix and a running number), so the driver manager's ini
    // cache never serves an earlier file.
    explicit OdbcSource(const std::string& prefix) : name_(prefix + "_" + std::to_string(++created())) {
        // The driver stays loaded for the rest of the run, so leak reports about the driver manager's
        // own caches can name the library they come from.
        static void* const driver = dlopen(kSqliteDriver, RTLD_NOW | RTLD_NODELETE);
        static void* const installer = dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NODELETE);
        (void)driver;
        (void)installer;
        const std::filesystem::path ini = folder_.path() / "odbc.ini";
        std::ofstream(ini) << "[" << name_ << "]\nDriver=" << kSqliteDriver << "\nDatabase="
                           << (folder_.path() / "data.db").string() << "\n";
        setting_ = std::make_unique<testsupport::ScopedSetting>("ODBCINI", ini.string());
    }
    const std::string& name() const { return name_; }
    std::filesystem::path databaseFile() const { return folder_.path() / "data.db"; }

private:
    static int& created() {
        static int count = 0;
        return count;
    }
    testsupport::TemporaryFolder folder_;
    std::string name_;
    std::unique_ptr<testsupport::ScopedSetting> setting_;
};

}  // namespace qel2extest
