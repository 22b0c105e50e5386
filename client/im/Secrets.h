#pragma once
// The secrets file: the saved login and the proxy password, never in "Config.ini". A file of the
// user's own (0600) in $XDG_CONFIG_HOME/qel2 (default ~/.config/qel2), lines "login <account> <password>"
// and "proxy <password>" with the texts in hex, so any byte survives.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace wobbin {

// The user's settings folder: $XDG_CONFIG_HOME, else ~/.config; empty when neither is set.
std::filesystem::path userConfigFolder();

struct Secrets {
    std::optional<std::pair<std::string, std::string>> login;  // account, password
    std::optional<std::string> proxyPassword;
};

// Unreadable or damaged lines count as missing.
Secrets readSecrets();

// Written through a 0600 temporary file and a rename, so the secrets are never readable by others,
// not even for a moment.
bool writeSecrets(const Secrets& secrets);

}  // namespace wobbin
