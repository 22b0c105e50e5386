/*
 * Script elements that exercise or display the runtime's networking: direct UDP between users,
 * shared elements that echo their positions, a connection that multiplies itself, a raw UDP tester
 * and a bulk creator of children. Most of the work hangs on two hooks: update() sends or refreshes
 * something every so many passes, and netFun() compares the incoming code with cached hash codes
 * and passes unknown ones to the base class. The monitoring part is a chain: AddIoSee builds a
 * script holding a monitor window and its list entry, ServerMonitor polls a server and keeps a
 * history of 56-byte reports, and SeeIo finds its monitor by name to show ping and connection
 * count. registerNetTestClasses() must run before scripts can use these class names.
 */
#include "net/netclasses/NetTestClasses.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/items/Child.h"
#include "core/items/Event.h"
#include "core/items/Param.h"
#include "core/system/String.h"
#include "core/system/System.h"
#include "net/connect/UdpSocket.h"
#include "platform/beep.h"
#include "render/graphics/Graphics.h"

namespace {

std::int64_t nowMs() { return System::currentTimeMillis(); }
int codeOf(const char* name) { return System::hascord(name); }

// Copies instead of casting, so byteOffset need not be aligned. The value is read in the machine's
// own byte order, and the caller must keep byteOffset + 4 inside the record: at most 52 for a
// 56-byte report.
std::uint32_t wordAt(const unsigned char* record, int byteOffset) {
    std::uint32_t value = 0;
    std::memcpy(&value, record + byteOffset, 4);
    return value;
}

std::string positionText(const char* prefix, Item& element) {
    return std::string(prefix) + std::to_string(element.getLeft()) + "," + std::to_string(element.getTop());
}

// Packs a position into the four bytes that readShorts() unpacks: x first, then y, in the
// machine's byte order. Coordinates are cut to 16 bits, so 40000 would arrive as -25536.
std::string pairOfShorts(int x, int y) {
    const auto sx = static_cast<std::int16_t>(x);
    const auto sy = static_cast<std::int16_t>(y);
    std::string bytes(4, '\0');
    std::memcpy(bytes.data(), &sx, 2);
    std::memcpy(bytes.data() + 2, &sy, 2);
    return bytes;
}

// On null or fewer than four bytes it returns false and leaves x and y untouched, so callers must
// test the result before moving anything.
bool readShorts(const char* data, int len, int& x, int& y) {
    if (!data || len < 4) {
        return false;
    }
    std::int16_t sx = 0;
    std::int16_t sy = 0;
    std::memcpy(&sx, data, 2);
    std::memcpy(&sy, data + 2, 2);
    x = sx;
    y = sy;
    return true;
}

// Counts IoTest objects, including copies, from construction until OnDelete(). It is what holds
// back the spawning in IoTest::update().
int ioTestCount = 0;
int addIoSeeCount = 0;

}  // namespace

// --- p2p ---

P2pShared::P2pShared() {
    // Scatters new elements without a random generator: x comes from the clock (0 to 399), y from
    // the object's address (0 to 229). The clock is made unsigned first so that the remainder
    // cannot be negative.
    setPos(static_cast<int>(static_cast<std::uint32_t>(nowMs()) % 400),
           static_cast<int>(reinterpret_cast<std::uintptr_t>(this) % 230));
}

QEL_ELEMENT_DEFINE(P2pShared, Item, "p2p", "p2p")

void P2pShared::OnCreated() {
    Item::OnCreated();
    System::Print("outAllShar\n");
    outAllShar();
}

// Builds a comma-separated line such as "client,pos,12,34". getSelfShare() differs only in its
// first word, "clientself".
bool P2pShared::getShare(String& out) {
    out = positionText("client,pos,", *this);
    return true;
}

bool P2pShared::getSelfShare(String& out) {
    out = positionText("clientself,pos,", *this);
    return true;
}

// --- p2p_client ---

QEL_ELEMENT_DEFINE(P2pClient, Item, "p2p_client", "p2p_client")

