// Method paths: argument texts, path splitting and the walk from element to element.
#include <algorithm>
#include <cstring>

#include "core/items/Item.h"
#include "core/script/RunnerParts.h"
#include "core/script/ScriptState.h"
#include "core/system/System.h"
#include "platform/gbk.h"

namespace script {

// Turns the words of a statement into an element, a method name and an argument text, and makes
// the call. runFun settles the argument first, then calls the element directly for a plain name or
// walks all parts of the path but the last, which is the method; findObject walks every part. Both
// walks use stepTo, which puts in the running procedure's parameters before it looks among script
// variables or in the element tree. Parameter lookup stops at the first equal name, so a later
// duplicate is not reached, and a name without a value gives null.
VARCLASS* Parameters::find(const std::string& name) const {
    if (!running()) return nullptr;
    for (size_t i = 0; i < names->size(); ++i) {
        if ((*names)[i] != name) continue;
        return i < values->size() ? (*values)[i] : nullptr;
    }
    return nullptr;
}

// Only the outer kind of quote is counted: 'a"b' loses its quotes, while "a"b" has three and stays
// as it is. The size test keeps a lone quote from serving as both ends.
bool stripQuotes(std::string& text) {
    if (text.size() < 2) return false;
    char quote = text.front();
    if ((quote != '"' && quote != '\'') || text.back() != quote) return false;
    if (std::count(text.begin(), text.end(), quote) != 2) return false;
    text = text.substr(1, text.size() - 2);
    return true;
}

// Quotes are tried first, so "a" in quotes is the text a even when a parameter has that name. A
// parameter that is not text leaves the word unchanged.
std::string argumentText(const std::string& word, const Parameters& parameters) {
    std::string text = word;
    if (stripQuotes(text)) return text;
    if (VARCLASS* value = parameters.find(word); value && value->kind == VARCLASS::TEXT) return value->text;
    return text;
}

// For list["k"].text the '[' opens a second part, the quotes mark it as quoted and close its text,
// ']' is dropped and '.' opens the third: list, k, text, with two separators. Quotes do not shield
// a separator inside them. On false, parts is left partly filled.
bool splitPath(const std::string& path, int maximumSeparators, std::vector<PathPart>& parts) {
    parts.clear();
    // There is at least one part even for an empty path, so parts.back() is valid below and in the
    // callers.
    parts.emplace_back();
    int separators = 0;
    bool ended = false;  // a '"' inside a part ends its text
    for (size_t i = 0; i < path.size(); ++i) {
        char c = path[i];
        if (c == '.' || c == '[') {
            if (++separators > maximumSeparators) return false;
            parts.emplace_back();
            ended = false;
            continue;
        }
        if (c == ']') continue;
        PathPart& part = parts.back();
        if (c == '"') {
            if (part.text.empty() && !part.quoted) {
                part.quoted = true;
            } else {
                ended = true;
            }
            continue;
        }
        bool twoBytes = platform::isGbkLead(static_cast<unsigned char>(c)) && i + 1 < path.size();
        if (!ended) {
            part.text.push_back(c);
            if (twoBytes) part.text.push_back(path[i + 1]);
        }
        if (twoBytes) ++i;  // a trail byte may look like '[' or ']'
    }
    return true;
}

namespace {

const char* classNameOf(Item* element) { return element ? element->getClassName() : ""; }

// The element held in a script variable: only an element reference that is still alive counts (a text
// variable's characters or an owned object are no element).
Item* elementInVariable(Item* holder, const std::string& name) {
    VARCLASS* stored = variableOf(holder, name.c_str());
    if (!stored || stored->kind != VARCLASS::POINTER || stored->owns) return nullptr;
    // The stored pointer may outlive its element, so ISSAFE is asked before it is handed on.
    Item* element = static_cast<Item*>(stored->getPointer());
    return ItemActive::ISSAFE(element) ? element : nullptr;
}

// One step of a walk: the element (or element variable, after "var") that part names from element.
Item* stepTo(Item* element, const PathPart& part, bool variable, const Parameters& parameters) {
    // A text parameter replaces the part: with p bound to "box", the path p.show looks for box.
    // Any other parameter value is taken as the element itself and ends the step. A quoted part is
    // not looked up among the parameters.
    std::string name = part.text;
    if (!part.quoted) {
        if (VARCLASS* value = parameters.find(part.text)) {
            if (value->kind != VARCLASS::TEXT) return static_cast<Item*>(value->getPointer());
            name = value->text;
        }
    }
    if (variable) return elementInVariable(element, name);
    // "&x" reads the variable x just as "var.x" does, in a single part.
    if (!name.empty() && name[0] == '&') return elementInVariable(element, name.substr(1));
    return element->find(name.c_str(), true);
}

}  // namespace

// "var" takes no step; it only makes the next part a variable name. In var.x.y, x is read from the
// variables of start and y is then searched for from the element found.
Item* findObject(const std::string& path, Item* start, const std::string* file, const Parameters& parameters) {
    std::vector<PathPart> parts;
    if (!splitPath(path, 17, parts)) {
        System::Alert("run fun err,object point maxsz=20 %s file=%s", path.c_str(), file ? file->c_str() : "");
        return nullptr;
    }
    Item* element = start;
    bool variable = false;
    for (const PathPart& part : parts) {
        if (!part.quoted && part.text == "var") {
            variable = true;
            continue;
        }
        Item* next = stepTo(element, part, variable, parameters);
        variable = false;
        if (!next) {
            System::Print("run fun:findObject [%s] no [%s]  src=%s\n", classNameOf(element), part.text.c_str(),
                          path.c_str());
            return nullptr;
        }
        element = next;
    }
    return element;
}

namespace {

// A path that splitPath would leave whole: no separator, quote or bracket, and no GBK lead byte (whose
// trail byte may look like one).
bool isPlainName(std::string_view path) {
    // Must reject every character that splitPath treats specially, or the shortcut and the walk
    // would reach different targets.
    for (const char c : path) {
        if (c == '.' || c == '[' || c == ']' || c == '"' || platform::isGbkLead(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

// The argument text as argumentText gives it, without a copy when the word is its own text.
const char* argumentFor(const std::string& word, const Parameters& parameters, std::string& storage) {
    // The pointer returned leads into word or into storage, so both must outlive its use. Outside
    // a procedure an unquoted word can only stand for itself, which saves the copy.
    const bool maybeQuoted = word.size() >= 2 && (word.front() == '"' || word.front() == '\'');
    if (!maybeQuoted && !parameters.running()) return word.c_str();
    storage = argumentText(word, parameters);
    return storage.c_str();
}

}  // namespace

bool callShortcut = true;

// Failures are reported and the call dropped; the caller gets no result and its script goes on
// with the next statement.
void runFun(std::string_view pathView, unsigned char kind, const std::string& argumentWord, Item* element,
            const std::string* file, int line, const Parameters& parameters) {
    std::string argumentStorage;
    const char* arguments = argumentFor(argumentWord, parameters, argumentStorage);
    // The common call names a method of the element itself: no path to split and walk.
    if (callShortcut && isPlainName(pathView) && pathView.size() < 64) {
        // Refuses the call when fewer than half of the parameters have values: 2 values for 5
        // names fail (4 < 5), 2 for 4 pass. Doubling avoids the rounding of a division.
        if (parameters.running() && parameters.values->size() * 2 < parameters.names->size()) {
            System::Print("script fun:param count err %s %s,[%d %d]", std::string(pathView).c_str(), arguments,
                          static_cast<int>(parameters.names->size()), static_cast<int>(parameters.values->size()));
            return;
        }
        char name[64];
        // The view is cut from a longer word and has no ending zero of its own, so the name is
        // copied and closed here.
        std::memcpy(name, pathView.data(), pathView.size());
        name[pathView.size()] = '\0';
        element->__scriptfun(name, arguments, callKind(kind), element, const_cast<std::string*>(file), line);
        return;
    }
    const std::string path(pathView);
    std::vector<PathPart> parts;
    if (!splitPath(path, 7, parts)) {
        System::Alert("run fun err,object point maxsz=10 %s file=%s", path.c_str(), file ? file->c_str() : "");
        return;
    }
    if (parameters.running() && parameters.values->size() * 2 < parameters.names->size()) {
        System::Print("script fun:param count err %s %s,[%d %d]", path.c_str(), arguments,
                      static_cast<int>(parameters.names->size()), static_cast<int>(parameters.values->size()));
        return;
    }
    Item* reached = element;
    bool variable = false;
    // The last part is left out because it names the method. With a single part the loop does
    // nothing and the call goes to element itself, as in the shortcut.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        const PathPart& part = parts[i];
        if (!part.quoted && part.text == "var") {
            variable = true;
            continue;
        }
        Item* next = stepTo(reached, part, variable, parameters);
        variable = false;
        if (!next) {
            System::Print("run fun:[%s] no this object[%s]  name=%s\n", classNameOf(reached), part.text.c_str(),
                          path.c_str());
            return;
        }
        reached = next;
    }
    // reached receives the call, while element, on which the statement stands, is passed along
    // beside it.
    reached->__scriptfun(parts.back().text.c_str(), arguments, callKind(kind), element,
                         const_cast<std::string*>(file), line);
}

}  // namespace script
