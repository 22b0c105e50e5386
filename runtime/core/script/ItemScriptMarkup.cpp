// Saved properties, markup output, links, imports and where an element's script came from.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <set>
#include <strings.h>

#include "core/items/Child.h"
#include "core/items/Event.h"
#include "core/items/Item.h"
#include "core/script/ScriptOrigin.h"
#include "core/script/ScriptState.h"
#include "core/script/Zml.h"
#include "core/system/String.h"
#include "core/system/System.h"
#include "platform/opener.h"

namespace script {
namespace {

std::set<const std::string*>& remoteFiles() {
    static std::set<const std::string*> files;
    return files;
}

}  // namespace

void markRemoteScript(const std::string* internedFile) {
    if (internedFile) remoteFiles().insert(internedFile);
}

bool isNetworkAddress(const char* name) {
    return name && (strncasecmp(name, "http://", 7) == 0 || strncasecmp(name, "https://", 8) == 0);
}

std::string originOf(const char* address) {
    std::string text = address ? address : "";
    const std::size_t mark = text.find("://");
    if (mark == std::string::npos) return {};
    std::string scheme = text.substr(0, mark);
    const std::size_t hostEnd = text.find_first_of("/?#", mark + 3);
    std::string host = text.substr(mark + 3, hostEnd == std::string::npos ? std::string::npos : hostEnd - mark - 3);
    if (host.find('@') != std::string::npos) return {};  // no user part: it would hide the real host
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (host.find(':') == std::string::npos) host += scheme == "https" ? ":443" : ":80";
    return scheme + "://" + host;
}

bool isTrustedScriptOrigin(const char* address) {
    const std::string origin = originOf(address);
    const char* setting = std::getenv("QEL_SCRIPT_ORIGINS");
    if (origin.empty() || !setting) return false;
    const std::string list = setting;
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t end = std::min(list.find_first_of(", ;", at), list.size());
        const std::string entry = list.substr(at, end - at);
        if (!entry.empty() && originOf(entry.c_str()) == origin) return true;
        at = end + 1;
    }
    return false;
}

bool isRemoteScript(ItemScript* element) {
    const std::string* file = element ? element->getCreateFile() : nullptr;
    if (!file) return false;
    return remoteFiles().count(file) != 0 || isNetworkAddress(file->c_str());
}

std::string quoteValue(const std::string& value) {
    if (value.find('"') == std::string::npos) return "\"" + value + "\"";
    if (value.find('\'') == std::string::npos) return "'" + value + "'";
    std::string kept;
    for (char c : value) {
        if (c != '"') kept.push_back(c);
    }
    return "\"" + kept + "\"";
}

}  // namespace script

void ItemScript::__addScriptParam(const char* name, const char* value) {
    if (!name || std::strncmp(name, "___", 3) == 0 || !__willSaveScriptParam()) return;
    SavedProperties& saved = savedProperties();
    for (auto& entry : saved) {
        if (entry.first == name) {
            if (value) entry.second = value;
            return;
        }
    }
    saved.emplace_back(name, value ? value : "");
}

namespace script::layer {

void getZmlstring(Item* e, const char*, String* out) {
    if (!out) return;
    std::string text = "<";
    text += e->getZmlClassName();
    if (ItemScript::SavedProperties* saved = e->getSavedProperties()) {
        for (const auto& [name, value] : *saved) text += " " + name + "=" + script::quoteValue(value);
    }
    text += ">";
    *out = text;
}

}  // namespace script::layer

void ItemScript::__printzml() {
    String text;
    getZmlstring("", &text);
    System::Print("%s\n", text.c_str());
}