std::intptr_t P2pClient::fun(int code, const char* args, Item* caller) {
    // The name is hashed once, on the first call, and the static keeps the code for later calls;
    // the other handlers here do the same. Receiving "isself" is what turns this element into the
    // one that moves and broadcasts in update().
    static const int isselfCode = codeOf("isself");
    if (code == isselfCode) {
        self_ = true;
        return 1;
    }
    return Item::fun(code, args, caller);
}

// The base update may destroy the element, hence the test before anything else is touched. The
// peer-to-peer part then runs on every pass, while moving and labelling run on every 20th and
// 10th.
void P2pClient::update() {
    Item::update();
    if (isDestroyed()) {
        return;
    }
    p2p_update(this, self_);
    const std::uint32_t passes = getUpdateCount();
    if (self_ && passes % 20 == 0) {
        const int x = (getLeft() + 1) % 400;
        // Both coordinates wrap at 400, so 399 is followed by 0. y gains 1 or 2 depending on
        // whether the millisecond is even or odd, which makes the path drift off a straight
        // diagonal.
        const int y = (getTop() + 1 + static_cast<int>(nowMs() % 2)) % 400;
        setPos(x, y);
        const std::string position = pairOfShorts(x, y);
        p2p_tog("-pos2", position.data(), 4, nullptr);
    }
    if (passes % 10 == 0) {
        Child* children = getChild();
        Item* first = children ? children->elementAt_Activee(0) : nullptr;
        if (first) {
            char text[128];
            // The user's own element shows the ping of its connection and its name, with 0 when
            // getIo() is not an Io. Another user's element shows direct ping and ping through the
            // server, such as "35/80"; each starts at 100000 (NO_PING).
            if (self_) {
                Item* connection = getIo();
                auto* io = dynamic_cast<Io*>(connection);
                std::snprintf(text, sizeof text, "%d,%s", io ? io->getPing() : 0, getName() ? getName() : "");
            } else {
                std::snprintf(text, sizeof text, "%d/%d", p2p_getPing(), p2p_getPingBySv());
            }
            first->setSrc(text);
            // Fits this element to its label after the text has changed, so the size follows the
            // label's width and height.
            setSize(first->getWidth(), first->getHeight());
        }
    }
}

std::intptr_t P2pClient::netFun(int code, const char* data, IOMSG& message) {
    static const int pos2Code = codeOf("pos2");
    // The peer-to-peer codes get the first look. p2p_netFun() answers -1 for codes it does not
    // know, so those fall through to "pos2" and then to Item.
    if (p2p_netFun(code, data, message) >= 1) {
        return 1;
    }
    if (code == pos2Code) {
        int x = 0;
        int y = 0;
        // A payload that is too short leaves the element where it is, but the message still counts
        // as handled.
        if (readShorts(data, message.len, x, y)) {
            setPos(x, y);
        }
        return 1;
    }
    return Item::netFun(code, data, message);
}

bool P2pClient::OnEvent(int type, Event* event) {
    // The result is dropped on purpose: p2p_OnEvent() only observes, and the event must still
    // reach Item.
    p2p_OnEvent(type, event);
    return Item::OnEvent(type, event);
}

bool P2pClient::OnDelete() {
    // The peer-to-peer part is told first, while the Item side of the element has not yet handled
    // its deletion.
    p2p_OnDelete();
    return Item::OnDelete();
}

bool P2pClient::OnMouseDownL(MouseEvent*, int, int) {
    if (p2p_isStarted()) {
        p2p_stop();
    } else {
        p2p_restart();
    }
    // The state is read again after the switch, so the alert shows the new one: 1 for started, 0
    // for stopped.
    alert("%d", p2p_isStarted() ? 1 : 0);
    return true;
}

// --- ShareMan ---

QEL_ELEMENT_DEFINE(ShareMan, Item, "ShareMan", "ShareMan")

void ShareMan::OnCreated() {
    Item::OnCreated();
    outAllShar();
}

// Sends the position as decimal text such as "12,34", unlike the binary "pos2" that comes in from
// ShareManClient. The flag chooses between tog() and toG(); netFun() uses the first after a
// client's move, OnDrag() the second.
void ShareMan::sendPosition(bool toOthersOnly) {
    const std::string text = std::to_string(getLeft()) + "," + std::to_string(getTop());
    if (toOthersOnly) {
        tog("pos", text.c_str(), -1);
    } else {
        toG("pos", text.c_str(), -1, nullptr);
    }
}

