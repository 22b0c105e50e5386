// Forms: WebForm, WebInput, WebSelect with its list WebMenu, and WebHr.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "core/items/Child.h"
#include "core/items/Event.h"
#include "core/script/DefineTable.h"
#include "core/script/ScriptOrigin.h"
#include "core/script/Zml.h"
#include "core/system/String.h"
#include "core/system/System.h"
#include "elements/html/HtmlClassMacros.h"
#include "elements/html/HtmlForms.h"
#include "net/connect/Io.h"
#include "net/web/HttpRequest.h"
#include "platform/msgbox.h"
#include "platform/paths.h"
#include "render/graphics/Graphics.h"
#include "render/graphics/Style.h"
#include "render/textelements/Text.h"
#include "render/windows/Window.h"

namespace {

using html::hasCode;

// Texts that named text fields held when their page went, by "file=<script file>;name=<input name>".
// Used on the user-interface thread only; passwords are never kept.
std::map<std::string, std::string>& rememberedTexts() {
    static std::map<std::string, std::string> texts;
    return texts;
}

// 16 stands in when no font is found up the tree, so a field or list still gets a usable height.
int fontHeight(Item* element) {
    const Font* font = element->getFontTop(nullptr);
    return font ? font->charHeight : 16;
}

Item* windowItem(Item* element) {
    Window* window = element->getWindow();
    return window ? windowAsItem(window) : nullptr;
}

HWND windowHandle(Item* element) {
    Window* window = element->getWindow();
    return window ? window->getHWnd() : nullptr;
}

// Searching backwards from position 0 can match only at the start, so the rest of the text is not
// scanned.
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

namespace html {

const FormEvents& formEvents() {
    // Drawn once and then shared, so senders and receivers compare the same numbers. Submit is
    // used as a function code through callParentFun, while the other three travel as events to the
    // children.
    static const FormEvents events{Event::ONLYID(), Event::ONLYID(), Event::ONLYID(), Event::ONLYID()};
    return events;
}

void FormValues::add(const char* name, const std::string& value, bool secret) {
    if (!name || !*name) return;
    // Byte by byte, so GBK text reaches the server in the page's own code page.
    std::string encodedName;
    std::string encodedValue;
    HttpRequest::appendFormEncoded(encodedName, name);
    HttpRequest::appendFormEncoded(encodedValue, value);
    // Both texts grow in step and differ only for secrets: a password field pw adds pw=*** to the
    // logged text and its encoded value to the request. Encoding keeps an & inside a value from
    // splitting the pair.
    request += encodedName + "=" + encodedValue + "&";
    logged += encodedName + "=" + (secret ? std::string("***") : encodedValue) + "&";
}

}  // namespace html

// --- WebForm ---

QEL_ELEMENT_DEFINE(WebForm, WebFont, "FORM", "WebForm")

WebForm::WebForm() {
    static std::atomic<int> forms{0};
    // The counter gives each form of this process a number of its own, which keeps the files of
    // their answers apart.
    formNumber_ = ++forms;
    setGroup(true);
}

std::intptr_t WebForm::fun(int code, const char* args, Item* caller) {
    if (hasCode(code, "action")) {
        action_ = args ? args : "";
        return 1;
    }
    // The method is accepted and has no effect, since submit builds the same request whatever the
    // page names.
    if (hasCode(code, "method")) return 1;
    if (hasCode(code, "waitclass")) {
        setWaitClass(args);
        return 1;
    }
    if (hasCode(code, "chginputfoucse")) {
        // WebInput sends its index here when it is clicked, so the next Tab continues from that
        // field and not from the last one Tab reached.
        focusIndex_ = args ? std::atoi(args) : 0;
        return 1;
    }
    if (code == html::formEvents().submit) {
        submit();
        return 1;
    }
    return WebFont::fun(code, args, caller);
}

void WebForm::submit() {
    // Searching from position 1 demands at least one character before the extension. Such a local
    // page is simply opened, and no field values are collected for it.
    const std::size_t page = action_.find(".htm", 1);
    if (!startsWith(action_, "http://") && page != std::string::npos) {
        setHref(action_.c_str(), nullptr, nullptr);
        return;
    }
    if (action_.empty()) {
        platform::messageBox(windowHandle(self()), "use model what use 'auto post' way, form do not define 'action'",
                             "system error", MB_ICONERROR);
        return;
    }
    if (waitClass_.size() >= 2) {
        if (Item* window = windowItem(self())) window->NEW(waitClass_.c_str(), self());
    }
    html::FormValues values;
    values.request = action_ + "?";
    values.logged = values.request;
    // The event carries the address of a local variable, and its contents are read straight
    // afterwards, so the children must add their values during the call and keep no pointer.
    Event collect(html::formEvents().collect, reinterpret_cast<std::intptr_t>(&values));
    outEventToChild(&collect, true, false);
    // The values are already collected, so what this handler changes in the fields does not reach
    // the request being sent.
    scriptprc("OnFormPostBefor");
    if (startsWith(action_, "http://")) {
        if (inFlight_) {
            // One request at a time: the answer of the first one decides what the page shows.
            System::Print("form post busy:%s\n", values.logged.c_str());
            return;
        }
        {
            // The old result is wiped under the lock before the thread starts, so update cannot
            // take an earlier answer for this one.
            std::lock_guard lock(exchangeLock_);
            requestText_ = values.request;
            received_.clear();
            outcome_ = 0;
        }
        // The request's thread touches neither loggedRequest_ nor inFlight_, so both are set
        // outside the lock.
        loggedRequest_ = values.logged;
        inFlight_ = true;
        startThread(1, "WebForm");
        return;
    }
    System::Print("post:[%s]", values.logged.c_str());
    Item* io = nullptr;
    // The form's own window is searched first, then the screen. An element of that name that is
    // not an Io counts as missing and leads to the message below.
    if (Item* window = windowItem(self())) io = window->find("HTTPIO", true);
    if (!io && ItemRuntime::screen) io = windowAsItem(ItemRuntime::screen)->find("HTTPIO", true);
    if (auto* element = dynamic_cast<Io*>(io)) {
        element->postMyWebHttp(getName() ? getName() : "", values.request.c_str());
        return;
    }
    platform::messageBox(windowHandle(self()), "使用自动提交post模式，必须在此进程拥有一个名字为HTTPIO的io对象", "系统错误",
                         MB_ICONERROR);
}

// Thread 1 is the one submit starts, and other indexes belong to the base. This code only swaps
// texts with the page through locked members and calls no element or script.
void WebForm::run(int index) {
    if (index != 1) {
        WebFont::run(index);
        return;
    }
    std::string url;
    {
        // The lock is held just for the copy. Keeping it during the request would stall update,
        // which takes it in every pass while a request is running.
        std::lock_guard lock(exchangeLock_);
        url = requestText_;
    }
    // The answer buffers are large: kept off the thread's stack.
    auto request = std::make_unique<HttpRequest>();
    const bool answered = request->sendRequest(url.c_str(), 1, kUserAgent) != 0;
    std::lock_guard lock(exchangeLock_);
    // The length is given explicitly, so an answer containing zero bytes is kept whole.
    if (answered) received_.assign(request->getResponseText(), static_cast<std::size_t>(request->getResponseLength()));
    // Answer and outcome are published under one lock. 0 means still waiting, 1 answered, 2
    // failed.
    outcome_ = answered ? 1 : 2;
    requestText_.clear();
}

void WebForm::update() {
    WebFont::update();
    // Numbering waits for the first pass, when the inputs of the markup are in place, and then
    // gives one of them the focus.
    if (!counted_) {
        counted_ = true;
        int counter = 0;
        Event count(html::formEvents().count, reinterpret_cast<std::intptr_t>(&counter));
        outEventToChild(&count, true, false);
        // One more than the inputs counted, so the modulo in setNextInputFocus has a nonzero
        // divisor. With three inputs numbered 0 to 2 the count is 4, and index 3, which no input
        // answers, is stepped over.
        inputCount_ = counter + 1;
        setNextInputFocus();
    }
    if (inFlight_) {
        int outcome = 0;
        std::string received;
        {
            std::lock_guard lock(exchangeLock_);
            // Swapping leaves 0 and an empty text behind, so each result is handled exactly once,
            // and a long answer moves without being copied under the lock.
            std::swap(outcome, outcome_);
            received.swap(received_);
        }
        if (outcome != 0) {
            // The page's handlers run here, on the user-interface thread, never on the request's thread.
            inFlight_ = false;
            if (outcome == 1) {
                // The handler still sees the old page, because the answer replaces it only at the
                // end of this pass.
                scriptprc("OnFormPostEnd");
                responseText_ = std::move(received);
            } else {
                System::Print("form post err:%s\n", loggedRequest_.c_str());
                scriptprc("OnFormPostErr");
            }
            loggedRequest_.clear();
        }
    }
    if (!responseText_.empty()) showResponse();
}

std::string WebForm::responseFileName() const {
    // Process id and form number keep forms and processes running side by side from writing the
    // same file: form 3 of process 1200 uses post-1200-3.htm.
    const std::filesystem::path file = platform::cacheFolder() / "forms" /
                                       ("post-" + std::to_string(::getpid()) + "-" + std::to_string(formNumber_) + ".htm");
    return platform::toGbkName(file);
}

void WebForm::showResponse() {
    static const int htmlCode = System::hascord("Html");
    Item* document = getThisClassInTop(htmlCode);
    Item* target = document ? document->getParent() : nullptr;
    // A document with no parent, or one that is its own parent, leaves the window as the place for
    // the answer.
    if (!target || target == document) target = windowItem(self());
    if (!target) return;
    const std::string* pageFile = document ? document->getCreateFile() : nullptr;
    // Copied by value, because the string belongs to the document, which delAllChild removes
    // before Zml::load needs the text.
    const std::string pageFolder = pageFile ? *pageFile : std::string();

    // Saved before the page goes, so that a failed save can be tried again in the next pass.
    const std::string file = responseFileName();
    std::error_code error;
    // A failure here is not reported on its own, as writing the file then fails too and leads to
    // the message below.
    std::filesystem::create_directories(platform::resolve(file).parent_path(), error);
    bool saved = false;
    {
        std::ofstream out(platform::resolve(file), std::ios::binary | std::ios::trunc);
        out.write(responseText_.data(), static_cast<std::streamsize>(responseText_.size()));
        saved = static_cast<bool>(out);
    }
    if (!saved) {
        System::Print("cannot save tmp html %s\n", file.c_str());
        return;
    }
    const std::string response = std::move(responseText_);
    // A moved-from string has no guaranteed content. Clearing it makes sure the test in update
    // does not show the same answer twice.
    responseText_.clear();
    // The answer came from the network: its script is network script, whatever file holds it.
    script::markRemoteScript(script::internFileName(file));
    target->moveViewTo(0, 0);
    // The form usually sits below target and goes with the old page, so from here on only local
    // variables may be used, no members.
    target->delAllChild();
    Zml::load(file.c_str(), target, pageFolder.empty() ? nullptr : pageFolder.c_str());
    std::filesystem::remove(platform::resolve(file), error);
}

bool WebForm::setNextInputFocus() {
    Child* child = getChild();
    if (!child || child->size() == 0 || inputCount_ <= 0) return false;
    // The second modulo lifts negative indexes into range: with a count of 4, -1 becomes 3, and 4
    // becomes 0.
    focusIndex_ = ((focusIndex_ % inputCount_) + inputCount_) % inputCount_;
    // Each index is tried at most once, so a form in which no input takes the focus ends with
    // false and does not loop forever.
    for (int attempt = 0; attempt < inputCount_; ++attempt) {
        Event focus(html::formEvents().focus, focusIndex_);
        outEventToChild(&focus, true, false);
        if (focus.result1 != 0) return true;
        focusIndex_ = (focusIndex_ + 1) % inputCount_;
    }
    return false;
}

bool WebForm::OnKeyChar(int key) {
    // 9 is the Tab character. Other characters return false and stay available to further
    // handlers.
    if (key != 9) return false;
    ++focusIndex_;
    setNextInputFocus();
    return true;
}

// --- WebInput ---

QEL_ELEMENT_DEFINE(WebInput, WebFont, "INPUT", "WebInput")

WebInput::WebInput() {
    enableClip(true);
    __setIsRect(true);
    __setEnableMouseChk(true);
    setCursor("hand");
    // An input has no end tag in pages: what follows it is not its content.
    enableChild(1);
}

void WebInput::makeControl(const char* className) {
    if (control_) return;
    control_ = NEW(className, self(), false);
}

void WebInput::setType(const char* type) {
    // The first recognised type is final. An unknown word leaves the kind at kNone, so a later
    // type can still take effect.
    if (!type || kind_ != kNone) return;
    const std::string name = type;
    auto is = [&name](const char* word) { return strcasecmp(name.c_str(), word) == 0; };
    if (is("text") || is("password")) {
        makeControl("edit");
        kind_ = is("text") ? kText : kPassword;
        if (auto* text = dynamic_cast<Text*>(control_); text && kind_ == kPassword) text->layout()->password = true;
    } else if (is("submit")) {
        makeControl("text");
        kind_ = kSubmit;
        // The grey is only a default: a background set before the type is kept.
        if (getBgColor() < 0) {
            setBgcolor(toRgb("#EEEEEE"));
            setBorder(0);
        }
    } else if (is("image")) {
        makeControl("img");
        kind_ = kImage;
    } else if (is("radio") || is("checkbox")) {
        const bool radio = is("radio");
        if (normalPicture_.empty()) {
            normalPicture_ = radio ? "RC:/radio.tga" : "RC:/checkbox.tga";
            pressedPicture_ = radio ? "RC:/radio_p.tga" : "RC:/checkbox_p.tga";
        }
        const int two = 2;
        const int zero = 0;
        setMargin(&two, &zero, &two, &zero);
        makeControl("img");
        if (control_) control_->setSrc(normalPicture_.c_str());
        kind_ = radio ? kRadio : kCheckBox;
    }
}

std::intptr_t WebInput::fun(int code, const char* args, Item* caller) {
    if (hasCode(code, "type")) {
        setType(args);
        return 1;
    }
    if (hasCode(code, "value")) {
        const std::string text = args ? args : "";
        // Buttons and text fields show the value, so it goes into the control. Other kinds, and
        // inputs whose type is not yet known, keep it in value_.
        if (control_ && (kind_ == kSubmit || kind_ == kText || kind_ == kPassword)) {
            control_->setSrc(text.c_str());
            // The width is guessed at 8 per byte, so a GBK character of two bytes counts double.
            // Send gives 32.
            if (getWidth() == 0) setSize(static_cast<int>(text.size()) * 8, std::max(getHeight(), 12));
        } else {
            value_ = text;
        }
        return 1;
    }
    if (hasCode(code, "maxLength")) {
        // The limit lives in the text control, so it takes effect only after the type has created
        // one. Without an argument it becomes -1.
        if (auto* text = dynamic_cast<Text*>(control_)) text->layout()->maxsize = args ? std::atoi(args) : -1;
        return 1;
    }
    if (hasCode(code, "checked")) {
        // The bare word counts as true, the way pages usually write it.
        setChecked(args && *args ? StringMethod::toBoolean(args) : true);
        return 1;
    }
    if (hasCode(code, "size")) {
        const Font* font = getFontTop(nullptr);
        const int characters = args ? std::atoi(args) : 0;
        // The size counts characters: 20 with a charWidth of 8 gives a width of 160, and the
        // height stays.
        setSize(characters * (font ? font->charWidth : 8), getHeight());
        return 1;
    }
    if (hasCode(code, "onclick")) {
        // Only the bare word clicks: a handler text in a page's markup is not a click at load time.
        if (!args || !*args) click();
        return 1;
    }
    if (hasCode(code, "CLEARRADIO")) {
        const char* own = getName();
        if (own && args && std::strcmp(own, args) == 0) {
            // Written directly and not through setChecked, which would run the page's handler and
            // could send a new broadcast for every button cleared.
            checked_ = false;
            if (control_ && (kind_ == kRadio || kind_ == kCheckBox)) control_->setSrc(normalPicture_.c_str());
            repaint();
        }
        return 1;
    }
    return WebFont::fun(code, args, caller);
}

bool WebInput::OnEvent(int type, Event* event) {
    const html::FormEvents& events = html::formEvents();
    if (event && type == events.collect) {
        auto* values = reinterpret_cast<html::FormValues*>(event->wParam);
        // Stops the event at the input, so the control inside it does not get it as well.
        event->passDown = 0;
        if (!values || kind_ == kSubmit || !getName()) return false;
        // Radio buttons and check boxes that are off send nothing, not even their name.
        if ((kind_ == kRadio || kind_ == kCheckBox) && !checked_) return false;
        // A stored value comes first, as for radio buttons with a value. A text field's value
        // normally lives in its control, so its current text is sent.
        std::string value = value_;
        if (value.empty()) {
            const char* shown = getSrc();
            value = shown ? shown : "";
        }
        values->add(getName(), value, kind_ == kPassword);
        return false;
    }
    if (event && type == events.count) {
        event->passDown = 0;
        if (kind_ < kImage) {
            int& counter = *reinterpret_cast<int*>(event->wParam);
            // A number once given is kept, while the counter still advances, so a repeated count
            // returns the same total.
            if (index_ < 0) index_ = counter;
            ++counter;
        }
        return false;
    }
    if (event && type == events.focus) {
        event->passDown = 0;
        if (kind_ < kImage) {
            // Every input of the form gets this event. The one with the matching index takes the
            // focus and reports it in result1, and the others give theirs up, so no second field
            // keeps it.
            if (index_ == static_cast<int>(event->wParam)) {
                setFocus(true);
                event->result1 = 1;
            } else {
                setFocus(false);
            }
        }
        return false;
    }
    return WebFont::OnEvent(type, event);
}

std::string WebInput::rememberKey() {
    const std::string* file = getCreateFile();
    const char* name = getName();
    // An empty key means do not remember: without a file and a name, fields of different pages
    // could not be told apart. A full key looks like file=login.htm;name=user.
    if (!file || file->empty() || !name) return {};
    return "file=" + *file + ";name=" + name;
}

void WebInput::update() {
    // Done in the first pass and not in the constructor, because type, size and value arrive only
    // after construction.
    if (!created_) {
        created_ = true;
        if (control_) control_->setGetZml(false);
        if (kind_ < kImage) {
            if (getHeight() == 0) setSize(getWidth(), fontHeight(self()));
            if ((kind_ == kText || kind_ == kPassword) && getWidth() < 2) {
                // An empty field with no size of its own would be one pixel wide: it gets the
                // customary 20 characters.
                const Font* font = getFontTop(nullptr);
                setSize(20 * (font ? font->charWidth : 8), getHeight());
            }
            if (control_) control_->setSize(getWidth(), getHeight());
            const char* shown = control_ ? control_->getSrc() : nullptr;
            // A remembered text fills only an empty field, so a value given by the page wins.
            if (control_ && kind_ != kPassword && (!shown || !*shown)) {
                const std::string key = rememberKey();
                auto found = key.empty() ? rememberedTexts().end() : rememberedTexts().find(key);
                if (found != rememberedTexts().end()) control_->setSrc(found->second.c_str());
            }
            // Focus may have been given before there was a control, so it is passed on here.
            if (control_ && isFocus()) control_->setFocus(true);
        } else {
            setCursor("hand");
        }
    }
    WebFont::update();
    // After the base update the control may know its own size. An input still without a width then
    // takes it plus 1, so a picture 13 wide gives 14.
    if (control_ && getWidth() < 2) setSize(control_->getWidth() + 1, getHeight());
}

bool WebInput::OnSize(int& width, int& height) {
    // Fields and their controls keep the same size, while the kinds from kImage upwards leave the
    // picture at its own.
    if (control_ && kind_ < kImage) control_->setSize(width, height);
    return true;
}

bool WebInput::OnMouseDownL(MouseEvent*, int, int) {
    if (kind_ == kNone || kind_ == kText || kind_ == kPassword) {
        // The form learns which field was clicked; the click goes on to the field itself.
        const std::string index = std::to_string(index_);
        callParentFun("chginputfoucse", index.c_str(), self());
        return false;
    }
    return true;
}

bool WebInput::OnMouseUpL(MouseEvent*, int, int) {
    if (kind_ == kNone || kind_ == kText || kind_ == kPassword) return false;
    click();
    return true;
}

void WebInput::click() {
    if (kind_ == kSubmit || kind_ == kImage) {
        // The form's fun compares this code with the submit id, so the click reaches
        // WebForm::submit without the input knowing its form.
        callParentFun(html::formEvents().submit, nullptr, self());
    } else if (kind_ == kRadio) {
        // A click can only switch a radio button on. It goes off when another of the same name is
        // chosen.
        setChecked(true);
    } else if (kind_ == kCheckBox) {
        setChecked(!checked_);
    }
}

void WebInput::setChecked(bool checked) {
    if (checked == checked_) return;
    if (checked && kind_ == kRadio && getName()) {
        // The broadcast also reaches this button and clears it, so it must come before checked_ is
        // set below.
        if (Item* group = getGroup(); group && group != self()) group->funtoallsub("CLEARRADIO", getName(), self());
    }
    // The handler runs while checked_ still holds the old state.
    scriptprc("onpropertychange");
    checked_ = checked;
    repaint();
    if (control_ && (kind_ == kRadio || kind_ == kCheckBox)) {
        control_->setSrc((checked_ ? pressedPicture_ : normalPicture_).c_str());
    }
}

bool WebInput::OnDelete() {
    // Read before the base deletes anything, while the control still holds its text. The first
    // update of a field with the same key puts it back.
    if (control_ && kind_ < kImage && kind_ != kPassword) {
        const char* shown = control_->getSrc();
        const std::string key = rememberKey();
        if (shown && *shown && !key.empty()) rememberedTexts()[key] = shown;
    }
    return WebFont::OnDelete();
}

void WebInput::setSrc(const char* src) {
    if (control_) control_->setSrc(src);
}

char* WebInput::getSrc() { return control_ ? control_->getSrc() : nullptr; }

void WebInput::setFocus(bool focus) {
    WebFont::setFocus(focus);
    if (control_) control_->setFocus(focus);
}

// --- WebSelect ---

QEL_ELEMENT_DEFINE(WebSelect, WebFont, "SELECT", "WebSelect")

WebSelect::WebSelect() {
    enableClip(true);
    __setEnableMouseChk(true);
    createFont()->style.setEnterHeight(0);
    setCursor("hand");
    const int two = 2;
    setMargin(&two, &two, &two, &two);
}

std::intptr_t WebSelect::fun(int code, const char* args, Item* caller) {
    if (hasCode(code, "select") || hasCode(code, "selected")) {
        // A number selects by index. Without one the caller is the option itself, which is how
        // WebMenu forwards a choice.
        if (args && *args) {
            setSelect(std::atoi(args));
        } else {
            setSelect(caller);
        }
        return 1;
    }
    if (hasCode(code, "manageClass")) {
        managerClass_ = args ? args : "";
        return 1;
    }
    return WebFont::fun(code, args, caller);
}

bool WebSelect::OnEvent(int type, Event* event) {
    if (event && type == html::formEvents().collect) {
        event->passDown = 0;
        if (auto* values = reinterpret_cast<html::FormValues*>(event->wParam)) {
            // The server gets the position of the chosen option and not its text: the third option
            // is sent as 2.
            values->add(getName(), std::to_string(index_), false);
        }
        return false;
    }
    return WebFont::OnEvent(type, event);
}

void WebSelect::createManager() {
    int width = getClientWidth();
    // Noted before setClientSize gives the select a width, since the list's size below depends on
    // it too.
    const bool autoWidth = getWidth() < 1;
    if (autoWidth) {
        // A select without a width of its own is as wide as its widest option's text on one line (the
        // list takes that width too and keeps it).
        width = 0;
        Child* options = getChild();
        for (int i = 0; options && i < options->size(); ++i) {
            Item* option = options->elementAt_CanVisible(i);
            Child* parts = option ? option->getChild() : nullptr;
            int line = 0;
            for (int j = 0; parts && j < parts->size(); ++j) {
                // The widths of an option's parts are added up, and the widest option wins: parts
                // of 40 and 20 against a single part of 50 give 60.
                if (Item* part = parts->elementAt_CanVisible(j)) line += std::max(part->getWidth(), 0);
            }
            width = std::max(width, line);
        }
    }
    setClientSize(width, fontHeight(self()));
    Item* window = windowItem(self());
    // The list is created in the window and not inside the select, whose clipping would cut it
    // off.
    manager_ = window ? window->NEW(managerClass_.c_str(), self(), false) : nullptr;
    if (!manager_) {
        // The select stays without a list: it shows nothing to choose from.
        alert("can not find manager of 'select'[%s]\n", managerClass_.c_str());
        return;
    }
    if (const Font* own = getFontTop(nullptr)) Font::copyFont(own, manager_->createFont());
    int left = 0;
    int right = 0;
    manager_->getMargin(&left, nullptr, &right, nullptr);
    // A list sized from its options keeps their text on one line inside its own margins.
    manager_->setSize(getClientWidth() + (autoWidth ? left + right : 0), manager_->getHeight());
    // Type 2 keeps the list out of the flow, and the call after it makes this select the one the
    // list reports to.
    manager_->setPossitionType(2);
    manager_->fun("~~CTRLYOU", nullptr, self());
    manager_->setVisible(false);
}

void WebSelect::update() {
    if (!created_) {
        created_ = true;
        createManager();
    }
    // The list hangs in the window, so hiding the select does not hide it by itself.
    if (manager_ && !isVisible()) manager_->setVisible(false);
    // Options are gathered first and moved afterwards, because setParent changes the child list
    // the loop walks. Options added later are moved in the same way in a later pass.
    std::vector<Item*> written;
    if (Child* child = manager_ ? getChild() : nullptr) {
        for (int i = 0; i < child->size(); ++i) {
            Item* option = child->elementAt(i);
            if (dynamic_cast<WebOption*>(option) && !option->isDestroyed()) written.push_back(option);
        }
    }
    if (!written.empty()) {
        for (Item* option : written) option->setParent(manager_);
        // Laid out at once, since setSelect needs the option's height for the select's own box.
        TypeSet2::TYPESET(manager_, true, true, nullptr, nullptr, -1);
        const int earlier = index_;
        // Reset so that setSelect does not return early for an unchanged index. An index of 2
        // asked for before the list existed is selected now, and without one the first option is.
        index_ = -1;
        setSelect(earlier < 0 ? 0 : earlier);
    }
    WebFont::update();
}

Item* WebSelect::getOption(int index) {
    Child* options = manager_ ? manager_->getChild() : nullptr;
    if (!options || index < 0 || index >= options->size()) return nullptr;
    return options->elementAt(index);
}

void WebSelect::setSelect(int index) {
    // Before the list exists there is nothing to check the index against, so it is only noted. The
    // first update with options applies it.
    if (!manager_) {
        index_ = index;
        return;
    }
    if (index == index_) return;
    Item* option = getOption(index);
    if (!option || option->isDestroyed() || !option->isVisible()) return;
    if (!OnSelectChang(index_, index)) return;
    setClientSize(getClientWidth(), std::max(fontHeight(self()), option->getHeight()));
    // Set before the variable and the handler, so OnSelect already sees the new choice.
    index_ = index;
    setVar("SelectIndex", index);
    scriptprc("OnSelect");
    repaint();
}

void WebSelect::setSelect(Item* option) {
    if (!option) return;
    // An option not yet moved is found among the select's own children, and later in the list. One
    // found in neither place changes nothing.
    int index = indexOf(option);
    if (index < 0 && manager_) index = manager_->indexOf(option);
    if (index >= 0) setSelect(index);
}

bool WebSelect::OnSelectChang(int, int) { return true; }

void WebSelect::paintTo(Graphics* graphics) {
    WebFont::paintTo(graphics);
    Item* option = getOption(index_);
    if (!graphics || !option) return;
    int left = 0;
    int top = 0;
    getMargin(&left, &top, nullptr, nullptr);
    // The option is painted where it sits in the list, so the drawing is shifted to the select's
    // margin. An option at 4, 40 with margins of 2 needs -2, -38. The shift is undone afterwards
    // for whatever paints next.
    const int dx = left - option->getLeft();
    const int dy = top - option->getTop();
    graphics->translate(dx, dy);
    option->paint(graphics);
    graphics->translate(-dx, -dy);
}

bool WebSelect::OnMouseUpL(MouseEvent*, int, int) {
    if (!manager_) return true;
    int x = 0;
    int y = 0;
    getPosOfWindow(x, y);
    // The list lies in the window, so the position is in window coordinates. It overlaps the
    // select by one pixel: at y 100 with height 20 it opens at 119.
    manager_->setPos(x, y + getHeight() - 1);
    const bool show = !manager_->isVisible();
    manager_->setVisible(show);
    // With the focus on the list, a click elsewhere takes it away, and OnLostFocus closes the
    // list.
    if (show) manager_->setFocus(true);
    return true;
}

bool WebSelect::OnDelete() {
    if (manager_) {
        // The list is a child of the window and would outlive the select, so it is deleted here
        // together with the options moved into it.
        manager_->del();
        manager_ = nullptr;
    }
    return WebFont::OnDelete();
}

// --- WebMenu ---

QEL_ELEMENT_DEFINE(WebMenu, WebFont, "WEBMENU", "WebMenu")

WebMenu::WebMenu() {
    const int four = 4;
    const int zero = 0;
    setMargin(&four, &zero, &four, &zero);
    enableClip(true);
    __setEnableMouseChk(true);
    createFont()->style.setEnterHeight(0);
    ItemScript::fun("border", "#00,1", self());
    setBgcolor(0xffffff);
    setCursor("hand");
    setCaptureMouse(true);
    setGetZml(false);
}

std::intptr_t WebMenu::fun(int code, const char* args, Item* caller) {
    if (hasCode(code, "selected")) {
        // The option that sent the call stays the caller and no argument is given, so the select
        // looks it up by pointer.
        if (ctrlBy_) ctrlBy_->fun("select", nullptr, caller);
        return 1;
    }
    if (hasCode(code, "~~CTRLYOU")) {
        setCtrlBy(caller);
        return 1;
    }
    return WebFont::fun(code, args, caller);
}

bool WebMenu::OnSize(int& width, int&) {
    // The first positive width is final. Laying out the options fits the list to its content, and
    // this keeps the width createManager chose while the height still follows.
    if (getWidth() > 0) width = getWidth();
    return true;
}

Item* WebMenu::optionAt(int x, int y) {
    Child* options = getChild();
    if (!options) return nullptr;
    for (int i = 0; i < options->size(); ++i) {
        Item* option = options->elementAt_CanVisible(i);
        if (!option) continue;
        // Left and top edges belong to an option, right and bottom edges do not, so a point
        // between two touching options hits only one.
        if (x >= option->getLeft() && x < option->getLeft() + option->getWidth() && y >= option->getTop() &&
            y < option->getTop() + option->getHeight()) {
            return option;
        }
    }
    return nullptr;
}

bool WebMenu::OnMouseMove(MouseEvent*, int, int) {
    Item* under = optionAt(getMouseX(), getMouseY());
    // Repainting only when the option changes saves a redraw for every small movement within it.
    if (under != hovered_) {
        hovered_ = under;
        repaint();
    }
    return true;
}

bool WebMenu::OnMouseUpL(MouseEvent*, int, int) {
    Item* under = optionAt(getMouseX(), getMouseY());
    // The option under the pointer at release counts, not the highlighted one. Releasing beside
    // the options selects nothing, but the list still closes.
    if (auto* select = dynamic_cast<WebSelect*>(ctrlBy_); select && under) select->setSelect(under);
    setVisible(false);
    return true;
}

void WebMenu::OnLostFocus() {
    WebFont::OnLostFocus();
    setVisible(false);
}

void WebMenu::paintChild(Graphics* graphics) {
    // The option may have gone since the mouse passed over it. indexOf looks for the pointer among
    // the children before it is followed.
    if (graphics && hovered_ && indexOf(hovered_) >= 0) {
        // Drawn before the children so their text stays on top, and one pixel larger above and
        // below: an option at 20 with height 16 gets a bar from 19 to 37.
        graphics->fillRect(0, hovered_->getTop() - 1, getWidth(), hovered_->getHeight() + 2, 0, 80);
    }
    WebFont::paintChild(graphics);
}

// --- WebHr ---

QEL_ELEMENT_DEFINE(WebHr, WebFont, "HR", "WebHr")

WebHr::WebHr() {
    enableChild(1);
    setSize(getWidth(), 16);
    createFont()->style.setBorder_Size(1);
}

std::intptr_t WebHr::fun(int code, const char* args, Item* caller) {
    // The size is accepted and dropped, so the rule keeps the height from the constructor.
    if (hasCode(code, "size")) return 1;
    return WebFont::fun(code, args, caller);
}

void WebHr::update() {
    WebFont::update();
    if (Item* clip = __findEnableClipParent(); clip && clip != self()) {
        const int width = clip->getClientWidth() - 2;
        // Setting the size only on a change avoids new size handling in every pass. In a box 300
        // wide the rule is 298.
        if (width != getWidth()) setSize(width, getHeight());
    }
}

void WebHr::paintTo(Graphics* graphics) {
    if (!graphics) return;
    // The line is one pixel high in the middle of the element: with a height of 16 it lies at 8,
    // leaving room above and below.
    if (const Font* own = getFont()) own->style.drawBox(graphics, 0, getHeight() / 2, getWidth(), 1);
}
