#include "render/tray/ShellNotify.h"

#include <map>
#include <mutex>
#include <string>

#include "core/system/System.h"
#include "core/system/SystemInternal.h"
#include "platform/gbk.h"
#include "platform/tray.h"
#include "render/pictures/BitmapReaders.h"
#include "render/windows/MsWindow.h"
#include "render/windows/Window.h"

namespace {

constexpr UINT kCallbackMessage = 4458;

// The live elements by tray id: a notification names an id, never an address.
struct Registry {
    std::mutex mutex;
    std::map<std::uintptr_t, ShellNotify*> elements;
    std::uintptr_t next = 1;
};
Registry& registry() {
    static Registry* r = new Registry();
    return *r;
}

std::uintptr_t enter(ShellNotify* element) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const std::uintptr_t id = r.next++;
    r.elements[id] = element;
    return id;
}

void leave(std::uintptr_t id) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.elements.erase(id);
}

void route(WPARAM id, LPARAM notification) {
    ShellNotify* element = nullptr;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        const auto found = r.elements.find(static_cast<std::uintptr_t>(id));
        if (found != r.elements.end()) element = found->second;
    }
    if (element && !element->isDestroyed()) element->OnShellNofityIcon(static_cast<long>(notification));
}

// An icon file (".ico") as the tray's picture; empty when it does not load.
platform::WindowIcon loadIconFile(const char* file) {
    platform::WindowIcon icon;
    std::string bytes;
    if (!file || !readWholeFile(file, bytes)) return icon;
    const pictures::Decoded decoded =
        pictures::decodeIconFile(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), nullptr);
    if (!decoded.ok()) return icon;
    icon.width = decoded.width;
    icon.height = decoded.height;
    icon.argb.resize(static_cast<std::size_t>(decoded.width) * static_cast<std::size_t>(decoded.height));
    const std::uint16_t* pixels = decoded.pixels.get();
    for (std::size_t i = 0; i < icon.argb.size(); ++i) {
        const std::uint32_t p = pixels[i];
        const std::uint32_t red = (p >> 11) & 0x1F, green = (p >> 5) & 0x3F, blue = p & 0x1F;
        icon.argb[i] = 0xFF000000u | ((red << 3 | red >> 2) << 16) | ((green << 2 | green >> 4) << 8) | (blue << 3 | blue >> 2);
    }
    return icon;
}

}  // namespace

struct ShellNotify::Record {
    platform::NotifyIconData data;
};

ShellNotify::ShellNotify() : id_(enter(this)) {}
ShellNotify::ShellNotify(const ShellNotify& other) : Item(other), id_(enter(this)) {}
ShellNotify& ShellNotify::operator=(const ShellNotify& other) {
    Item::operator=(other);
    return *this;
}

ShellNotify::~ShellNotify() {
    Remove();
    leave(id_);
}

const char* ShellNotify::GetStaticRecordName() { return "shellnotify"; }
const char* ShellNotify::GetRecordName() { return GetStaticRecordName(); }
const char* ShellNotify::getClassName() { return "ShellNotify"; }
Item* ShellNotify::clone() { return new ShellNotify(); }

int ShellNotify::ISTHISCLASS(int code) {
    return code == System::hascord("ShellNotify") ? 1 : Item::ISTHISCLASS(code);
}

void ShellNotify::installNotificationRoute() { Window::setTrayNotifyHandler(route); }

bool ShellNotify::shown() const { return record_ && record_->data.id != 0; }

void ShellNotify::OnCreated() {
    Item::OnCreated();
    Add();
}

void ShellNotify::paint(Graphics*) {}

int ShellNotify::Add() {
    if (!record_) {
        record_ = new Record();
        platform::NotifyIconData& d = record_->data;
        Window* window = getWindow();
        d.window = window ? window->getHWnd() : nullptr;
        d.flags = platform::NIF_MESSAGE | platform::NIF_ICON;
        d.callbackMessage = kCallbackMessage;
        d.icon = MsWindow::runtimeIcon();
        d.timeout = 1500;
        d.infoTitle = "tovena2.0";
        d.infoFlags = platform::NIIF_INFO;
    }
    if (shown()) return 1;
    record_->data.id = id_;
    return platform::shellNotifyIcon(platform::NIM_ADD, record_->data);
}

int ShellNotify::Remove() {
    if (!record_) return 0;
    int result = 1;
    if (shown()) result = platform::shellNotifyIcon(platform::NIM_DELETE, record_->data);
    delete record_;
    record_ = nullptr;
    return result;
}