bool ShareMan::OnDrag(int dx, int dy) {
    // The base class handles the drag first, so sendPosition() reads the position that results
    // from it.
    const bool handled = Item::OnDrag(dx, dy);
    sendPosition(false);
    return handled;
}

bool ShareMan::getShare(String& out) {
    out = positionText("client,INIT,", *this);
    return true;
}

bool ShareMan::getSelfShare(String& out) {
    out = positionText("clientself,INIT,", *this);
    return true;
}

bool ShareMan::willDelInClient() {
    // The address serves only as an identifier in the log; masking it to 31 bits keeps the %d
    // output from going negative.
    System::Print("willDelInClient %d", static_cast<int>(reinterpret_cast<std::uintptr_t>(this) & 0x7FFFFFFF));
    return true;
}

std::intptr_t ShareMan::netFun(int code, const char* data, IOMSG& message) {
    static const int pos2Code = codeOf("pos2");
    static const int pos3Code = codeOf("pos3");
    static const int mytestCode = codeOf("MYTEST");
    if (code == pos2Code) {
        int x = 0;
        int y = 0;
        // A valid position is applied and then passed on through sendPosition(true), so one
        // client's drag reaches further than this element. A short payload is swallowed without
        // moving or sending.
        if (readShorts(data, message.len, x, y)) {
            setPos(x, y);
            sendPosition(true);
        }
        return 1;
    }
    if (code == pos3Code) {
        System::Print("pos3=%s len=%d\n", data ? data : "", message.len);
        return 1;
    }
    if (code == mytestCode) {
        System::Print("mytest len=%d\n", message.len);
        // Answers with two cases that test the receiver: a null payload of length 0, which
        // ShareManClient ignores, and "a" with length 2, which includes the terminating NUL and
        // can therefore be printed there as a string.
        toG("MYTEST", nullptr, 0, nullptr);
        toG("MYTEST", "a", 2, nullptr);
        return 1;
    }
    return Item::netFun(code, data, message);
}

// --- ShareMan_client ---

ShareManClient::~ShareManClient() { System::Print("~ShareMan_client"); }

// The client's counterpart to ShareMan: dragging sends binary positions to it, and "INIT", the
// method named in ShareMan's share lines, sets the position here.
QEL_ELEMENT_DEFINE(ShareManClient, Item, "ShareMan_client", "ShareMan_client")

bool ShareManClient::OnDrag(int dx, int dy) {
    const bool handled = Item::OnDrag(dx, dy);
    const std::string position = pairOfShorts(getLeft(), getTop());
    // Each drag sends a four-byte position and then two "MYTEST" calls, one with a single byte and
    // one with no data. Together they cover names with and without a leading '-' and an empty
    // payload.
    tos("-pos2", position.data(), 4);
    tos("MYTEST", "a", 1);
    tos("-MYTEST", nullptr, 0);
    return handled;
}

std::intptr_t ShareManClient::netFun(int code, const char* data, IOMSG& message) {
    static const int initCode = codeOf("INIT");
    static const int testitCode = codeOf("TESTIT");
    static const int mytestCode = codeOf("MYTEST");
    if (code == initCode) {
        PARAM values[3];
        // The format names three values, so the array needs three places, but two parsed integers
        // are enough. "12,34" moves the element to (12, 34); a lone "12" moves nothing.
        if (data && Item::getParamByStr("iis", data, values) >= 2) {
            System::Print("init %d %d\n", values[0].value, values[1].value);
            setPos(values[0].value, values[1].value);
        }
        return 1;
    }
    if (code == testitCode) {
        alert("TESTIT");
        return 1;
    }
    if (code == mytestCode) {
        if (data && message.len > 0) {
            System::Print("mytest len=%d %s\n", message.len, data);
        }
        return 1;
    }
    return Item::netFun(code, data, message);
}

// --- IoTest ---

IoTest::IoTest() : created_(nowMs()) { ++ioTestCount; }

