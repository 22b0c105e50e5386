/*
 * Runs the registration window and the popup from which a head picture is picked. Script events
 * reach each window through fun(), which turns a name into a code and calls the matching step.
 * Registration checks the form locally, fills the zeroed account record and hands it to the IM
 * session with the password. The popup stores its layout on "init", makes its cells in OnCreated
 * and afterwards is only shown, moved and hidden. A click sends the picture number as
 * kHeadChosenMessage to the receiver window. Dialog and popup hold raw pointers to each other, so
 * each tells the other when it is deleted.
 */
#include "chatdesk/windows/Registration.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "chatdesk/Module.h"
#include "chatdesk/windows/FieldChecks.h"
#include "chatdesk/windows/LoginDialog.h"
#include "chatdesk/windows/Settings.h"
#include "chatdesk/windows/Support.h"
#include "core/items/Event.h"
#include "core/system/System.h"
#include "platform/paths.h"
#include "qel2ex/Scroll.h"
#include "render/textelements/Text.h"

namespace chatdesk {

QEL_ELEMENT_DEFINE(CV_DlgReg, Window, Window::GetRecordName(), "CV_DlgReg")
QEL_ELEMENT_DEFINE(CV_ChooseHead, Window, Window::GetRecordName(), "CV_ChooseHead")

namespace {


// Both ends are included: 257 to 289 is 33 pictures, 513 to 542 is 30 and 729 to 762 is 34, so a
// full popup has 97 cells.
struct Section {
    const char* label;
    unsigned first, last;
};
constexpr Section kSections[3] = {{"男士头像", 257, 289}, {"女士头像", 513, 542}, {"其它头像", 729, 762}};
constexpr int kCellImageSize = 40;
constexpr int kWheelStep = 18;

}  // namespace

std::string HeadImageFile(unsigned number) {
    char path[600];
    std::snprintf(path, sizeof path, "%s\\%s\\%u.gif", GetImFolder(), "HeadImages", number);
    return path;
}

// The range test comes before the cast, because 65794 would otherwise narrow to 258 and name a
// different picture. The fallback itself is returned without looking for its file.
std::uint16_t ExistingHead(unsigned number) {
    if (number > 0xFFFF || !IsExistingFile(HeadImageFile(number).c_str())) return kDefaultHead;
    return static_cast<std::uint16_t>(number);
}

// The chooser pointer belongs to the caller and is filled on the first call only. Later calls
// reuse the hidden popup with its cells, and merely place it again.
void OpenHeadChooser(Window* owner, Item* anchor, CV_ChooseHead*& chooser) {
    if (!owner || !anchor) return;
    if (!chooser) {
        Item* made = owner->NEW("ChooseHeadImg", nullptr, false);
        chooser = dynamic_cast<CV_ChooseHead*>(made);
        if (!chooser) {
            // The script class may yield an element of another type. It is deleted here, since the
            // caller would have no pointer to it.
            if (made) made->del();
            return;
        }
        // The anchor must be set before place(), which does nothing without one. The owner is also
        // remembered as opener, to be told when the popup is deleted.
        chooser->setAnchor(anchor, owner);
        chooser->setReceiver(owner->getHWnd());
    }
    chooser->place();
    owner->setZindex("top");  // raised, not moved (the script word "top" sets y)
}

// --- registration dialog ---

CV_DlgReg::CV_DlgReg() : record_(new wobbin::OwnUserRecord{}), detail_(new wobbin::DetailRecord{}) {}

// Zeroed records mean that whatever the form does not ask for reaches RegisterAccount as zero.
// submit() fills in record_ only, so detail_ is sent as it is left here.
void CV_DlgReg::OnCreat() {
    Window::OnCreat();
    std::memset(record_.get(), 0, sizeof *record_);
    std::memset(detail_.get(), 0, sizeof *detail_);
}

void CV_DlgReg::OnCreated() {
    loadAgreement();
    setFieldText(childOf(this, "nBase_HeadImg"), HeadImageFile(kDefaultHead).c_str());
    // The agreement and the default picture are already in their fields when the prompt may
    // appear. A false answer leaves without running the base class step.
    if (!NetworkStartWithPrompt(kFirstStartQuestion)) return;
    Window::OnCreated();
}

bool CV_DlgReg::OnDelete() {
    if (opener_) opener_->forgetDialog(this);
    // With a null anchor the chooser's place() returns at once, and with a null opener its
    // OnDelete calls nobody, so a chooser that outlives this dialog does not follow a dead
    // pointer.
    if (chooser_) chooser_->setAnchor(nullptr, nullptr);
    return Window::OnDelete();
}

// Called from the chooser's OnDelete. The comparison keeps a different chooser from clearing the
// current pointer; once cleared, the next OpenHeadChooser makes a new one.
void CV_DlgReg::forgetChooser(Item* chooser) {
    if (chooser_ == chooser) chooser_ = nullptr;
}

void CV_DlgReg::loadAgreement() {
    const std::string path = std::string(GetImFolder()) + "\\licence.txt";
    if (!IsExistingFile(path.c_str())) {
        ShowClientMessage(this, "没有找到协议文件licence.txt", kClientCaption);
        return;
    }
    // Binary mode passes the bytes on without line end translation. The field receives a C string,
    // so text after a zero byte would not be shown.
    std::ifstream file(platform::mapName(path), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (text.empty()) return;
    setFieldText(childOf(this, "nReg_ProtocolEdit"), text.c_str());
}

// The local check comes first, so a malformed account costs no request; the user sees its message
// at the field instead.
void CV_DlgReg::checkAccount() {
    Item* field = childOf(this, "nRegInfo_Account");
    const std::string account = fieldText(field);
    if (CheckResult problem = CheckRegistrationAccount(account.c_str())) {
        promptAt(this, field, problem->message.c_str());
        return;
    }
    std::uint16_t zone = 0;
    std::uint32_t number = 0;
    if (im() && SplitAccount(account.c_str(), &zone, &number)) im()->CheckAccount(im(), zone, number);
}

void CV_DlgReg::submit() {
    Item* passwordField = childOf(this, "nRegInfo_PassWord");
    // Without a password field there is no form to submit, so the dialog deletes itself.
    if (!passwordField) {
        del();
        return;
    }
    const std::string account = fieldText(childOf(this, "nRegInfo_Account"));
    const std::string nickname = fieldText(childOf(this, "nRegInfo_NickName"));
    std::string password = fieldText(passwordField);
    std::string confirmation = fieldText(childOf(this, "nRegInfo_AffirmPW"));
    // zone_ is 0 until the script has asked for the zone code through GetLockedLimitNum.
    const CheckResult problem =
        CheckRegistration({account.c_str(), nickname.c_str(), password.c_str(), confirmation.c_str(), zone_});
    // The confirmation is needed only for the comparison and is wiped at once. The password lives
    // until RegisterAccount has returned, and is wiped on the error path too.
    std::fill(confirmation.begin(), confirmation.end(), '\0');
    if (problem) {
        std::fill(password.begin(), password.end(), '\0');
        // A problem that belongs to one field is shown beside it; one with a null field gets a
        // message box.
        if (problem->field) promptAt(this, childOf(this, problem->field), problem->message.c_str());
        else ShowClientMessage(this, problem->message.c_str(), kClientCaption);
        return;
    }
    std::uint16_t zone = 0;
    std::uint32_t number = 0;
    SplitAccount(account.c_str(), &zone, &number);
    wobbin::OwnUserRecord& r = *record_;
    r.setHead(head_);
    r.setZone(zone);
    r.setNumber(number);
    r.setNickname(nickname.c_str());
    const std::string sex = fieldText(childOf(this, "nRegInfo_Sex"));
    // Any text other than the two tested, an empty field included, becomes 3.
    r.setSex(sex == "男" ? 1 : sex == "女" ? 2 : 3);
    r.setPhone(fieldText(childOf(this, "nRegInfo_Phone")).c_str());
    // The && chain makes a missing session count as a failure, so both cases end in the same
    // message and leave the form open for another try.
    const bool sent = im() && im()->RegisterAccount(im(), password.c_str(), record_.get(), detail_.get()) >= 0;
    std::fill(password.begin(), password.end(), '\0');
    if (!sent) {
        ShowClientMessage(this, "用户注册失败", kClientCaption);
        return;
    }
    del();
}

std::intptr_t CV_DlgReg::fun(int code, const char* args, Item* caller) {
    // The statics look each script name up once. A handled code returns 1, and an unknown one goes
    // to the base class.
    static const int load = System::hascord("LoadProtocol");
    static const int ok = System::hascord("OnOk");
    static const int freeAccount = System::hascord("GetFreeAccount");
    static const int check = System::hascord("CheckAccount");
    static const int zone = System::hascord("GetLockedLimitNum");
    static const int head = System::hascord("UpdateHeadImg");
    if (code == load) {
        loadAgreement();
    } else if (code == ok) {
        submit();
    } else if (code == freeAccount) {
        if (!im() || im()->RequestSystemAccount(im(), zone_) < 0) ShowClientMessage(this, "局号可能有误,请重试", kClientCaption);
    } else if (code == check) {
        checkAccount();
    } else if (code == zone) {
        // The code is written straight into zone_, where submit() and the system account request
        // read it later. It has at most five digits (65535), so 16 bytes are ample.
        if (im() && im()->GetZoneCode(im(), &zone_) >= 0) {
            char text[16];
            std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(zone_));
            Item* field = childOf(this, "nRegInfo_Account");
            setFieldText(field, text);
            if (field) field->setFocus(true);
        }
    } else if (code == head) {
        OpenHeadChooser(this, childOf(this, "nReg_ChooseHeadImg"), chooser_);
    } else {
        return Window::fun(code, args, caller);
    }
    return 1;
}

bool CV_DlgReg::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kHeadChosenMessage) {
        // The chooser sends the number of the cell, even if its file is missing. ExistingHead
        // turns such a number into 257, so head_ and the picture shown agree.
        head_ = ExistingHead(static_cast<unsigned>(wParam));
        setFieldText(childOf(this, "nBase_HeadImg"), HeadImageFile(head_).c_str());
    }
    return Window::WndProc(window, message, wParam, lParam);
}

