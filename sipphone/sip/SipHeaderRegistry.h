#pragma once
// Header names to kinds, and the factory that turns one received header line into a header object.
#include <memory>
#include <string_view>
#include <unordered_map>

#include "sip/SipHeaders.h"

namespace sipphone {

struct SipHeaderRow {
    SipHeaderKind kind;
    std::string_view lowerName;
    std::string_view canonicalName;
    std::string_view compactForm;  // kept for reference; names are matched exactly, never by this
};

// The 57 rows, indexed by kind; the unknown kind's row has empty names.
const SipHeaderRow& sipHeaderRow(SipHeaderKind kind);

// A new, empty header object of a kind that has a class; nothing for the others.
std::unique_ptr<SipHeader> makeSipHeader(SipHeaderKind kind);

class SipHeaderRegistry {
public:
    void fill();
    void clear();
    // Exact, case-sensitive: the lower-case name, then the canonical one; Unknown when neither.
    SipHeaderKind kindOf(std::string_view name) const;
    // One header line without its line end. Nothing when the line has no name or its value does not
    // parse. Lines of kinds the engine has no class for are kept as raw lines.
    std::unique_ptr<SipHeader> createHeader(std::string_view line) const;

private:
    std::unordered_map<std::string_view, SipHeaderKind> byLowerName_;
    std::unordered_map<std::string_view, SipHeaderKind> byCanonicalName_;
};

}  // namespace sipphone