// A copy is an object of its own: it keeps the limit but takes a fresh creation time and adds one
// to the count.
IoTest::IoTest(const IoTest& other) : Io(other), limit_(other.limit_), created_(nowMs()) { ++ioTestCount; }

QEL_ELEMENT_DEFINE(IoTest, Io, "IoTest", "IoTest")

int IoTest::count() { return ioTestCount; }

// The source text is the limit on the number of IoTest objects. Null or text that does not start
// with a number gives 0, which turns spawning off.
void IoTest::setSrc(const char* src) { limit_ = src ? std::atoi(src) : 0; }

void IoTest::update() {
    Io::update();
    if (isDestroyed()) {
        return;
    }
    Item* parent = getParent();
    // The limit is tested once per pass and not before each new element. With a limit of 10 and a
    // count of 9, six more are still requested, so the total can pass the limit.
    if (!parent || limit_ <= 0 || limit_ <= ioTestCount) {
        return;
    }
    const char* className = getZmlClassName();
    for (int round = 0; round < 3; ++round) {
        parent->NEW(className, nullptr, true);
        parent->NEW(className, nullptr, true);
    }
}

bool IoTest::OnDelete() {
    // counted_ is cleared together with the decrement, so a second OnDelete() on the same object
    // cannot lower the count again.
    if (counted_) {
        counted_ = false;
        --ioTestCount;
    }
    return Io::OnDelete();
}

// --- SYS_servermanage ---

QEL_ELEMENT_DEFINE(ServerMonitor, Io, "SYS_servermanage", "SYS_servermanage")

void ServerMonitor::OnCreated() {
    Io::OnCreated();
    report_.fill(0);
    historyStart_ = nowMs();
    scrolled_ = 0;
    setPingSpeed(500);
    colours_.fill(0);
    // The keys are word numbers, where word n lies at byte 8 + 4n of a report: 0 is byte 8, 6 is
    // byte 32, 10 is byte 48. paintTo() draws the same seven words, so a word added there needs a
    // colour here.
    const std::pair<int, const char*> lines[] = {{0, "#FFFF"}, {1, "#FF00FF"}, {3, "#FF"}, {5, "#FF00"},
                                                 {6, "#F0F0"}, {8, "#FF0000"}, {10, "#00FF00"}};
    for (const auto& line : lines) {
        colours_[static_cast<std::size_t>(line.first)] = toRgb(line.second);
    }
    // One report is kept for every two pixels of the width at creation, so 300 pixels give 150
    // slots, all zero at first. A negative width gives no slots, and the methods that use the
    // history allow for that.
    history_.assign(static_cast<std::size_t>(std::max(0, getWidth() / 2)), std::array<unsigned char, 56>{});
    maxima_.fill(0);
}

std::uint32_t ServerMonitor::historyWord(std::size_t slot, int word) const {
    return slot < history_.size() ? wordAt(history_[slot].data(), 8 + 4 * word) : 0;
}

// Moves the history left by the whole seconds since the last scroll, oldest first. If scrolled_ is
// 10 and 12 seconds have passed, slot 2 becomes slot 0 and the two oldest records land at the end,
// where netFun() writes over them with newer reports.
void ServerMonitor::scrollHistory() {
    const std::int64_t seconds = (nowMs() - historyStart_) / 1000;
    const std::int64_t shift = seconds - scrolled_;
    const auto length = static_cast<std::int64_t>(history_.size());
    if (shift > 0 && shift < length) {
        std::rotate(history_.begin(), history_.begin() + shift, history_.end());
    }
    scrolled_ = seconds;
}

