#pragma once
// The registry store and the user's home with its XDG data and config folders moved under one folder
// for the life of the object, with no system data folders, so that desktop tools (xdg-mime) see only
// what the test writes.
#include <filesystem>

#include "testsupport/ScopedSetting.h"

namespace testsupport {

class TemporaryHome {
public:
    // The store is <root>/registry, the home <root>/home, and XDG_DATA_DIRS names <root>/none.
    explicit TemporaryHome(const std::filesystem::path& root)
        : home_(root / "home"),
          registry_("QEL_REGISTRY", (root / "registry").string()),
          homeSetting_("HOME", home_.string()),
          data_("XDG_DATA_HOME", dataHome().string()),
          config_("XDG_CONFIG_HOME", (home_ / "config").string()),
          dataDirs_("XDG_DATA_DIRS", (root / "none").string()) {}

    // Where desktop entries go: applications/ below it.
    std::filesystem::path dataHome() const { return home_ / "data"; }

private:
    std::filesystem::path home_;
    ScopedSetting registry_;
    ScopedSetting homeSetting_;
    ScopedSetting data_;
    ScopedSetting config_;
    ScopedSetting dataDirs_;
};

}  // namespace testsupport
