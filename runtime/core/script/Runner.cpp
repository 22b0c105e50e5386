// The runner: executes a word list on an element, statement by statement.
#include <algorithm>
#include <cstring>
#include <memory>

#include "core/items/Item.h"
#include "core/script/DefineTable.h"
#include "core/script/RunnerParts.h"
#include "core/script/ScriptState.h"
#include "core/script/Zml.h"
#include "core/system/System.h"
#include "platform/gbk.h"

// Executes a word list as a script: one index moves over the words, and the first word of a
// statement decides which branch takes it. Zml::runScript checks the start, limits nesting and
// builds a Run, whose execute hands longer statements to helpers; a helper leaves the index on the
// last word it used, because the loop then adds one. current_ is the element that statements act
// on, and stack_ remembers it for the open blocks. A nonzero scriptsteprun makes execute call the
// step debugger before the words it is about to run.
int Zml::scriptsteprun = 0;

namespace script {
namespace {

// Splits a condition "left==right" / "left!=right": blanks and double quotes dropped, '!' asks for
// inequality, the first '=' starts right, '(' starts left anew, ')' ends it.
struct Condition {
    // For (a.b!="x") left becomes a.b, right becomes x and inequality is true.
    std::string left;
    std::string right;
    bool inequality = false;
};

// A single pass in which inRight picks the side that receives each character. The second '=' of
// "==" therefore changes nothing, and without an '=' right stays empty.
Condition parseCondition(const std::string& text) {
    Condition condition;
    bool inRight = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == ' ' || c == '"') continue;
        if (c == '!') {
            condition.inequality = true;
            continue;
        }
        if (c == '=') {
            inRight = true;
            continue;
        }
        if (c == '(') {
            condition.left.clear();
            inRight = false;
            continue;
        }
        if (c == ')') break;
        std::string& side = inRight ? condition.right : condition.left;
        side.push_back(c);
        // Both bytes of a GBK character go to the same side in one step, so the trail byte is not
        // examined as a character of its own.
        if (platform::isGbkLead(static_cast<unsigned char>(c)) && i + 1 < text.size()) side.push_back(text[++i]);
    }
    return condition;
}

// Index of the word that closes the block starting at from (braces counted from depth), or the list's
// size when it never closes.
size_t blockEnd(const WordList& words, size_t from, int depth, bool stopAtZero) {
    // Depth 0 suits a start on the opening brace, depth 1 a start just behind it. For the words {
    // a { } } from index 0 the depth goes 1, 2, 1, 0 and the answer is 4. Only the first byte of a
    // word counts, so the scanner's "}1" closes a block just as "}" does.
    for (size_t j = from; j < words.size(); ++j) {
        const std::string& w = words[j];
        if (w.empty()) continue;
        if (w[0] == '{') {
            ++depth;
        } else if (w[0] == '}') {
            --depth;
            if ((stopAtZero && depth == 0) || depth <= -100) return j;
        }
    }
    return words.size();
}

// A word compared with a keyword: the length first, then the bytes, inline.
template <std::size_t N>
bool is(const std::string& word, const char (&keyword)[N]) {
    // N includes the literal's ending zero: "if" has N = 3 and matches only a word of two bytes.
    return word.size() == N - 1 && std::memcmp(word.data(), keyword, N - 1) == 0;
}

// The state of one pass over one word list. stack_ starts with the run's own element, so it holds
// one entry more than there are open blocks.
class Run {
public:
    // item must not be null, because it is locked at once; runScript checks this first.
    Run(Item* item, WordList& words, const std::string* file, LineTable* lines, Parameters parameters)
        : words_(words), file_(file), lines_(lines), parameters_(parameters), current_(item) {
        stack_.push_back(item);
        hold(item);
    }
    // Undoes each lock once; an element that was held twice is also unlocked twice.
    ~Run() {
        for (Item* element : held_) element->unlock();
    }
    // A copy would unlock the same elements a second time.
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    int execute(size_t start);

private:
    const std::string& word(size_t i) const { return words_[i]; }
    bool has(size_t i) const { return i < words_.size(); }
    int lineOf(size_t i) const { return (file_ && lines_ && i < lines_->size()) ? (*lines_)[i] : -1; }

    void condition(size_t& i);
    void definition(size_t& i);
    void create(size_t& i, bool markup);
    void variable(size_t& i);
    void conditional(size_t& i, bool wantDefined);
    // Every element the run has stood on stays in memory until the statement list ends, even when a
    // statement deletes it (or an ancestor) and a frame tidies the tree meanwhile: the run goes back to
    // it after the statement.
    void hold(Item* element) {
        element->lock();
        held_.push_back(element);
    }

    WordList& words_;
    const std::string* file_;
    LineTable* lines_;
    Parameters parameters_;
    // "new" and "set" move this without touching stack_, so the next closing brace brings back the
    // element of the enclosing block.
    Item* current_;
    std::vector<Item*> stack_;
    std::vector<Item*> held_;
    // Not empty while a "goto" is looking for its label; words passed meanwhile are not executed.
    std::string gotoLabel_;
    // Index of the first word after the "#else" of a branch that was taken, or -1 when there is
    // nothing to jump over.
    long elseSkip_ = -1;
    long endifIndex_ = -1;
    // Set between "var name=" and the "new" that follows it: the element whose variable will
    // receive the child.
    Item* varTarget_ = nullptr;
    std::string varName_;
    StepDebugger debugger_;
};

