// The secrets file of the IM library (Secrets.h).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "im/HexText.h"
#include "im/Secrets.h"

namespace wobbin {

namespace {

namespace fs = std::filesystem;

fs::path secretsFile() {
    const fs::path base = userConfigFolder();
    if (base.empty()) return {};
    return base / "qel2" / "wobbin-secrets";
}

}  // namespace

fs::path userConfigFolder() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config) return config;
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".config";
    return {};
}

Secrets readSecrets() {
    Secrets secrets;
    // Without a file or a settings folder the stream fails to open, the loop does not run and both
    // members stay empty. Of repeated lines the last good one wins.
    std::ifstream in(secretsFile(), std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string kind, a, b;
        words >> kind >> a >> b;
        std::string first, second;
        if (kind == "login" && fromHexText(a, first) && fromHexText(b, second)) secrets.login = std::make_pair(first, second);
        if (kind == "proxy" && fromHexText(a, first)) secrets.proxyPassword = first;
    }
    return secrets;
}

// Rewrites the whole file from secrets, so a member left empty loses its saved line; to change
// one, start from readSecrets().
bool writeSecrets(const Secrets& secrets) {
    const fs::path file = secretsFile();
    if (file.empty()) return false;
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    std::string text;
    if (secrets.login) text += "login " + hexText(secrets.login->first) + " " + hexText(secrets.login->second) + "\n";
    if (secrets.proxyPassword) text += "proxy " + hexText(*secrets.proxyPassword) + "\n";
    // In the same folder as the target, so the rename replaces the old file in one step.
    const fs::path temporary = file.string() + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // The mode given to open applies to a new file alone, so fchmod also covers a leftover
    // temporary. A short write counts as failure, and fsync puts the text on disk before the
    // rename makes it the real file.
    const bool written = ::fchmod(fd, 0600) == 0 &&
                         ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        fs::remove(temporary, error);
        return false;
    }
    fs::rename(temporary, file, error);
    return !error;
}

}  // namespace wobbin