void ServerMonitor::update() {
    Io::update();
    if (isDestroyed()) {
        return;
    }
    const std::uint32_t passes = getUpdateCount();
    if (passes % 30 == 0) {
        repaint();
    }
    const std::int64_t now = nowMs();
    if (isConnected()) {
        alarm_ = true;
    }
    // The link counts as healthy while it is connected, something arrived within the last two
    // seconds and the ping is at most 3000 ms. The server is then asked for figures at most every
    // 800 ms, and the history scrolls along with the question.
    if (isConnected() && now - lastReport_ <= 2000 && getPing() <= 3000) {
        alarm_ = true;
        if (now - lastQuestion_ >= 800) {
            ItemIo::too("~ASKSYSTEM", nullptr, 0, nullptr);
            lastQuestion_ = now;
            scrollHistory();
        }
    } else if (alarm_) {
        // Sounds on each pass while the link is unhealthy, but only once alarm_ is set, so a
        // monitor that has never connected stays silent. The pitch climbs in steps of 20 from 1000
        // to 1280 and starts over after 15 passes.
        platform::beep(1000 + static_cast<int>((passes * 20) % 300), 20);
    }
}

std::intptr_t ServerMonitor::netFun(int code, const char* data, IOMSG& message) {
    static const int getSystemCode = codeOf("~GETSYSTEM");
    // Set before the code is looked at, so any incoming message, not just a report, counts as a
    // sign of life for update().
    lastReport_ = nowMs();
    if (code != getSystemCode) {
        return Io::netFun(code, data, message);
    }
    if (!data || message.len < 56) {
        return 1;
    }
    std::memcpy(report_.data(), data, 56);
    const auto ping = static_cast<std::uint32_t>(getPing());
    // Bytes 40 to 43 are replaced with the ping measured on this side. This must come before the
    // record is stored and the maxima are taken, so that the graph, the peak and the text all show
    // the same figure.
    std::memcpy(report_.data() + 40, &ping, 4);
    const auto length = static_cast<std::int64_t>(history_.size());
    if (length > 0) {
        const std::int64_t seconds = (nowMs() - historyStart_) / 1000;
        // Fills the newest end of the history, covering the slots that scrolling has just vacated.
        // With 150 slots, scrolled_ at 20 and 21 seconds passed, it starts at 21 - 5 + 150 - 20 =
        // 146 and writes slots 146 to 149.
        const std::int64_t from = std::clamp<std::int64_t>(seconds - 5 + length - scrolled_, 0, length);
        for (std::int64_t slot = from; slot < length; ++slot) {
            history_[static_cast<std::size_t>(slot)] = report_;
        }
    }
    // Reports from the first 100 updates do not count towards the peaks; until then the maxima
    // stay zero, which paintTo() has to allow for.
    if (getUpdateCount() > 100) {
        for (int word = 0; word < kWords; ++word) {
            maxima_[static_cast<std::size_t>(word)] =
                std::max(maxima_[static_cast<std::size_t>(word)], wordAt(report_.data(), 8 + 4 * word));
        }
    }
    showFigures();
    return 1;
}

void ServerMonitor::showFigures() {
    auto word = [&](int byteOffset) { return wordAt(report_.data(), byteOffset); };
    // Takes the same byte offset as word() and turns it into an index of maxima_: 32 becomes (32 -
    // 8) / 4 = 6. Offsets below 8 have no maximum.
    auto most = [&](int byteOffset) { return maxima_[static_cast<std::size_t>((byteOffset - 8) / 4)]; };
    auto show = [&](const char* name, const std::string& text) {
        // The page's child names are the keys here. A page may leave out any of them; that figure
        // is then skipped.
        if (Item* child = find(name, true)) {
            child->setSrc(text.c_str());
        }
    };
    char text[128];
    std::snprintf(text, sizeof text, "对象:%u/%u", word(8), most(8));
    show("对象数", text);
    std::snprintf(text, sizeof text, "活动:%u/%u", word(12), most(12));
    show("活动对象数", text);
    std::snprintf(text, sizeof text, "连接:%d/%u", static_cast<int>(word(32)), most(32));
    show("连接数", text);
    std::snprintf(text, sizeof text, "接收:%.3lfK/%.3lfK", word(20) / 1024.0, most(20) / 1024.0);
    show("接收", text);
    std::snprintf(text, sizeof text, "发送:%.3lfK/%.3lfK", word(28) / 1024.0, most(28) / 1024.0);
    show("发送", text);
    std::snprintf(text, sizeof text, "网速:%u/%u", word(40), most(40));
    show("网速", text);
    std::snprintf(text, sizeof text, "接收总量:%.4lfM", word(16) / (1024.0 * 1024.0));
    show("接收2", text);
    std::snprintf(text, sizeof text, "发送总量:%.4lfM", word(24) / (1024.0 * 1024.0));
    show("发送2", text);
    std::snprintf(text, sizeof text, "FPS:%u", word(48));
    show("FPS", text);
}

