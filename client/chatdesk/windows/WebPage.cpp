#include "chatdesk/windows/WebPage.h"

#include <cstdlib>
#include <cstring>

#include "chatdesk/Module.h"
#include "core/items/Param.h"
#include "core/system/System.h"
#include "platform/gbk.h"
#include "qel2ex/WebRules.h"
#include "render/windows/Window.h"

namespace chatdesk {

QEL_ELEMENT_DEFINE(CV_MyWeb, ::Web2, ::Web2::GetRecordName(), "CV_MyWeb")

namespace {

constexpr const char* kDefaultNewWindowClass = "CWebWindow";


// An unset or empty variable falls back to webBase(). The environment is read on each call, so
// nothing is cached here.
std::string siteSetting(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : webBase();
}

// Event arguments are stored last first, as in COM automation, so index 0 is an event's final
// argument. Null means absent or not text.
const char* textAt(const qel2ex::WebEventRecord* record, std::uint32_t index) {
    if (record == nullptr || record->params == nullptr || record->params->cArgs <= index) return nullptr;
    const qel2ex::WebVariant& value = record->params->rgvarg[index];
    return value.vt == qel2ex::kVtText ? value.text : nullptr;
}

void cancel(const qel2ex::WebEventRecord* record) {
    if (record == nullptr || record->params == nullptr || record->params->cArgs == 0) return;
    qel2ex::WebVariant& flag = record->params->rgvarg[0];
    // Writes only through a by-reference boolean, so an event whose last argument is something
    // else is left untouched. -1 is automation's true.
    if (flag.vt == (qel2ex::kVtByRef | qel2ex::kVtBool) && flag.pboolVal != nullptr) *flag.pboolVal = -1;
}

// A leading sign and digits; anything else (or nothing) gives 0. Saturates instead of overflowing.
int leadingNumber(const char* text) {
    if (text == nullptr) return 0;
    while (*text == ' ' || *text == '\t') ++text;
    bool negative = false;
    if (*text == '-' || *text == '+') negative = *text++ == '-';
    long long value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        // Held one above the int maximum so that the negative limit stays reachable: "3000000000"
        // ends as 2147483647 and "-3000000000" as -2147483648. Further digits start from this
        // value again and cannot overflow long long.
        if (value > 0x7FFFFFFFLL) value = 0x80000000LL;
    }
    value = negative ? -value : value;
    if (value > 0x7FFFFFFFLL) value = 0x7FFFFFFFLL;
    return static_cast<int>(value);
}

}  // namespace

std::string publicSite() { return siteSetting("QEL_CHATDESK_PUBLIC_SITE"); }
std::string mediaSite() { return siteSetting("QEL_CHATDESK_MEDIA_SITE"); }

CV_MyWeb::~CV_MyWeb() {
    // The host may outlive the element by a moment (freed after the events it is running): it must not
    // reach this element's notifier any more.
    if (host() && host()->notifier() == &notify_) host()->setNotifier(nullptr);
}

void CV_MyWeb::OnCreated() {
    ::Web2::OnCreated();
    // The destructor takes this same notifier off the host again.
    SetNotifer(&notify_);
}

// The returned pointer is into lastAddress_, so it holds only until the next call or the element's
// end. lastAddress_ is refreshed even when the wait page makes the result null.
char* CV_MyWeb::getSrc() {
    if (!host()) return nullptr;
    const std::string location = host()->location();
    lastAddress_ = platform::utf8ToGbk(location);
    // The wait address is kept as the script gave it ("file//" + text); the engine reports the file
    // address it stands for, so that is what is compared.
    if (!waitAddress_.empty() && location == qel2ex::engineAddress(waitAddress_.c_str())) return nullptr;
    return lastAddress_.empty() ? nullptr : lastAddress_.data();
}

