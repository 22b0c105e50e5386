#include "sip/SipUri.h"

namespace sipphone {

bool SipUri::parse(std::string_view text) {
    std::size_t colon = text.find(':');
    if (text.empty() || colon == std::string_view::npos)
        return false;
    std::string_view schemeWord = text.substr(0, colon);
    if (!equalNoCase(schemeWord, "sip") && !equalNoCase(schemeWord, "sips"))
        return false;
    std::string_view rest = text.substr(colon + 1);
    std::string_view userPart, passwordPart;
    if (std::size_t at = rest.find('@'); at != std::string_view::npos) {
        std::string_view info = rest.substr(0, at);
        rest.remove_prefix(at + 1);
        std::size_t split = info.find(':');
        userPart = info.substr(0, split);
        if (split != std::string_view::npos)
            passwordPart = info.substr(split + 1);
    }
    rest = rest.substr(0, rest.find('?'));
    if (rest.find('[') != std::string_view::npos)
        return false;
    std::string_view hostPart = rest, portPart;
    if (std::size_t split = rest.find(':'); split != std::string_view::npos) {
        hostPart = rest.substr(0, split);
        portPart = rest.substr(split + 1);
    }
    SipUri parsed;
    if (!parsed.user.assignWhole(userPart) || !parsed.password.assignWhole(passwordPart) ||
        !parsed.host.assignWhole(hostPart) || !parsed.port.assignWhole(portPart))
        return false;
    parsed.scheme = schemeWord;
    parsed.param = param;
    *this = parsed;
    return true;
}

bool SipUri::build(TextWriter& out) const {
    if (isEmpty())
        return true;
    // Headers write the URI between angle brackets; a bracket inside would end it early.
    for (std::string_view part : {scheme.view(), user.view(), password.view(), host.view(), port.view(),
                                  param.name.view(), param.value.view()})
        if (part.find_first_of("<>") != std::string_view::npos)
            return out.fail();
    // A host or port that holds '@' would read back as user information.
    if (host.view().find('@') != std::string_view::npos || port.view().find('@') != std::string_view::npos)
        return out.fail();
    if (!scheme.empty() && !(out.field(scheme.view()) && out.text(":")))
        return false;
    if (!user.empty() && !out.field(user.view()))
        return false;
    if (!password.empty() && !(out.text(":") && out.field(password.view())))
        return false;
    if (host.empty())
        return out.fail();
    // The '@' also follows a password without a user, or the password would read back as a port.
    if ((!user.empty() || !password.empty()) && !out.text("@"))
        return false;
    if (!out.field(host.view()))
        return false;
    if (!port.empty() && !(out.text(":") && out.field(port.view())))
        return false;
    if (param.used() && !(out.text(";") && out.field(param.name.view()) && out.text("=") && out.field(param.value.view())))
        return false;
    return out.ok();
}

bool SipUri::build(char* buffer, std::size_t capacity) const {
    TextWriter out(buffer, capacity);
    return build(out);
}

bool SipUri::equals(const SipUri& other) const {
    return user == other.user && password == other.password && host == other.host && port == other.port &&
           param.name == other.param.name && param.value == other.param.value;
}

}  // namespace sipphone
