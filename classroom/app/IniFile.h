#pragma once
// Settings files of sections of "key=value" lines, as the classroom keeps them ("Classroom.ini"):
// section names are found without regard to letter case, keys exactly; a key's first value wins;
// saving rewrites the whole file (sorted keys, CR LF, comments dropped).
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace classroom {

class IniFile {
public:
    // Replaces the content with the file's. False when it cannot be opened or a key line comes before
    // the first section (the content read so far stays). Names are GBK, relative to the current folder.
    bool Load(std::string_view name);
    // The value of the key in the first section of that name; a key without a value gives 0. False,
    // out unchanged, when either is missing.
    bool GetInt(std::string_view section, std::string_view key, int& out) const;
    // Null section or key fails; a null value stores the key without one.
    bool SetString(const char* section, const char* key, const char* value);
    bool SetInt(const char* section, const char* key, int value);
    // Rewrites the file named at the last load (through a temporary file beside it, so a failed write
    // never leaves half a file). False without a name or when it cannot be written.
    bool Save();

    const std::string& lastError() const { return lastError_; }
    const std::string& path() const { return path_; }

    struct Section {
        std::string name;
        std::map<std::string, std::optional<std::string>> keys;  // byte-wise order
    };
    const std::vector<Section>& sections() const { return sections_; }

private:
    const Section* findSection(std::string_view name) const;

    std::string path_;
    std::string lastError_;
    std::vector<Section> sections_;
};

// The classroom's two settings in section "options".
class ClassroomSettings : public IniFile {
public:
    // IniFile::Load, then the two values (a missing file leaves them 0).
    void Load(std::string_view name);
    void SetDontShowStartTip(bool flag);
    int dontShowStartTip() const { return dontShowStartTip_; }
    // The second web view's share of the column in percent: the file's value when above 0, else 75.
    int GetWebWindowSize() const { return webWindowSize_ > 0 ? webWindowSize_ : 75; }
    // A text setting of section "options" (empty when missing): the slogan "SloganText" and the service's
    // home page "HomePage" it opens.
    std::string text(std::string_view key) const;
    // Hosts the classroom may connect to without asking ("TrustedServers", comma-separated).
    std::vector<std::string> trustedServers() const;

private:
    int dontShowStartTip_ = 0;
    int webWindowSize_ = 0;
};

// ".\\BlockList.txt": the accounts whose members are hidden, one a line ('#' lines and empty lines
// skipped, CR and LF removed from the end, everything else kept as it stands).
std::vector<std::string> ReadBlockList(std::string_view name);

// The decimal reading of the C library (white space, sign, digits up to the first non-digit; none give
// 0), saturating at the int range.
int readDecimalInt(std::string_view text);

}  // namespace classroom