// --- head image chooser ---

std::intptr_t CV_ChooseHead::fun(int code, const char* args, Item* caller) {
    static const int init = System::hascord("init");
    static const int reposition = System::hascord("ReSetPosition");
    if (code == init) {
        PARAM p[8];
        const int n = Item::getParamByStr("ssssdddd", args, p);
        // Four texts and the start position are required; the cell steps default to 0 when left
        // out. The class and child names are copied into strings because build() needs them later.
        if (n >= 6 && p[0].text && p[1].text && p[2].text && p[3].text) {
            container_ = childOf(this, p[0].text);
            scroll_ = childOf(this, p[1].text);
            cellClass_ = p[2].text;
            imageChild_ = p[3].text;
            x0_ = p[4].value;
            y0_ = p[5].value;
            dx_ = n >= 7 ? p[6].value : 0;
            dy_ = n >= 8 ? p[7].value : 0;
            initialised_ = true;
        }
        return 1;
    }
    if (code == reposition) {
        place();
        return 1;
    }
    return Window::fun(code, args, caller);
}

// Makes the cells once: a popup that has cells, or has had no valid "init", is left alone. Only
// OnCreated calls this, so "init" has to arrive before it.
void CV_ChooseHead::build() {
    if (!initialised_ || !container_ || !cells_.empty()) return;
    const int scrollWidth = scroll_ ? scroll_->getWidth() : 0;
    const int right = getWidth() - scrollWidth;
    int labelY = y0_ + 10;
    int bottom = labelY;
    char separator[600];
    std::snprintf(separator, sizeof separator, "%s\\%s\\%s\\Img\\%s", GetImFolder(), "Skins", "Default", "Line.gif");
    for (const Section& section : kSections) {
        if (Item* label = container_->NEW("text", nullptr, false)) {
            // Centred over the section's rows of cells.
            if (auto* text = dynamic_cast<Text*>(label)) {
                // Width -1: a cell per character from the height (0 drew them all in one place).
                text->setFont("宋体", -1, 12);
                text->setXcenter(1);
            }
            label->setSrc(section.label);
            label->setPos(x0_, labelY);
            label->Item2D::setSize(std::max(0, right - x0_), 16);
        }
        if (Item* line = container_->NEW("item", nullptr, false)) {
            line->setFillImg(separator);
            line->setPos(x0_, labelY + 16);
        }
        // With y0_ 0 and dy_ 50 the first label is at 10, its line at 26 and the first row at 70.
        int x = x0_, y = labelY + dy_ + 10;
        bool first = true;
        for (unsigned number = section.first; number <= section.last; ++number) {
            if (!first) {
                x += dx_;
                // A cell wraps when its full step would pass the right edge. With x0_ 10, dx_ 50
                // and right 270, cells stand at 10, 60, 110, 160 and 210; the next would end at
                // 310, so it starts a new row.
                if (x + dx_ > right) {
                    x = x0_;
                    y += dy_;
                }
            }
            first = false;
            Item* cell = container_->NEW(cellClass_.c_str(), nullptr, false);
            if (!cell) return;
            Item* image = cell->find(imageChild_.c_str(), true);
            if (!image) {
                cell->delAllChild();
                cell->del();
                return;
            }
            // A missing file shows picture 257 here, while the cell keeps its own number.
            image->setSrc(HeadImageFile(ExistingHead(number)).c_str());
            image->setSize(kCellImageSize, kCellImageSize);
            cell->setPos(x, y);
            cells_.push_back(Cell{cell, static_cast<std::uint16_t>(number)});
            bottom = y + std::max(dy_, kCellImageSize);
        }
        labelY = bottom + 10;
    }
    container_->setSize(container_->getWidth(), bottom + 10);
    if (scroll_ && container_->getHeight() <= getHeight()) scroll_->setVisible(false);
    if (auto* scroll = dynamic_cast<CScroll*>(scroll_)) scroll->SetScrollObj(container_);
    // Capture brings clicks outside the popup to OnMouseDownL, which closes it on them.
    if (HWND window = getHWnd()) platform::setCapture(window);
}