std::intptr_t CV_MyWeb::fun(int code, const char* args, Item* caller) {
    static const int waitUrl = System::hascord("waiturl", -1);
    static const int newWindow = System::hascord("newwindow", -1);
    static const int uiType = System::hascord("uitype", -1);
    if (code == waitUrl) {
        waitAddress_ = std::string("file//") + (args ? args : "");
        // The wait page is loaded at once only while no address has been recorded; getSrc records
        // one when it runs.
        if (lastAddress_.empty()) setSrc(waitAddress_.c_str());
        return 1;
    }
    if (code == newWindow) {
        PARAM p[1];
        if (Item::getParamByStr("s", args, p) >= 1 && p[0].text) newWindowClass_ = p[0].text;
        return 1;
    }
    if (code == uiType) {
        const int value = leadingNumber(args);
        // A negative number keeps the previous type, which the two tests below then apply again.
        // Missing or non-numeric text counts as 0. Values above 1 are stored without changing the
        // look.
        if (value >= 0) uiType_ = value;
        if (uiType_ == 0) ModifyUI(qel2ex::kUiFlatScrollbar | qel2ex::kUiNo3dBorder, 0);
        if (uiType_ == 1) ModifyUI(qel2ex::kUiScrollNo | qel2ex::kUiNo3dBorder, 0);
        return 1;
    }
    return ::Web2::fun(code, args, caller);
}

long CV_MyWeb::OnWebEvent(const qel2ex::WebEventRecord* record) {
    if (record == nullptr || isDestroyed()) return 0;
    switch (record->dispid) {
        case qel2ex::kEventBeforeNavigate:
            beforeNavigate(record);
            break;
        // Only notes the address. This must come before the event that opens the window; otherwise
        // the window opens without one.
        case qel2ex::kEventNewWindow3: {
            const char* address = textAt(record, 0);
            newWindowAddress_ = address ? platform::utf8ToGbk(address) : std::string();
            break;
        }
        case 107:
        case qel2ex::kEventNewWindow2:
            // The engine never opens a window itself; the page opens in a client window instead.
            cancel(record);
            openNewWindow();
            break;
        case qel2ex::kEventDocumentComplete:
            if (Item* parent = getParent()) parent->update();
            break;
        default:
            break;
    }
    return 0;
}

void CV_MyWeb::beforeNavigate(const qel2ex::WebEventRecord* record) {
    const char* address = textAt(record, 5);
    if (address == nullptr || std::strstr(address, "#zml://") == nullptr) return;
    // A script link never navigates, whether its script runs or not.
    cancel(record);
    const char* page = textAt(record, 6);
    // Checked before the link is decoded, so a refused page's script is not even extracted.
    if (!qel2ex::pageMayRunScript(page ? page : "", source())) {
        System::Print("web zml refused: the page may not run client script\n");
        return;
    }
    std::string script;
    bool whole = false;
    if (!qel2ex::scriptOfLink(address, script, &whole)) return;
    // zml takes a C string and would stop at an embedded zero, running less than was measured and
    // logged. Such a script is refused outright, as is an incomplete or overlong one, never
    // shortened.
    if (!whole || script.size() > kLinkScriptLimit || script.find('\0') != std::string::npos) {
        System::Print("web zml refused: %zu bytes that are too long or not text\n", script.size());
        return;
    }
    System::Print("web zml:%s\n", script.c_str());
    // The script may let the element (or its window) go: it stays in memory until the script is done.
    lock();
    zml(script.c_str(), nullptr);
    unlock();
}

void CV_MyWeb::openNewWindow() {
    const std::string address = newWindowAddress_;
    // Cleared before the early returns, so an address whose window could not be made is not
    // carried over to a later request.
    newWindowAddress_.clear();
    Item* main = moduleState().mainWindow;
    if (main == nullptr || main->isDestroyed()) return;
    const char* className = newWindowClass_.empty() ? kDefaultNewWindowClass : newWindowClass_.c_str();
    Item* made = main->NEW(className, nullptr, true);
    if (made == nullptr) return;
    static const int windowCode = System::hascord("Window", -1);
    // The class test is what makes the static_cast valid; an element of another class is not shown
    // here but is still searched for "nWeb".
    if (made->ISTHISCLASS(windowCode)) static_cast<Window*>(made)->showWindow("show");
    Item* web = made->find("nWeb", true);
    if (web == nullptr || web->isDestroyed()) return;
    newWindowWeb_ = web;
    web->update();
    // update() may have let the element go, hence the second check. Without an address, "nWeb"
    // keeps whatever page it has.
    if (!address.empty() && !web->isDestroyed()) web->setSrc(address.c_str());
}

}  // namespace chatdesk
