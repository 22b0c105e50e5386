/*
 * Runs the settings window: it loads profile, options and proxy from the IM session into the
 * fields, finds what the user changed and sends that back. loadAll keeps copies of the loaded
 * profile, and the change methods compare the fields with them and return a bit mask of
 * differences. The same methods serve OnKeyUp, which only asks whether anything differs, and
 * storeAll, which also collects the new values. The Apply button "nCon_App" starts disabled and is
 * enabled by the first difference found or by a newly picked head. Storing stops at the first
 * failure, so parts sent before it stay sent.
 */
#include "chatdesk/windows/Settings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "chatdesk/Module.h"
#include "chatdesk/windows/FieldChecks.h"
#include "chatdesk/windows/LoginDialog.h"
#include "chatdesk/windows/MainWindow.h"
#include "chatdesk/windows/Registration.h"
#include "chatdesk/windows/Support.h"
#include "core/items/Child.h"
#include "core/system/System.h"

namespace chatdesk {

QEL_ELEMENT_DEFINE(CV_DlgConfig, Window, Window::GetRecordName(), "CV_DlgConfig")

namespace {


// In these three tables the index is the code stored in the profile, so the order must not change.
// Entry 0 is the empty text for a code that is not set.
constexpr const char* kBlood[] = {"", "O型", "A型", "B型", "AB型"};
constexpr const char* kConstellation[] = {"", "水平座", "双鱼座", "牧羊座", "金牛座", "双子座", "巨蟹座",
                                          "狮子座", "处女座", "天平座", "天蝎座", "射手座", "魔羯座"};
constexpr const char* kZodiac[] = {"", "鼠", "牛", "虎", "兔", "龙", "蛇", "马", "羊", "猴", "鸡", "狗", "猪"};

struct Table {
    const char* const* texts;
    unsigned count;
};
// The counts are written by hand and bound every lookup, so they must change together with the
// arrays. Zodiac takes the default branch.
Table tableOf(CodeTable table) {
    switch (table) {
        case CodeTable::BloodType: return {kBlood, 5};
        case CodeTable::Constellation: return {kConstellation, 13};
        default: return {kZodiac, 13};
    }
}

const char* sexText(unsigned sex) { return sex == 1 ? "男" : sex == 2 ? "女" : sex == 3 ? "保密" : ""; }
// Text that is not one of the three keeps the current code. A stored 0 is shown as empty text, and
// reading that back gives 0 again, so an untouched field is no change.
std::uint8_t sexCode(const std::string& text, std::uint8_t current) {
    return text == "男" ? 1 : text == "女" ? 2 : text == "保密" ? 3 : current;
}

// Settings record fields and their store bits.
struct Option {
    const char* box;
    // Offset is the byte position of a 32-bit flag in the settings record; mask is the bit that
    // reports it as changed. The two are independent: nNormal_SaveChatRec is at byte 12 but has
    // bit 16.
    std::size_t offset;
    std::uint32_t mask;
};
constexpr Option kOptions[] = {
    {"nNormal_BlockOnlineTip", 0, 1}, {"nNormal_SlientMode", 4, 2}, {"nNormal_TopMost", 8, 4},
    {"nNormal_SaveChatRec", 12, 16}, {"nNormal_DialTip", 16, 32},
};

// The fields that applyProxyLook opens or closes together. The proxy type is not among them, so it
// can still be changed while no proxy is in use.
constexpr const char* kProxyFields[4] = {"nServerAdress", "nServerPort", "nUserName", "nUserPassword"};

void putText(wobbin::DetailRecord* detail, std::size_t at, std::size_t size, const std::string& text) {
    wobbin::detail::putText(detail->bytes + at, size, text.c_str());
}

}  // namespace

// A code beyond the table, such as a blood type of 5, gives empty text rather than a read past the
// array.
const char* CodeText(CodeTable table, unsigned code) {
    const Table t = tableOf(table);
    return code < t.count ? t.texts[code] : "";
}

// The reverse of CodeText. For blood types "B型" gives 3 and empty text gives 0; text not in the
// table returns the current code, so it does not count as an edit.
std::uint8_t CodeOfText(CodeTable table, const char* text, std::uint8_t current) {
    const Table t = tableOf(table);
    if (!text) return current;
    for (unsigned i = 0; i < t.count; ++i)
        if (std::strcmp(text, t.texts[i]) == 0) return static_cast<std::uint8_t>(i);
    return current;
}

void CV_DlgConfig::OnCreated() {
    setTitle("综合配置");
    centerToScreen(true);
    loadAll();
    // Disabled after loading, so the window opens with nothing to apply.
    setForbidden(childOf(this, "nCon_App"), true);
    changed_ = false;
    Window::OnCreated();
}

bool CV_DlgConfig::OnDelete() {
    // The base class runs first and its result is kept. The main window then drops its pointer to
    // this dialog; if there is none, the cast gives null and the step is skipped.
    const bool result = Window::OnDelete();
    if (auto* main = dynamic_cast<CV_DlgParlee*>(moduleState().mainWindow)) main->forgetDialog(this);
    return result;
}

void CV_DlgConfig::forgetChooser(Item* chooser) {
    // Clears the pointer only if it is this chooser, so the next request for the head popup makes
    // a new one.
    if (chooser_ == chooser) chooser_ = nullptr;
}

void CV_DlgConfig::loadAll() {
    if (!im()) return;
    const wobbin::OwnUserRecord* own = nullptr;
    const wobbin::DetailRecord* detail = nullptr;
    if (im()->GetMyInfo(im(), &own) >= 0 && im()->GetMyDetail(im(), &detail) >= 0 && own && detail) {
        // These copies are the baseline for profileChanges and detailChanges. If the profile
        // cannot be read they are not set here; without them both methods report no change and
        // storeAll passes over the profile.
        own_ = *own;
        detail_ = *detail;
        head_ = own->head();
        char path[600];
        std::snprintf(path, sizeof path, "%s\\%s\\%d.gif", GetImFolder(), "HeadImages", own->head());
        // A missing picture changes only what is shown. head_ keeps the stored number, so the
        // fallback picture does not look like an edit.
        if (!IsExistingFile(path)) std::snprintf(path, sizeof path, "%s\\%s\\FriendHead.gif", GetImFolder(), "HeadImages");
        setFieldText(childOf(this, "nBase_HeadImg"), path);
        setFieldText(childOf(this, "nBase_EditNikeName"), own->nickname());
        setFieldText(childOf(this, "nBase_Sex"), sexText(own->sex()));
        setFieldText(childOf(this, "nBase_EditRegPhone"), own->phone());
        setFieldText(childOf(this, "nBase_EditEmail"), detail->email());
        setFieldText(childOf(this, "nBase_Blood"), CodeText(CodeTable::BloodType, detail->bloodType()));
        setFieldText(childOf(this, "nBase_Constellat"), CodeText(CodeTable::Constellation, detail->constellation()));
        setFieldText(childOf(this, "nBase_Part"), CodeText(CodeTable::Zodiac, detail->zodiac()));
        char number[16];
        std::snprintf(number, sizeof number, "%u", detail->age());
        setFieldText(childOf(this, "nDetailInfo_Age"), number);
        setFieldText(childOf(this, "nDetailInfo_RealName"), detail->name());
        setFieldText(childOf(this, "nDetailInfo_Work"), detail->occupation());
        setFieldText(childOf(this, "nDetailInfo_Like"), detail->hobbies());
        setFieldText(childOf(this, "nDetailInfo_Province"), detail->province());
        setFieldText(childOf(this, "nDetailInfo_City"), detail->city());
        std::snprintf(number, sizeof number, "%u", detail->postalCode());
        setFieldText(childOf(this, "nDetailInfo_PostalCode"), number);
        setFieldText(childOf(this, "nDetailInfo_SelfDescribe"), detail->description());
    }
    wobbin::ClientSettingsRecord settings{};
    if (im()->GetClientSettings(im(), &settings) >= 0) {
        for (const Option& option : kOptions)
            setCheck(childOf(this, option.box), wobbin::detail::get32(settings.bytes + option.offset) != 0);
    }
    setCheck(childOf(this, "nNormal_AutoRun"), im()->GetAutoRun(im()) > 0);
    setCheck(childOf(this, "nNormal_AutoLogin"), im()->GetAutoLogin(im()) > 0);
    // Offline, the proxy fields are left as they are; everything above is loaded without this
    // test.
    if (!online()) return;
    wobbin::ProxyRecord proxy{};
    proxy.setTimeoutSeconds(kProxyTimeout);
    std::int32_t type = 0;
    if (im()->GetProxy(im(), &type, &proxy) < 0) return;
    // A type outside the known range becomes kProxyBrowser, which also keeps the index into
    // kProxyTypeTexts valid.
    proxyType_ = type >= 0 && type <= kProxyBrowser ? type : kProxyBrowser;
    setFieldText(childOf(this, "nServerTypeEdit"), kProxyTypeTexts[proxyType_]);
    setFieldText(childOf(this, "nServerAdress"), proxy.address());
    setFieldText(childOf(this, "nServerPort"), std::to_string(proxy.port()).c_str());
    setFieldText(childOf(this, "nUserName"), proxy.user());
    setSecretText(childOf(this, "nUserPassword"), proxy.password());
    // The record held the password, so it is zeroed once the fields have it.
    std::memset(proxy.bytes, 0, sizeof proxy.bytes);
    applyProxyLook();
}

// Type 0 closes the address, port, user and password fields and the button "nCNW_TextBN"; a higher
// type opens them.
void CV_DlgConfig::applyProxyLook() {
    const bool editable = proxyType_ > 0;
    setForbidden(childOf(this, "nCNW_TextBN"), !editable);
    for (const char* name : kProxyFields) setFieldEditable(childOf(this, name), editable);
}

// Checks one page by its script name and points the user to the first problem. A name not listed
// here passes, and so does the network page while the proxy type is 0.
bool CV_DlgConfig::checkPage(const std::string& pageName) {
    const char* page = pageName.c_str();
    auto text = [this](const char* name) { return fieldText(childOf(this, name)); };
    CheckResult problem;
    if (std::strcmp(page, "_Personal_BaseInfo") == 0) {
        // The texts are held in named strings because the check takes bare character pointers,
        // which must stay valid during the call.
        const std::string nickname = text("nBase_EditNikeName"), phone = text("nBase_EditRegPhone"),
                          email = text("nBase_EditEmail");
        problem = CheckBaseInfo({nickname.c_str(), phone.c_str(), email.c_str()});
    } else if (std::strcmp(page, "_Personal_DetailInfo") == 0) {
        const std::string age = text("nDetailInfo_Age"), name = text("nDetailInfo_RealName"),
                          work = text("nDetailInfo_Work"), hobbies = text("nDetailInfo_Like"),
                          city = text("nDetailInfo_City"), postal = text("nDetailInfo_PostalCode"),
                          description = text("nDetailInfo_SelfDescribe");
        problem = CheckDetailInfo({age.c_str(), name.c_str(), work.c_str(), hobbies.c_str(), city.c_str(),
                                   postal.c_str(), description.c_str()});
    } else if (std::strcmp(page, "_System_Network") == 0 && proxyType_ > 0) {
        const std::string address = text("nServerAdress"), port = text("nServerPort"), user = text("nUserName"),
                          password = text("nUserPassword");
        problem = CheckProxyFields({address.c_str(), port.c_str(), user.c_str(), password.c_str()}, true);
    }
    if (!problem) return true;
    promptAt(this, childOf(this, problem->field), problem->message.c_str());
    return false;
}

// Compares the base page with the loaded profile and returns a bit for each difference. Null
// arguments make it a pure question, as OnKeyUp uses it; otherwise the new values are also written
// into the records passed in, and unchanged fields keep what those held.
std::uint32_t CV_DlgConfig::profileChanges(wobbin::OwnUserRecord* own, wobbin::DetailRecord* detail) {
    if (!own_ || !detail_) return 0;
    auto text = [this](const char* name) { return fieldText(childOf(this, name)); };
    std::uint32_t mask = 0;
    if (head_ != own_->head()) {
        mask |= kMaskHead;
        if (own) own->setHead(head_);
    }
    const std::string nickname = text("nBase_EditNikeName");
    if (nickname != own_->nickname()) {
        mask |= kMaskNickname;
        if (own) own->setNickname(nickname.c_str());
    }
    const std::uint8_t sex = sexCode(text("nBase_Sex"), own_->sex());
    if (sex != own_->sex()) {
        mask |= kMaskSex;
        if (own) own->setSex(sex);
    }
    const std::string phone = text("nBase_EditRegPhone");
    if (phone != own_->phone()) {
        mask |= kMaskPhone;
        if (own) own->setPhone(phone.c_str());
    }
    const std::string email = text("nBase_EditEmail");
    if (email != detail_->email()) {
        mask |= kMaskEmail;
        // The e-mail lies at byte 95 of the detail record with 64 bytes of room.
        if (detail) putText(detail, 95, 64, email);
    }
    struct Coded {
        const char* field;
        CodeTable table;
        std::size_t offset;
        std::uint32_t bit;
    };
    // These codes are single bytes, compared as numbers. With a stored blood type of 2, picking
    // "B型" gives 3, sets kMaskBlood and writes 3 to byte 225. Unknown text yields the stored code
    // and so no bit.
    for (const Coded& c : {Coded{"nBase_Blood", CodeTable::BloodType, 225, kMaskBlood},
                           Coded{"nBase_Constellat", CodeTable::Constellation, 224, kMaskConstellation},
                           Coded{"nBase_Part", CodeTable::Zodiac, 223, kMaskZodiac}}) {
        const std::uint8_t stored = detail_->bytes[c.offset];
        const std::uint8_t code = CodeOfText(c.table, text(c.field).c_str(), stored);
        if (code != stored) {
            mask |= c.bit;
            if (detail) detail->bytes[c.offset] = code;
        }
    }
    return mask;
}

// Does for the detail page what profileChanges does for the base page, again with null meaning
// only ask.
std::uint32_t CV_DlgConfig::detailChanges(wobbin::DetailRecord* detail) {
    if (!detail_) return 0;
    auto text = [this](const char* name) { return fieldText(childOf(this, name)); };
    std::uint32_t mask = 0;
    // An empty field, or one without leading digits, reads as 0. The result is narrowed to the
    // byte the record has for it.
    const std::uint8_t age = static_cast<std::uint8_t>(std::strtoul(text("nDetailInfo_Age").c_str(), nullptr, 10));
    if (age != detail_->age()) {
        mask |= kMaskAge;
        if (detail) detail->bytes[1] = age;
    }
    struct Field {
        const char* name;
        // Size includes the terminating zero. Offsets and sizes describe the record's byte layout,
        // so they must stay in step with it.
        std::size_t offset, size;
        std::uint32_t bit;
    };
    for (const Field& f : {Field{"nDetailInfo_RealName", 2, 21, kMaskName}, Field{"nDetailInfo_Work", 70, 25, kMaskWork},
                           Field{"nDetailInfo_Like", 159, 64, kMaskHobbies},
                           Field{"nDetailInfo_Province", 24, 21, kMaskProvince},
                           Field{"nDetailInfo_City", 45, 21, kMaskCity},
                           Field{"nDetailInfo_SelfDescribe", 226, 251, kMaskDescription}}) {
        std::string value = text(f.name);
        // The 21 bytes for the real name hold 20 of text. Cutting before the comparison means a
        // longer entry whose kept part equals the stored value is not reported as a change.
        if (value.size() > f.size - 1) value = cutGbk(value, f.size - 1);
        if (value != wobbin::detail::text(detail_->bytes + f.offset, f.size)) {
            mask |= f.bit;
            if (detail) putText(detail, f.offset, f.size, value);
        }
    }
    std::uint32_t postal = 0;
    const std::string postalText = text("nDetailInfo_PostalCode");
    // Empty text counts as 0. Text that ParseUnsigned32 refuses is read by strtoul instead, which
    // takes the leading digits.
    if (!postalText.empty() && !ParseUnsigned32(postalText.c_str(), &postal))
        postal = static_cast<std::uint32_t>(std::strtoul(postalText.c_str(), nullptr, 10));
    if (postal != detail_->postalCode()) {
        mask |= kMaskPostal;
        // The postal code fills bytes 66 to 69, between the city, which ends at 65, and the
        // occupation, which starts at 70.
        if (detail) wobbin::detail::put32(detail->bytes + 66, postal);
    }
    return mask;
}

// Compares the check boxes with settings fetched afresh, not with a copy kept since loading.
// Turning over silent mode and chat saving gives 2 + 16 = 18. If the settings cannot be read, the
// result is 0 and the caller's record is untouched.
std::uint32_t CV_DlgConfig::optionChanges(wobbin::ClientSettingsRecord* settings) {
    wobbin::ClientSettingsRecord stored{};
    if (!im() || im()->GetClientSettings(im(), &stored) < 0) return 0;
    std::uint32_t mask = 0;
    for (const Option& option : kOptions) {
        Item* box = childOf(this, option.box);
        // A box missing from the page is no change; its stored value stays.
        if (!box) continue;
        const bool on = getCheck(box);
        if (on != (wobbin::detail::get32(stored.bytes + option.offset) != 0)) {
            mask |= option.mask;
            wobbin::detail::put32(stored.bytes + option.offset, on ? 1 : 0);
        }
    }
    // The caller gets the whole stored record with the changes applied, so options the user left
    // alone carry their present values.
    if (settings) *settings = stored;
    return mask;
}

// Tests the proxy on the page and stores it only if the test succeeds. With type 0 it returns true
// at once, without testing or storing, so that storeAll can finish.
bool CV_DlgConfig::storeProxy() {
    if (proxyType_ <= 0) return true;
    if (!checkPage("_System_Network")) return false;
    wobbin::ProxyRecord proxy{};
    proxy.setTimeoutSeconds(kProxyTimeout);
    std::int32_t storedType = 0;
    // Reading the stored proxy first fills whatever the page has no field for; the page's values
    // are then written over it.
    if (!online() || im()->GetProxy(im(), &storedType, &proxy) < 0) return false;
    const int type = ProxyTypeOfText(fieldText(childOf(this, "nServerTypeEdit")).c_str());
    proxy.setAddress(fieldText(childOf(this, "nServerAdress")).c_str());
    proxy.setPort(static_cast<std::uint16_t>(std::strtoull(fieldText(childOf(this, "nServerPort")).c_str(), nullptr, 10)));
    proxy.setUser(fieldText(childOf(this, "nUserName")).c_str());
    std::string password = fieldText(childOf(this, "nUserPassword"));
    proxy.setPassword(password.c_str());
    std::fill(password.begin(), password.end(), '\0');
    // Set again because GetProxy has filled the same record since the first time.
    proxy.setTimeoutSeconds(kProxyTimeout);
    char error[256] = {};
    // The buffer starts zeroed and the library is told it is one byte shorter, so the message
    // keeps a terminating zero.
    bool stored = im()->TestProxy(im(), type, &proxy, error, sizeof error - 1) >= 0;
    if (!stored) ShowClientMessage(this, error, kClientCaption);
    else stored = im()->SetProxy(im(), type, &proxy) >= 0;
    std::memset(proxy.bytes, 0, sizeof proxy.bytes);
    return stored;
}

// Stores page by page: base profile, detail profile, options, then proxy. A false result leaves
// Apply as it was and keeps the dialog open, but does not take back earlier steps.
bool CV_DlgConfig::storeAll() {
    if (!im()) return false;
    if (own_ && detail_) {
        if (!checkPage("_Personal_BaseInfo")) return false;
        // Edits go into copies, so the baseline still holds the loaded profile if the server call
        // fails.
        wobbin::OwnUserRecord own = *own_;
        wobbin::DetailRecord detail = *detail_;
        std::uint32_t mask = profileChanges(&own, &detail);
        if (mask) {
            if (im()->UpdateMyProfile(im(), mask, &own, &detail) < 0) {
                ShowClientMessage(this, "提交个人基本信息到服务器失败!", kClientCaption);
                return false;
            }
            // The chosen head shows at once; the library's record follows the server's answer.
            if (auto* main = dynamic_cast<CV_DlgParlee*>(moduleState().mainWindow)) main->refreshOwnHead(own.head());
        }
        if (!checkPage("_Personal_DetailInfo")) return false;
        // The same detail copy is used again, so it already holds the base page's edits; the new
        // mask names only the detail page's differences.
        mask = detailChanges(&detail);
        if (mask) {
            if (im()->UpdateMyProfile(im(), mask, &own, &detail) < 0) {
                ShowClientMessage(this, "提交个人基本信息到服务器失败!", kClientCaption);
                return false;
            }
        }
    }
    wobbin::ClientSettingsRecord settings{};
    const std::uint32_t optionMask = optionChanges(&settings);
    // Bit 4 is nNormal_TopMost, whose flag is at byte 8. It is applied at once to the main
    // window's parent.
    if (optionMask & 4) {
        if (auto* main = dynamic_cast<Window*>(moduleState().mainWindow))
            if (auto* parent = dynamic_cast<Window*>(main->getParent())) parent->setTOPMOST(wobbin::detail::get32(settings.bytes + 8) != 0);
    }
    if (optionMask & 16) im()->SetSaveChatHistory(im(), wobbin::detail::get32(settings.bytes + 12) != 0);
    if (Item* box = childOf(this, "nNormal_AutoRun")) {
        const bool on = getCheck(box);
        // The library is called only when the box differs from its state; zero and negative
        // answers both count as off.
        if (on != (im()->GetAutoRun(im()) > 0)) im()->SetAutoRun(im(), on ? 1 : 0);
    }
    if (Item* box = childOf(this, "nNormal_AutoLogin")) {
        const bool on = getCheck(box);
        if (on != (im()->GetAutoLogin(im()) > 0)) im()->SetAutoLogin(im(), on ? 1 : 0);
    }
    if (optionMask) im()->SetClientSettings(im(), optionMask, &settings);
    // The proxy comes last, so when its test fails the profile and options are already sent while
    // Apply is not disabled.
    if (!storeProxy()) return false;
    setForbidden(childOf(this, "nCon_App"), true);
    changed_ = false;
    return true;
}

std::intptr_t CV_DlgConfig::fun(int code, const char* args, Item* caller) {
    static const int select = System::hascord("SelectSubDlg");
    static const int change = System::hascord("OnChangeSubDlg");
    static const int ok = System::hascord("OnOk");
    static const int apply = System::hascord("OnApply");
    static const int head = System::hascord("UpdateHeadImg");
    static const int typeChange = System::hascord("OnServerTypeChange");
    static const int text = System::hascord("OnText");
    if (code == select) {
        PARAM p[1];
        if (Item::getParamByStr("s", args, p) >= 1 && p[0].text) SelectSubDlg(p[0].text);
    } else if (code == change) {
        // Nothing is tested when the page chosen is the one already shown.
        if (currentPage() != previousPage()) testPageChange();
    } else if (code == ok) {
        if (storeAll()) {
            const char* name = getName();
            // This object may be the whole settings window or an element beside it, so the window
            // is looked up by name through the parent. Deleting it may end this object too, so
            // nothing but the return follows.
            Item* whole = name && std::strcmp(name, "nDlgConfig") == 0 ? this
                          : getParent()                             ? getParent()->find("nDlgConfig", true)
                                                                    : nullptr;
            if (whole) whole->del();
        }
    } else if (code == apply) {
        // The button's state is tested here as well, so an event from a disabled button stores
        // nothing.
        if (!isForbidden(childOf(this, "nCon_App"))) storeAll();
    } else if (code == head) {
        OpenHeadChooser(this, childOf(this, "nBase_ChooseHeadImg"), chooser_);
    } else if (code == typeChange) {
        if (Item* list = childOf(this, "NW_ServerTypeList")) {
            int selected = 0;
            if (Child* rows = list->getChild())
                for (int i = rows->size() - 1; i >= 0; --i)
                    if (Item* row = rows->elementAt_Activee(i); row && row->isFocus()) {
                        selected = i;
                        break;
                    }
            proxyType_ = selected > kProxyBrowser ? kProxyBrowser : selected;
        }
        applyProxyLook();
    } else if (code == text) {
        PARAM p[1];
        const int n = Item::getParamByStr("d", args, p);
        if (proxyType_ > 0 && checkPage("_System_Network")) {
            // Test (and with a nonzero flag store) what the page holds.
            const int keep = proxyType_;
            if (n >= 1 && p[0].value != 0) {
                storeProxy();
            } else {
                // Without the flag the page is only tested: the record is built as in storeProxy,
                // but SetProxy is not called. A successful test shows no message here.
                wobbin::ProxyRecord proxy{};
                std::int32_t storedType = 0;
                if (online() && im()->GetProxy(im(), &storedType, &proxy) >= 0) {
                    proxy.setAddress(fieldText(childOf(this, "nServerAdress")).c_str());
                    proxy.setPort(static_cast<std::uint16_t>(
                        std::strtoull(fieldText(childOf(this, "nServerPort")).c_str(), nullptr, 10)));
                    proxy.setUser(fieldText(childOf(this, "nUserName")).c_str());
                    proxy.setPassword(fieldText(childOf(this, "nUserPassword")).c_str());
                    proxy.setTimeoutSeconds(kProxyTimeout);
                    char error[256] = {};
                    if (im()->TestProxy(im(), ProxyTypeOfText(fieldText(childOf(this, "nServerTypeEdit")).c_str()),
                                        &proxy, error, sizeof error - 1) < 0)
                        ShowClientMessage(this, error, kClientCaption);
                    std::memset(proxy.bytes, 0, sizeof proxy.bytes);
                }
            }
            proxyType_ = keep;
        }
    } else {
        return Window::fun(code, args, caller);
    }
    return 1;
}

bool CV_DlgConfig::OnKeyUp(int key) {
    Item* apply = childOf(this, "nCon_App");
    // The comparison runs only while Apply is disabled. Once a difference has enabled it, typing
    // the old value back does not disable it again.
    if (apply && isForbidden(apply)) {
        const bool differs = profileChanges(nullptr, nullptr) != 0 || detailChanges(nullptr) != 0 || optionChanges(nullptr) != 0;
        if (differs) {
            setForbidden(apply, false);
            changed_ = true;
        }
    }
    return Window::OnKeyUp(key);
}

bool CV_DlgConfig::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kHeadChosenMessage) {
        // Picking a head involves no key, so OnKeyUp would not notice it; Apply is enabled here
        // instead. The comparison must come before head_ is overwritten.
        if (wParam != head_) {
            setForbidden(childOf(this, "nCon_App"), false);
            changed_ = true;
        }
        // profileChanges compares head_ with the loaded profile, so this assignment is what makes
        // the new picture part of the next store.
        head_ = ExistingHead(static_cast<unsigned>(wParam));
        setFieldText(childOf(this, "nBase_HeadImg"), HeadImageFile(head_).c_str());
    }
    return Window::WndProc(window, message, wParam, lParam);
}

}  // namespace chatdesk
