// The IM library's settings kept in "Config.ini" and the secrets file, and the sounds it plays.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <thread>

#include "im/Library.h"
#include "im/Secrets.h"
#include "platform/paths.h"

namespace wobbin {

namespace {

// A row's position in the table, not its mask, gives the flag's place in the record:
// SaveChatHistory has mask 16 but index 3, so it sits at byte 12. Reordering the rows would change
// the record's layout.
struct FlagKey {
    const char* key;
    std::uint32_t mask;
    std::uint64_t fallback;
};
// The client settings record's 32-bit flags in order, their mask bits and defaults.
constexpr FlagKey kFlagKeys[] = {{"BlockOnlineTips", 1, 0}, {"Silent", 2, 0}, {"TopMost", 4, 0},
                                {"SaveChatHistory", 16, 0}, {"DialTip", 32, 1}};
constexpr const char* kWindowKeys[] = {"WindowLeft", "WindowTop", "WindowWidth", "WindowHeight"};
constexpr const char* kVolumeKeys[] = {"Volume1", "Volume2"};

}  // namespace

// Writes the whole content to a ".tmp" file beside the target and renames it over the target, so a
// failed write leaves the old file as it was. The temporary name is fixed, so two writers of one
// file must not run at the same time.
bool writeAtomically(const fs::path& file, const std::string& bytes) {
    const fs::path temporary = file.string() + ".tmp";
    {
        // The inner block closes the stream before the rename. Flushing makes a buffered write
        // error show up while the old file is still in place.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !out.flush()) return false;
    }
    std::error_code error;
    fs::rename(temporary, file, error);
    return !error;
}

std::int32_t Library::libraryFolderText(char* out, std::int32_t size) {
    std::lock_guard lock(mutex_);
    const fs::path folder = initialized_ ? folder_ : libraryFolder();
    return copyText(platform::toGbkName(folder), out, size) ? 0 : kFail;
}

std::int32_t Library::webBase(char* out, std::int32_t size) {
    std::lock_guard lock(mutex_);
    return initialized_ && copyText(config_.webBase, out, size) ? 0 : kFail;
}

std::int32_t Library::lastAccount(char* out, std::int32_t size) {
    std::lock_guard lock(mutex_);
    const auto account = config_.ini.get("Settings", "LastAccount");
    return account && !account->empty() && copyText(*account, out, size) ? 0 : kFail;
}

std::int32_t Library::autoLogin() {
    std::lock_guard lock(mutex_);
    return config_.ini.get("Settings", "AutoLogin").value_or("0") == "1" ? 1 : 0;
}

// Switching automatic login off erases the saved login; switching it on saves the next one.
std::int32_t Library::setAutoLogin(std::int32_t on) {
    std::lock_guard lock(mutex_);
    if (!initialized_) return kFail;
    config_.ini.set("Settings", "AutoLogin", on ? "1" : "0");
    saveConfig();
    // The login is removed after the setting is stored, so a kFail from here comes with automatic
    // login already off. The secrets are read and written back as a whole, which keeps the proxy
    // password that setProxy stores with them.
    if (!on) {
        Secrets secrets = readSecrets();
        if (secrets.login) {
            secrets.login.reset();
            if (!writeSecrets(secrets)) return kFail;
        }
    }
    return 0;
}

std::int32_t Library::savedLogin(char* account, std::int32_t accountSize, char* password, std::int32_t passwordSize) {
    std::lock_guard lock(mutex_);
    const Secrets secrets = readSecrets();
    // The account is copied before the password, so on failure the first buffer may already be
    // filled; the buffers count only when the result is 0.
    if (!secrets.login || !copyText(secrets.login->first, account, accountSize) ||
        !copyText(secrets.login->second, password, passwordSize))
        return kFail;
    return 0;
}

std::int32_t Library::setSoundFolder(const char* folder) {
    if (!folder) return kFail;
    std::lock_guard lock(mutex_);
    soundFolder_ = folder;
    return 0;
}

std::int32_t Library::setStartupValue(std::int32_t value) {
    std::lock_guard lock(mutex_);
    startupValue_ = value;
    return 0;
}

std::int32_t Library::zoneCode(std::uint16_t* zone) {
    if (!zone) return kFail;
    std::lock_guard lock(mutex_);
    if (!initialized_) return kFail;
    *zone = config_.zone;
    return 0;
}

std::int32_t Library::courseCode(char* out, std::int32_t size) {
    std::lock_guard lock(mutex_);
    return initialized_ && !config_.courseCode.empty() && copyText(config_.courseCode, out, size) ? 0 : kFail;
}

std::int32_t Library::clientSettings(ClientSettingsRecord* out) {
    if (!out) return kFail;
    std::lock_guard lock(mutex_);
    *out = ClientSettingsRecord{};
    // Five 32-bit flags fill bytes 0 to 19; four 16-bit window values follow from byte 20, so
    // WindowWidth, index 2, is at 24. A flag that is missing or above 1 gets its default from the
    // table, a window value that is missing or does not fit gets 65535.
    for (std::size_t i = 0; i < std::size(kFlagKeys); ++i)
        detail::put32(out->bytes + 4 * i, static_cast<std::uint32_t>(settingNumber(kFlagKeys[i].key, kFlagKeys[i].fallback, 1)));
    for (std::size_t i = 0; i < std::size(kWindowKeys); ++i)
        detail::put16(out->bytes + 20 + 2 * i, static_cast<std::uint16_t>(settingNumber(kWindowKeys[i], 65535, 65535)));
    return 0;
}

// Writes the fields whose mask bits are set: 1, 2, 4, 16 and 32 the flags, 64 the window rectangle.
std::int32_t Library::setClientSettings(std::uint32_t mask, const ClientSettingsRecord* settings) {
    if (!settings) return kFail;
    std::lock_guard lock(mutex_);
    if (!initialized_) return kFail;
    // Fields outside the mask keep their stored values: mask 66 writes Silent (2) and the four
    // window values (64). Any nonzero flag is stored as "1", within the limit of 1 that
    // clientSettings reads with.
    for (std::size_t i = 0; i < std::size(kFlagKeys); ++i)
        if (mask & kFlagKeys[i].mask)
            config_.ini.set("Settings", kFlagKeys[i].key, detail::get32(settings->bytes + 4 * i) ? "1" : "0");
    if (mask & 64)
        for (std::size_t i = 0; i < std::size(kWindowKeys); ++i)
            config_.ini.set("Settings", kWindowKeys[i], std::to_string(detail::get16(settings->bytes + 20 + 2 * i)));
    saveConfig();
    return 0;
}

std::int32_t Library::lastChannel() {
    std::lock_guard lock(mutex_);
    // An entry that is missing or above 4 reads as channel 0.
    return static_cast<std::int32_t>(settingNumber("LastChannel", 0, 4));
}

std::int32_t Library::setLastChannel(std::int32_t index) {
    std::lock_guard lock(mutex_);
    if (!initialized_ || index < 0 || index > 4) return kFail;
    config_.ini.set("Settings", "LastChannel", std::to_string(index));
    saveConfig();
    return 0;
}

// Proxy type 0 none, 1 SOCKS5, 2 HTTP CONNECT, 3 direct; the password lives in the secrets file.
std::int32_t Library::proxy(std::int32_t* type, ProxyRecord* out) {
    if (!type || !out) return kFail;
    std::lock_guard lock(mutex_);
    if (!initialized_) return kFail;
    const ProxySettings p = storedProxy();
    *type = p.type;
    *out = ProxyRecord{};
    out->setAddress(p.address.c_str());
    out->setPort(p.port);
    out->setUser(p.user.c_str());
    out->setPassword(p.password.c_str());
    out->setTimeoutSeconds(p.timeoutSeconds);
    return 0;
}

std::int32_t Library::setProxy(std::int32_t type, const ProxyRecord* record) {
    std::string error;
    // proxyOf is given all it checks, so a bad record is refused before the lock is taken and
    // before anything is stored.
    const auto p = proxyOf(type, record, error);
    if (!p) return kFail;
    std::lock_guard lock(mutex_);
    if (!initialized_) return kFail;
    config_.ini.set("Proxy", "Type", std::to_string(p->type));
    config_.ini.set("Proxy", "Address", p->address);
    config_.ini.set("Proxy", "Port", std::to_string(p->port));
    config_.ini.set("Proxy", "User", p->user);
    config_.ini.set("Proxy", "Timeout", std::to_string(p->timeoutSeconds));
    saveConfig();
    // The secrets are read first so that a saved login survives the rewrite, and an empty password
    // removes the stored one. The other proxy settings have been handled by now, so kFail here
    // concerns the secrets file alone.
    Secrets secrets = readSecrets();
    if (p->password.empty()) secrets.proxyPassword.reset();
    else secrets.proxyPassword = p->password;
    return writeSecrets(secrets) ? 0 : kFail;
}

// Reaches the server through the proxy and leaves again; the reason of a failure in errorText.
std::int32_t Library::testProxy(std::int32_t type, const ProxyRecord* record, char* errorText, std::int32_t errorSize) {
    std::string error;
    auto p = proxyOf(type, record, error);
    std::uint32_t ip = 0;
    std::uint16_t port = 0;
    {
        // The lock covers only the reading of the configuration and the address lookup.
        // connectServer runs without it on the copies ip and port, so a slow proxy does not hold
        // up the calls that need mutex_.
        std::lock_guard lock(mutex_);
        if (!initialized_) error = "网络库没有初始化";
        else if (net::resolveIPv4(config_.serverAddress.c_str(), &ip) != 0) error = "服务器地址错误";
        port = config_.serverPort;
    }
    if (p && error.empty()) {
        const int fd = connectServer(*p, ip, port, error);
        if (fd >= 0) {
            net::closeSocket(fd);
            return 0;
        }
    }
    copyText(error, errorText, errorSize);
    return kFail;
}

std::int32_t Library::volumeRange(std::int32_t control, std::int32_t* min, std::int32_t* max) {
    if (control < 0 || control > 1 || !min || !max) return kFail;
    *min = 0;
    *max = 100;
    return 0;
}

std::int32_t Library::volume(std::int32_t control, std::int32_t* value) {
    if (control < 0 || control > 1 || !value) return kFail;
    std::lock_guard lock(mutex_);
    *value = static_cast<std::int32_t>(settingNumber(kVolumeKeys[control], 80, 100));
    return 0;
}

std::int32_t Library::setVolume(std::int32_t control, std::int32_t value) {
    if (control < 0 || control > 1 || value < 0 || value > 100) return kFail;
    std::lock_guard lock(mutex_);
    if (!initialized_) return kFail;
    config_.ini.set("Settings", kVolumeKeys[control], std::to_string(value));
    saveConfig();
    return 0;
}

// "<sound folder>/<code>.wav" from the library folder, once; flag 2 stops every sound instead.
// Nothing plays in silent mode; the volume is that of control 0.
std::int32_t Library::playSound(std::int32_t code, std::int32_t flags) {
    // Stopping comes before all checks, so it works with any code, in silent mode and before
    // initialization.
    if (flags & 2) {
        sounds_.stopAll();
        return 0;
    }
    if (code < 0) return kFail;
    std::string name;
    int volume = 0;
    {
        std::lock_guard lock(mutex_);
        if (!initialized_) return kFail;
        if (settingNumber("Silent", 0, 1) == 1) return 0;
        volume = static_cast<int>(settingNumber(kVolumeKeys[0], 80, 100));
        // With the sound folder "Sounds" and code 3 this leads to "Sounds/3.wav" inside the
        // library folder; an absolute sound folder is used alone. The name is built under the lock
        // and played after its release.
        name = platform::isAbsoluteName(soundFolder_) ? soundFolder_ : platform::toGbkName(folder_) + "/" + soundFolder_;
    }
    name += "/" + std::to_string(code) + ".wav";
    return sounds_.play(platform::resolve(name), volume) ? 0 : kFail;
}

// Under the lock: a number of the [Settings] section up to limit; the fallback when missing or
// not such a number.
std::uint64_t Library::settingNumber(const char* key, std::uint64_t fallback, std::uint64_t limit) const {
    const auto text = config_.ini.get("Settings", key);
    // At most nine digits and nothing else, so stoull can neither throw nor overflow. A value over
    // the limit is replaced by the fallback, not cut to the limit: "150" for a volume with limit
    // 100 and fallback 80 gives 80.
    if (!text || text->empty() || text->size() > 9 || text->find_first_not_of("0123456789") != std::string::npos)
        return fallback;
    const std::uint64_t value = std::stoull(*text);
    return value <= limit ? value : fallback;
}

// Under the lock: the proxy of "Config.ini" and the secrets file; direct when unreadable.
ProxySettings Library::storedProxy() const {
    ProxySettings p;
    // Like settingNumber, but with 0 for whatever is missing, malformed or over its limit: a port
    // of "70000" reads as 0, and so does an unreadable type.
    const auto number = [&](const char* key, std::uint32_t limit) -> std::uint32_t {
        const auto text = config_.ini.get("Proxy", key);
        if (!text || text->empty() || text->size() > 9 || text->find_first_not_of("0123456789") != std::string::npos) return 0;
        const auto value = static_cast<std::uint32_t>(std::stoul(*text));
        return value <= limit ? value : 0;
    };
    p.type = static_cast<std::int32_t>(number("Type", 3));
    p.address = config_.ini.get("Proxy", "Address").value_or("");
    p.port = static_cast<std::uint16_t>(number("Port", 65535));
    p.user = config_.ini.get("Proxy", "User").value_or("");
    p.timeoutSeconds = number("Timeout", 60);
    // The secrets file is read only for types 1 and 2; for the others the password stays at its
    // default.
    if (p.type == 1 || p.type == 2) p.password = readSecrets().proxyPassword.value_or("");
    return p;
}

// A proxy record checked: type 0 to 3; for 1 and 2 a loopback address and a port.
std::optional<ProxySettings> Library::proxyOf(std::int32_t type, const ProxyRecord* record, std::string& error) {
    // A null record is accepted for types 0 and 3, whose settings then keep their defaults apart
    // from the type.
    if (type < 0 || type > 3 || (!record && (type == 1 || type == 2))) {
        error = "代理类型错误";
        return std::nullopt;
    }
    ProxySettings p;
    p.type = type;
    if (record) {
        p.address = record->address();
        p.port = record->port();
        p.user = record->user();
        p.password = record->password();
        // Capped at 60, the limit storedProxy reads with: a stored 90 would come back as 0, while
        // 60 comes back as 60.
        p.timeoutSeconds = std::min<std::uint32_t>(record->timeoutSeconds(), 60);
    }
    if ((type == 1 || type == 2) && (!isLoopbackAddress(p.address) || p.port == 0)) {
        error = "代理服务器只能是本机地址";
        return std::nullopt;
    }
    return p;
}

// Writes the whole configuration and is called with mutex_ held. A failure is only printed: the
// callers do not learn of it, and the new values stay in memory.
void Library::saveConfig() {
    if (!writeAtomically(folder_ / "Config.ini", config_.ini.text()))
        std::fprintf(stderr, "Wobbin: cannot write %s\n", (folder_ / "Config.ini").c_str());
}

}  // namespace wobbin