void ServerMonitor::paintTo(Graphics* graphics) {
    if (!graphics) {
        return;
    }
    const int left = getLeft();
    const int top = getTop();
    const int width = getWidth();
    const int height = getHeight();
    graphics->setColor(0x4400);
    // Slides the vertical grid lines left one pixel per second, repeating every 16 seconds. The
    // first line stands at x = 16 for shift 0 and at x = 1 for shift 15.
    const int shift = static_cast<int>((nowMs() / 1000) % 16);
    for (int x = 16 - shift; x < width; x += 16) {
        graphics->drawLine(left + x, top, left + x, top + height - 1);
    }
    for (int y = 0; y < height; y += 16) {
        graphics->drawLine(left, top + y, left + width - 1, top + y);
    }
    const std::size_t slots = history_.size();
    if (slots > 1 && height > 1) {
        for (int word : {0, 1, 3, 5, 6, 8, 10}) {
            // At least 1, because the maxima are zero until peaks are collected and the value is
            // used as a divisor below.
            const std::uint32_t most = std::max<std::uint32_t>(maxima_[static_cast<std::size_t>(word)], 1);
            graphics->setColor(colours_[static_cast<std::size_t>(word)]);
            int lastX = 0;
            int lastY = 0;
            for (std::size_t slot = 0; slot < slots; ++slot) {
                const int x = left + static_cast<int>(slot * static_cast<std::size_t>(width) / slots);
                // Scales against the word's own peak, in 64 bits so that a large count times the
                // height does not overflow. With value 50, peak 200 and height 102 this gives 50 *
                // 100 / 200 = 25, drawn at top + 75. Values above the peak are capped at the upper
                // edge.
                const auto scaled = static_cast<std::int64_t>(historyWord(slot, word)) * (height - 2) / most;
                const int y = top + height - 2 - static_cast<int>(std::min<std::int64_t>(scaled, height - 2));
                // The first slot only sets the starting point; each later one is joined to the
                // slot before it.
                if (slot > 0) {
                    graphics->drawLine(lastX, lastY, x, y);
                }
                lastX = x;
                lastY = y;
            }
        }
    }
    // Painted last, so whatever the base class draws lies over the graph.
    Item2D::paintTo(graphics);
}

// --- SYS_addIoSee ---