// Answers 0 at the end of the list, at "return" or on shut-down, and -1 when the braces do not
// match up.
int Run::execute(size_t start) {
    for (size_t i = start; i < words_.size(); ++i) {
        // Shut-down has begun: the element tree is going away under the script.
        if (System::ISEXIT()) return 0;
        // The taken branch has run up to its "#else". Landing on "#endif" lets the loop's own step
        // go on behind it.
        if (static_cast<long>(i) == elseSkip_) {
            i = static_cast<size_t>(endifIndex_);
            continue;
        }
        const std::string& w = word(i);
        if (!gotoLabel_.empty()) {
            if (w == gotoLabel_) gotoLabel_.clear();
            continue;
        }
        // The last word never starts a statement, so the branches below can read word(i + 1)
        // without a check; anything further ahead needs has().
        if (is(w, "return") || i + 1 == words_.size()) return 0;
        char c = w.empty() ? '\0' : w[0];
        if (c == ':') continue;
        if (Zml::scriptsteprun) debugger_.beforeWord(words_, static_cast<int>(i), lines_, file_);
        if (c == '\x02') {
            current_->appendString(w.c_str() + 1, 0);
            continue;
        }
        if (!word(i + 1).empty() && is(w, "if")) {
            condition(i);
            continue;
        }
        if (c == '{') {
            // After "new A" current_ is already A, so the stack grows from [item] to [item, A];
            // the matching '}' drops A and returns to item.
            stack_.push_back(current_);
            varTarget_ = nullptr;
            continue;
        }
        if (c == '}') {
            // Balanced braces leave the run's own element at the bottom; only a surplus '}'
            // empties the stack.
            stack_.pop_back();
            if (stack_.empty()) {
                System::Alert("syntex error");
                return -1;
            }
            current_ = stack_.back();
            if (!current_) return -1;
            continue;
        }
        // A call or assignment, the most common statement: no keyword ends in '(' or '='.
        if (w.size() >= 2 && (w.back() == '=' || w.back() == '(')) {
            // The last byte tells a call from an assignment and is cut off the path. The argument
            // word is then skipped so that it is not read as a statement.
            runFun(std::string_view(w).substr(0, w.size() - 1), static_cast<unsigned char>(w.back()), word(i + 1),
                   current_, file_, lineOf(i), parameters_);
            ++i;
            continue;
        }
        if (is(w, "void") || is(w, "function") || is(w, "class")) {
            definition(i);
            continue;
        }
        if (w.size() < 2) continue;
        if (is(w, "goto")) {
            // The search only goes forward: "goto end" skips words until ":end", and without such
            // a label the run ends with 0.
            gotoLabel_ = ":" + word(i + 1);
            ++i;
            continue;
        }
        if (is(w, "new") || is(w, "N!")) {
            create(i, is(w, "N!"));
            continue;
        }
        if (is(w, "var")) {
            variable(i);
            continue;
        }
        if (is(w, "set")) {
            Item* found = findObject(word(i + 1), current_, file_, parameters_);
            if (found) {
                // Held before it becomes current, since a later statement may delete it.
                hold(found);
                current_ = found;
            } else {
                current_->alert("can not find specify object[%s]", word(i + 1).c_str());
            }
            ++i;
            continue;
        }
        if (is(w, "#define")) {
            if (has(i + 2)) Zml::define(word(i + 1).c_str(), word(i + 2).c_str());
            i += 2;
            continue;
        }
        if (is(w, "#undef")) {
            removeDefine(word(i + 1));
            ++i;
            continue;
        }
        if (is(w, "#ifdef") || is(w, "#ifndef")) {
            conditional(i, is(w, "#ifdef"));
            continue;
        }
    }
    return 0;
}

// Runs or skips the block behind "if". The right side is compared as literal text; the left names
// a variable of the current element, or of the element its path reaches before the last '.'.
void Run::condition(size_t& i) {
    ++i;
    Condition parsed = parseCondition(word(i));
    VARCLASS* value = nullptr;
    size_t dot = parsed.left.rfind('.');
    if (dot != std::string::npos) {
        Item* holder = findObject(parsed.left.substr(0, dot), current_, file_, parameters_);
        if (holder) value = variableOf(holder, parsed.left.c_str() + dot + 1);
    } else {
        value = variableOf(current_, parsed.left.c_str());
    }
    // A missing or non-text variable equals nothing, so "==" skips the block and "!=" runs it.
    bool equal = value && value->kind == VARCLASS::TEXT && value->text == parsed.right;
    if (equal != parsed.inequality) return;
    // Skip the block that follows; the run goes on after its closing brace.
    size_t end = blockEnd(words_, i + 1, 0, true);
    i = end;
}

