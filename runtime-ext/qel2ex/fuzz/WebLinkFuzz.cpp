// Any two addresses as the page that raises a script link and the element's own address: a page that
// may run script always has the element's origin, with a host that hides nothing; the link's script,
// the engine's form of the address, and the headless engine's page reading never fail on any text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/script/ScriptOrigin.h"
#include "platform/webview.h"
#include "qel2ex/WebRules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::size_t split = text.find('\n');
    const std::string page = text.substr(0, split);
    const std::string own = split == std::string::npos ? std::string() : text.substr(split + 1);
    if (qel2ex::pageMayRunScript(page, own)) {
        const std::string origin = script::originOf(page.c_str());
        if (origin.empty() || origin != script::originOf(own.c_str())) std::abort();
        if (origin.find('@') != std::string::npos) std::abort();
    }
    std::string script;
    if (qel2ex::scriptOfLink(page, script) != (page.find("#zml://") != std::string::npos)) std::abort();
    if (script.size() > page.size()) std::abort();  // decoding and GBK never lengthen the text
    (void)qel2ex::engineAddress(page.c_str());
    (void)platform::web::resolveAddress(page, own);
    (void)platform::web::pageColour(text);
    return 0;
}