namespace {

// A monitor entry: the entry shows the monitor window of its name when clicked; the window holds the
// monitor connection to the server's address and the page that shows its figures.
constexpr char kAddIoSeeTemplate[] =
    "new choiceio{name=$[NAME];"
    "setVar(_NAME,\"$[NAME]\");setVar(_URL,\"$[URL]\");"
    "src(\"$[NAME]:\\n$[URL]\");"
    "void onclick(){find(\"$[NAME]_2\").show()}}"
    "new window{"
    "new MANAGE{name=$[NAME]_2;visible=false;"
    "void onclose(){hide()}"
    "open(\"socket:://$[URL]\");"
    "new iopage{name=$[NAME]_1;}}}";

// Accepts only letters, digits, '.', ':', '_' and '-'. The text is pasted into a script, where a
// quote, brace or semicolon would end the string or block around it. An empty text is refused, and
// so is an address with a '/' in it.
bool plainText(const std::string& text) {
    if (text.empty()) {
        return false;
    }
    for (unsigned char c : text) {
        const bool allowed = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
                             c == ':' || c == '_' || c == '-';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

// The search resumes behind the inserted text, so a replacement that contains the pattern is not
// replaced again. The pattern must not be empty: it would match at every position and the loop
// would not end.
void replaceEvery(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

// Turns a name and an address into a monitor. The entry and the window in the template are tied
// together by names made from $[NAME], with "_2" for the connection and "_1" for the page, and
// SeeIo relies on the "_2".
QEL_ELEMENT_DEFINE(AddIoSee, Item, "SYS_addIoSee", "SYS_addIoSee")

int AddIoSee::count() { return addIoSeeCount; }

// Only stores the address. OnCreated() puts it into the script, so it has to be set before then.
void AddIoSee::setSrc(const char* src) { url_ = src ? src : ""; }

bool AddIoSee::scriptFor(const std::string& name, const std::string& url, std::string& out) {
    // Both values are checked before anything is substituted, and out is left unchanged on
    // refusal.
    if (!plainText(name) || !plainText(url)) {
        return false;
    }
    out = kAddIoSeeTemplate;
    replaceEvery(out, "$[NAME]", name);
    replaceEvery(out, "$[URL]", url);
    return true;
}

void AddIoSee::OnCreated() {
    Item::OnCreated();
    // Counted before the name and address are checked, so refused entries are included.
    ++addIoSeeCount;
    const std::string name = getName() ? getName() : "";
    std::string script;
    if (!scriptFor(name, url_, script)) {
        System::Print("SYS_addIoSee: not a plain name and address [%s] [%s]\n", name.c_str(), url_.c_str());
        return;
    }
    zml(script.c_str());
}

// --- SYS_seeIo ---

QEL_ELEMENT_DEFINE(SeeIo, Text, "SYS_seeIo", "SYS_seeIo")

Io* SeeIo::monitor() {
    const char* name = getVarString("_NAME");
    Window* window = getWindow();
    if (!name || !window) {
        return nullptr;
    }
    // For a _NAME of "srv1" this looks for "srv1_2", the connection element that the AddIoSee
    // template creates. The result is null when nothing has that name or the element found is not
    // an Io.
    return dynamic_cast<Io*>(windowAsItem(window)->find((std::string(name) + "_2").c_str(), true));
}

void SeeIo::paint(Graphics* graphics) {
    Text::paint(graphics);
    Io* watched = monitor();
    if (!graphics || !watched || !watched->isConnected()) {
        return;
    }
    const int width = getWidth();
    const int ping = watched->getPing();
    // A ping of 3000 ms fills the bar: at width 200, 750 ms gives 50 pixels. Longer pings are cut
    // to the full width and turn the bar red.
    const int length = std::min(width, static_cast<int>(static_cast<std::int64_t>(ping) * width / 3000));
    const int colour = toRgb(ping <= 3000 ? "#00AA00" : "#FF0000");
    graphics->fillRect(getLeft(), getTop() + 24, length, 2, colour, 255);
    graphics->setColor(colour);
    graphics->drawRect(getLeft(), getTop() + 24, width, 2);
}

void SeeIo::update() {
    Text::update();
    if (isDestroyed() || getUpdateCount() % 100 != 0) {
        return;
    }
    const char* name = getVarString("_NAME");
    const char* url = getVarString("_URL");
    // Stricter than paint(), which accepts any Io: the connection count comes from the last
    // report, and only a ServerMonitor has one. Without a monitor the text is still refreshed,
    // with a count of 0.
    auto* watched = dynamic_cast<ServerMonitor*>(monitor());
    if (!watched) {
        System::Print("find %s", name ? name : "");
    }
    char text[256];
    std::snprintf(text, sizeof text, "%s:%u\n%s", name ? name : "",
                  watched ? wordAt(watched->lastReport().data(), 32) : 0u, url ? url : "");
    setSrc(text);
}

// --- MYIO2 ---

QEL_ELEMENT_DEFINE(MyIo2, Io2, "MYIO2", "MYIO2")

void MyIo2::update() {
    Io2::update();
    if (isDestroyed()) {
        return;
    }
    const std::uint32_t passes = getUpdateCount();
    // Sends a test call every 20th pass and logs its running number, so pass 40 prints 2. The
    // reply side in netFun() logs the raw pass count instead.
    if (passes % 20 == 0) {
        ItemIo::too("-TESTUDP", "aaa", -1, nullptr);
        System::Print("[TESTUDP] %d", static_cast<int>(passes / 20));
    }
}

std::intptr_t MyIo2::netFun(int code, const char* data, IOMSG& message) {
    static const int testUdpCode = codeOf("TESTUDP");
    if (code == testUdpCode) {
        System::Print("[++TESTUDP] %d", static_cast<int>(getUpdateCount()));
        return 1;
    }
    return Io2::netFun(code, data, message);
}

// --- CTESTUDP ---

namespace {

// One socket for all CTESTUDP elements. made records that opening was tried, configured that it
// succeeded.
struct SharedUdpTest {
    bool made = false;
    bool configured = false;
    UdpSocket socket;
};

SharedUdpTest& sharedUdpTest() {
    static SharedUdpTest shared;
    return shared;
}

}  // namespace

QEL_ELEMENT_DEFINE(UdpTester, Item, "CTESTUDP", "CTESTUDP")

void UdpTester::closeShared() {
    // Clearing both flags lets the next update() of any CTESTUDP element read the setting and open
    // the socket again.
    SharedUdpTest& shared = sharedUdpTest();
    shared.socket.close();
    shared.made = false;
    shared.configured = false;
}

void UdpTester::update() {
    Item::update();
    if (isDestroyed()) {
        return;
    }
    SharedUdpTest& shared = sharedUdpTest();
    if (!shared.made) {
        // Set before the attempt, so a missing setting or a failed open is reported or tried once
        // and not on every pass.
        shared.made = true;
        // The test server is a setting: "host:port".
        const char* setting = std::getenv("QEL_UDPTEST");
        std::string host;
        int port = 0;
        if (!setting || !IoConnect::getIpAndPort(setting, host, port)) {
            System::Print("CTESTUDP: no test server (QEL_UDPTEST=host:port)\n");
        } else {
            shared.configured = shared.socket.openTo(host.c_str(), port) != 0;
        }
    }
    if (!shared.configured) {
        return;
    }
    const std::uint32_t passes = getUpdateCount();
    if (passes % 20 == 0) {
        const std::string text = std::to_string(passes / 20) + "\n";
        // The length includes the terminating NUL: pass 40 sends "2\n" as three bytes.
        const int r = shared.socket.sendTo(text.c_str(), static_cast<int>(text.size()) + 1, &shared.socket.address());
        System::Print("send r=%d %s", r, Io::getIPaddress(shared.socket.address()).c_str());
    }
    // Has room beyond the 6144 bytes that recvFrom() may fill, so the NUL written at buffer[r]
    // fits even after a full read.
    char buffer[6144 + 2];
    // Handles at most 1000 datagrams per pass, so a steady stream cannot hold up the update loop.
    // The socket is shared, so the element that updates first takes what is waiting.
    for (int i = 0; i < 1000 && shared.socket.readable(); ++i) {
        IPADDRESS from;
        const int r = shared.socket.recvFrom(buffer, 6144, &from, 0);
        if (r > 0) {
            buffer[r] = '\0';
            System::Print("accept:%s\n", buffer);
        }
    }
}

// --- TESTUPDATE ---

QEL_ELEMENT_DEFINE(UpdateTester, Item, "TESTUPDATE", "TESTUPDATE")

void UpdateTester::OnCreated() {
    Item::OnCreated();
    // Creates a large number of plain children in one go, which puts load on the update pass.
    for (int i = 0; i < 2000; ++i) {
        NEW("item", nullptr, true);
    }
}

// Each name must match the one in the class's QEL_ELEMENT_DEFINE. The IoTest made here goes
// through the counting constructor, so the count is already 1 before any script creates one, and a
// limit of 1 spawns nothing.
void registerNetTestClasses() {
    System::addClass("p2p", new P2pShared());
    System::addClass("p2p_client", new P2pClient());
    System::addClass("ShareMan", new ShareMan());
    System::addClass("ShareMan_client", new ShareManClient());
    System::addClass("IoTest", new IoTest());
    System::addClass("SYS_servermanage", new ServerMonitor());
    System::addClass("SYS_addIoSee", new AddIoSee());
    System::addClass("SYS_seeIo", new SeeIo());
    System::addClass("MYIO2", new MyIo2());
    System::addClass("CTESTUDP", new UdpTester());
    System::addClass("TESTUPDATE", new UpdateTester());
}