// Stores a procedure or class without running it. In function f( a { ... } the name is at i + 1,
// the second word at i + 2, the brace at i + 3 and the body from i + 4, hence the starting depth
// of 1.
void Run::definition(size_t& i) {
    const std::string& keyword = word(i);
    if (!has(i + 3)) {
        i = words_.size();
        return;
    }
    std::string name = word(i + 1);
    const std::string& second = word(i + 2);
    size_t bodyStart = i + 4;
    size_t end = blockEnd(words_, bodyStart, 1, true);
    // The body is a copy without its closing brace; release() below gives up ownership of it to
    // the call that stores it.
    auto body = std::make_unique<WordList>(words_.begin() + static_cast<long>(std::min(bodyStart, words_.size())),
                                           words_.begin() + static_cast<long>(end));
    if (keyword == "class") {
        current_->__addScriptClass(name.c_str(), second.c_str(), body.release());
    } else {
        if (!name.empty() && name.back() == '(') name.pop_back();
        addProcedure(current_, name.c_str(), body.release(), second.c_str());
    }
    i = end;
}

// Makes a child of the current element and makes it current, so the block that follows acts on the
// child.
void Run::create(size_t& i, bool markup) {
    const std::string& className = word(i + 1);
    ++i;
    if (current_->refuseNewChild(className.c_str())) {
        // Neither the refused child nor its block runs.
        if (has(i + 1) && word(i + 1) == "{") i = blockEnd(words_, i + 1, 0, true);
        return;
    }
    Item* child = current_->NEW(className.c_str(), nullptr, !markup);
    // An unknown tag still gets an element, so its attributes and nested tags have one of their
    // own to act on.
    if (!child && markup) {
        System::Print("无此类[%s %s]", file_ ? file_->c_str() : "", className.c_str());
        child = current_->NEW("DIV", nullptr, true);
    }
    if (!child) {
        if (!markup) current_->alert("no class[%s %s]", file_ ? file_->c_str() : "", className.c_str());
        return;
    }
    if (file_) child->__setCreateFile(file_);
    if (varTarget_) {
        varTarget_->setVar(varName_.c_str(), child);
        varTarget_ = nullptr;
    }
    hold(child);
    current_ = child;
}

// With "var x= new A" only the target and name are noted, and the index stops before "new" so that
// create does the rest. Otherwise the value is stored as text at once.
void Run::variable(size_t& i) {
    std::string name = word(i + 1);
    if (!name.empty()) name.pop_back();
    if (has(i + 2) && word(i + 2) == "new") {
        varTarget_ = current_;
        varName_ = name;
        ++i;
        return;
    }
    if (has(i + 2)) {
        std::string value = argumentText(word(i + 2), parameters_);
        current_->setVar(name.c_str(), value.c_str());
    }
    i += 2;
}

// For #ifdef A x( 1 #else y( 2 #endif from index 0, a defined A sets elseSkip_ to 5 and
// endifIndex_ to 7 and runs from index 2. An undefined A stops at the "#else" at 4 and runs from
// 5.
void Run::conditional(size_t& i, bool wantDefined) {
    bool defined = findDefine(word(i + 1)) != nullptr;
    size_t j = i + 2;
    if (defined == wantDefined) {
        elseSkip_ = -1;
        endifIndex_ = static_cast<long>(words_.size());
        for (; j < words_.size(); ++j) {
            if (word(j) == "#else") elseSkip_ = static_cast<long>(j + 1);
            if (word(j) == "#endif") {
                endifIndex_ = static_cast<long>(j);
                break;
            }
        }
        ++i;
        return;
    }
    while (j < words_.size() && word(j) != "#else" && word(j) != "#endif") ++j;
    i = j;
}

}  // namespace
}  // namespace script

// Answers -1 without running anything when the start lies outside the list, the item is null or
// the nesting is too deep; otherwise the result of execute.
int Zml::runScript(Item* item, WordList& words, int start, const char* file, unsigned char flag,
                   LineTable* lines, WordList* names, std::vector<VARCLASS*>* values) {
    (void)flag;  // every caller passes false
    if (start < 0 || static_cast<size_t>(start) >= words.size() || !item) return -1;
    const std::string* interned = nullptr;
    if (file) {
        interned = script::internFileName(file);
        if (!item->getParent() && item->ISTHISCLASS(System::hascord("Screen")) && !item->getCreateFile()) {
            item->__setCreateFile(interned);
        }
    }
    // A procedure that calls itself, or a class whose body makes an instance of itself, would otherwise
    // run until the stack overflows.
    static thread_local int depth = 0;
    // The counter is kept per thread and covers all lists together, so procedures that call each
    // other are stopped as well.
    if (depth >= script::kMaximumRunDepth) {
        System::Print("script run too deep [%s]\n", words[static_cast<size_t>(start)].c_str());
        return -1;
    }
    ++depth;
    script::Parameters parameters{names, values};
    script::Run run(item, words, interned, lines, parameters);
    int result = run.execute(static_cast<size_t>(start));
    --depth;
    return result;
}