// The markup event carries: wParam the output String*, x the depth, y the count of elements written,
// lParam non-zero to include the children.
namespace script::layer {

void onGetHtmlEvent(Item* e, Event* event) {
    if (!event || !e->isGetZml()) return;
    String* out = reinterpret_cast<String*>(event->wParam);
    if (!out) return;
    std::string indent(static_cast<size_t>(std::max(event->x, 0)), ' ');
    String element;
    e->getZmlstring(indent.c_str(), &element);
    static const int charClassCode = System::hascord("CharClass");
    if (element.length() < 3 || e->ISTHISCLASS(charClassCode)) {
        *out += element.getString();
        return;
    }
    if (event->y > 0) *out += "\r\n";
    ++event->y;
    *out += indent;
    *out += element.getString();
    Child* children = e->getChild();
    if (children && children->size() > 0 && event->lParam) {
        ++event->x;
        children->outEvent(event, false, false);
        --event->x;
        *out += "\r\n";
        *out += indent;
    } else if (e->isEnableChild()) {
        return;
    }
    *out += "</";
    *out += e->getZmlClassName();
    *out += ">";
}

void import(Item* e, const char* file, int n) {
    if (!file || !*file) return;
    if (script::isNetworkAddress(file)) {
        // Script from the network runs only from the origins the installation trusts; the fetched
        // file comes back through OnDownload and "LOADHTTPED" on the user-interface thread.
        if (!script::isTrustedScriptOrigin(file)) {
            System::Print("import refused, origin not trusted [%s]\n", file);
            return;
        }
        e->download(file, "import", n, 0);
        return;
    }
    Zml(file, e, nullptr);
}

}  // namespace script::layer

namespace {

Item* nearestHtml(Item* from) {
    static const int htmlCode = System::hascord("Html");
    return from ? from->getThisClassInTop(htmlCode) : nullptr;
}

}  // namespace

namespace script::layer {

bool setHref(Item* e, const char* url, const char* target, const char* script) {
    if (!url) return false;
    std::string address = url;
    std::string targetName = target ? target : "";
    if (targetName == "_ie" || address.rfind("mailto:", 0) == 0) {
        if (!platform::openUrl(address)) System::Print("href refused [%s]\n", address.c_str());
        return true;
    }
    if (address[0] == '#') {
        static const int typesetCode = System::hascord("TypeSet2");
        Item* typeset = e->getThisClassInTop(typesetCode);
        Item* named = e->find(address.c_str() + 1, true);
        if (!named) {
            e->alert("%s", address.c_str());
        } else if (typeset) {
            // Where the document shows the element: every level's margin and scrolled view count.
            int x = 0;
            int y = 0;
            named->getPosOfParents(typeset, x, y);
            int viewX = 0;
            int viewY = 0;
            typeset->getView(viewX, viewY);
            typeset->moveViewTo(viewX, y);
        }
        return true;
    }
    Item* destination = nullptr;
    if (targetName == "_blank") {
        Window* window = e->getWindow();
        destination = window ? windowAsItem(window)->NEW("window", nullptr, true) : nullptr;
    } else if (targetName == "_top") {
        destination = windowAsItem(ItemRuntime::screen);
    } else if (targetName == "_parent") {
        Item* html = nearestHtml(e);
        destination = (html && html->getParent()) ? nearestHtml(html->getParent()) : nullptr;
    } else if (targetName.empty() || targetName == "_self") {
        destination = nearestHtml(e);
    } else {
        destination = e->find(targetName.c_str(), true);
        if (!destination) destination = nearestHtml(e);
    }
    if (!destination) {
        System::Print("set href target[%s] object no find\n", targetName.c_str());
        return true;
    }
    if (windowAsItem(destination->getWindow()) == destination) {
        destination->fun("bgcolor", "#FFFFFF", nullptr);
        destination->fun("border", "22", nullptr);
    }
    for (const char* prefix : {"script:", "javascript:"}) {
        size_t length = std::strlen(prefix);
        if (address.compare(0, length, prefix) != 0) continue;
        if (script::isRemoteScript(e)) {
            System::Print("href script refused for network script [%s]\n", address.c_str());
        } else {
            e->zml(address.c_str() + length);
        }
        return true;
    }
    destination->moveViewTo(0, 0);
    destination->delAllChild();
    std::string loading = address.substr(0, address.find('#'));
    if (script) {
        e->zml(script);
        System::Print("href runscript:%s\n", script);
    }
    destination->import(loading.c_str(), 0);
    System::Print("new web:%s href=%s\n", destination->getZmlClassName(), address.c_str());
    return true;
}

}  // namespace script::layer