void CV_ChooseHead::OnCreated() {
    build();
    Window::OnCreated();
}

bool CV_ChooseHead::OnDelete() {
    if (auto* reg = dynamic_cast<CV_DlgReg*>(opener_)) reg->forgetChooser(this);
    if (auto* settings = dynamic_cast<CV_DlgConfig*>(opener_)) settings->forgetChooser(this);
    return Window::OnDelete();
}

void CV_ChooseHead::place() {
    if (!anchor_) return;
    int x = 0, y = 0;
    anchor_->getPosOfWindow(x, y);
    // The popup goes below the anchor. The anchor's position is relative to its window, so the
    // window's screen corner is added.
    y += anchor_->getHeight();
    if (Window* window = anchor_->getWindow()) {
        RECT rect{};
        if (platform::getWindowRect(window->getHWnd(), &rect)) x += rect.left, y += rect.top;
    }
    const RECT area = workArea();
    // For a work area from 0 to 1920 and a width of 300, an x of 1800 becomes 1620. The lower
    // bound is applied last, so an oversized popup keeps its left and top edges in view.
    x = std::max(static_cast<int>(area.left), std::min(x, static_cast<int>(area.right) - getWidth()));
    y = std::max(static_cast<int>(area.top), std::min(y, static_cast<int>(area.bottom) - getHeight()));
    setPos(x, y);
    setVisible(true);
    showWindow("show");
    // Needed at each showing, because hiding releases the capture.
    if (HWND window = getHWnd()) platform::setCapture(window);
}