void ShellNotify::setVisible(bool visible) {
    Item::setVisible(visible);
    if (!record_) return;
    if (!visible && shown()) {
        platform::shellNotifyIcon(platform::NIM_DELETE, record_->data);
        record_->data.id = 0;
    } else if (visible && !shown()) {
        record_->data.id = id_;
        platform::shellNotifyIcon(platform::NIM_ADD, record_->data);
    }
}

int ShellNotify::modify(unsigned flags) {
    record_->data.flags = flags;
    return platform::shellNotifyIcon(platform::NIM_MODIFY, record_->data);
}

int ShellNotify::ShowTip() {
    Add();
    return modify(platform::NIF_TIP);
}

int ShellNotify::ShowInfo() {
    Add();
    return modify(platform::NIF_INFO);
}

int ShellNotify::ModifyIcon(const char* file) {
    Add();
    record_->data.icon = loadIconFile(file);
    return modify(platform::NIF_ICON);
}

int ShellNotify::ModifyTip(const char* text) {
    Add();
    record_->data.tip = std::string(text ? text : "").substr(0, 127);
    return 1;
}

int ShellNotify::ModifyInfo(const char* text) {
    Add();
    record_->data.info = std::string(text ? text : "").substr(0, 255);
    return 1;
}

int ShellNotify::ModifyInfoTitle(const char* text) {
    Add();
    record_->data.infoTitle = std::string(text ? text : "").substr(0, 63);
    return 1;
}

int ShellNotify::ModifyInfoIcon(unsigned long flags) {
    Add();
    record_->data.infoFlags = (record_->data.infoFlags & ~0xFu) | static_cast<DWORD>(flags & 0xFu);
    return 1;
}

std::intptr_t ShellNotify::fun(int code, const char* args, Item* caller) {
    static const int icon = System::hascord("icon"), tip = System::hascord("tip"), info = System::hascord("info"),
                     infoTitle = System::hascord("infotitle"), infoIcon = System::hascord("infoicon"),
                     showInfo = System::hascord("show_info"), showTip = System::hascord("show_tip");
    if (code == icon) {
        ModifyIcon(args);
    } else if (code == tip) {
        ModifyTip(args);
    } else if (code == info) {
        ModifyInfo(args);
    } else if (code == infoTitle) {
        ModifyInfoTitle(args);
    } else if (code == infoIcon) {
        const char* name = args ? args : "";
        unsigned long flags = platform::NIIF_INFO;
        std::string lower(name);
        for (char& c : lower) c = platform::asciiLower(c);
        if (lower == "error") {
            flags = platform::NIIF_ERROR;
        } else if (lower == "warning") {
            flags = platform::NIIF_WARNING;
        } else if (lower == "none") {
            flags = platform::NIIF_NONE;
        }
        ModifyInfoIcon(flags);
    } else if (code == showInfo) {
        ShowInfo();
    } else if (code == showTip) {
        ShowTip();
    } else {
        return Item::fun(code, args, caller);
    }
    return 1;
}

bool ShellNotify::OnDelete() {
    Remove();
    return true;
}

void ShellNotify::OnShellNofityIcon(long event) {
    const char* first = nullptr;
    const char* second = nullptr;
    switch (static_cast<UINT>(event)) {
        case WM_MOUSEMOVE: first = "OnMouseMove"; break;
        case WM_LBUTTONDOWN: first = "OnMouseDownL"; break;
        case WM_LBUTTONUP: first = "OnMouseUpL"; second = "OnClick"; break;
        case WM_LBUTTONDBLCLK: first = "OnLBDClick"; break;
        case WM_RBUTTONDOWN: first = "OnMouseDownR"; break;
        case WM_RBUTTONUP: first = "OnMouseUpR"; second = "OnClick"; break;
        case WM_RBUTTONDBLCLK: first = "OnRBDClick"; break;
        case platform::NIN_KEYSELECT: first = "OnKeySelect"; break;
        case platform::NIN_BALLOONSHOW: first = "OnBalloonShow"; break;
        case platform::NIN_BALLOONHIDE: first = "OnBalloonHide"; break;
        case platform::NIN_BALLOONTIMEOUT: first = "OnBalloonTimeout"; break;
        case platform::NIN_BALLOONUSERCLICK: first = "OnBalloonClick"; break;
        default: return;
    }
    scriptprc(first);
    if (second && !isDestroyed()) scriptprc(second);
}