bool CV_ChooseHead::OnMouseWhell(MouseEvent* event, int x, int y) {
    if (event) {
        // The high word is signed: 0xFF88 is -120, one notch, and gives -18. Multiplying before
        // dividing keeps partial notches, so 60 gives 9.
        const int delta = static_cast<std::int16_t>((static_cast<std::uintptr_t>(event->wParam) >> 16) & 0xFFFF);
        // A notch towards the user (a negative delta) moves the cells up by 18 pixels.
        if (auto* scroll = dynamic_cast<CScroll*>(scroll_)) scroll->SetPressBar(delta * kWheelStep / 120);
    }
    return Window::OnMouseWhell(event, x, y);
}

bool CV_ChooseHead::OnMouseDownL(MouseEvent* event, int x, int y) {
    if (x < 0 || y < 0 || x >= getWidth() || y >= getHeight()) {
        setVisible(false);
        showWindow("hide");
        platform::releaseCapture();
        return true;
    }
    for (const Cell& cell : cells_) {
        int cx = 0, cy = 0;
        // Positions are read at click time because scrolling moves the cells.
        cell.element->getPosOfWindow(cx, cy);
        if (x >= cx && y >= cy && x < cx + std::max(cell.element->getWidth(), 1) &&
            y < cy + std::max(cell.element->getHeight(), 1)) {
            // The number is sent before the popup hides. The cells stay for the next opening.
            if (receiver_) platform::sendMessage(receiver_, kHeadChosenMessage, cell.number, 0);
            setVisible(false);
            showWindow("hide");
            platform::releaseCapture();
            return true;
        }
    }
    return Window::OnMouseDownL(event, x, y);
}

}  // namespace chatdesk
