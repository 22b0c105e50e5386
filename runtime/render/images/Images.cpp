/*
 * Turns a source name into a picture and draws one frame of it at the element's size. __startload
 * sends the name to the web-file cache or straight to OnDownload, which installs the picture;
 * update then picks the frame from the clock and paint draws it. Loads finished on another thread
 * leave the picture in the shared cache and raise decoded_, and the next update runs __startload
 * again to install it. Only that hand-over crosses threads, through the atomics and the mutex
 * around fetched_.
 */
#include "render/images/Images.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <unordered_map>

#include "core/files/File.h"
#include "core/system/String.h"
#include "core/system/System.h"
#include "render/graphics/Graphics.h"

void queueForLoader(Images* element);

Images::Images() = default;

Images::Images(const Images& other) : Item(other) { *this = other; }

// decoded_ and fetched_ are not copied: they belong to a load under way for the other element, and
// the mutex cannot be copied.
Images& Images::operator=(const Images& other) {
    if (this == &other) return *this;
    Item::operator=(other);
    source_ = other.source_;
    frameIndex_ = other.frameIndex_;
    frameDelay_ = other.frameDelay_;
    loopLimit_ = other.loopLimit_;
    loopsDone_ = other.loopsDone_;
    startTime_ = other.startTime_;
    expectedSize_ = other.expectedSize_;
    reserved_ = other.reserved_;
    borderChannel_ = other.borderChannel_;
    flags_.store(other.flags_.load());
    return *this;
}

Images::~Images() = default;

int Images::ISTHISCLASS(int code) {
    static const int own = System::hascord("Images");
    return code == own ? 1 : Item::ISTHISCLASS(code);
}

const char* Images::GetRecordName() { return "images"; }
Item* Images::clone() { return new Images(); }
const char* Images::getClassName() { return "Images"; }
void Images::OnAniLoopsEnd() {}

// The atomic read-modify-write keeps the other bits: a web file's thread may set kNoPicture while
// the element's thread changes another flag.
void Images::setFlag(std::uint8_t bit, bool on) {
    if (on) {
        flags_.fetch_or(bit);
    } else {
        flags_.fetch_and(static_cast<std::uint8_t>(~bit));
    }
}

// Cut to 32 bits, the clock wraps after about 49.7 days; update subtracts unsigned values, so a
// difference across one wrap still comes out right.
std::uint32_t Images::now() { return static_cast<std::uint32_t>(currentTimeMillis()); }

char* Images::getSrc() { return source_.data(); }

// A null or empty name leaves the present source and picture as they are. Otherwise loading begins
// inside this call, unlike setSrcByThread.
void Images::setSrc(const char* name) {
    if (!name || !*name) return;
    const std::string* creator = getCreateFile();
    source_ = getFullFileNameFrom(creator ? creator->c_str() : nullptr, name);
    __startload();
}

void Images::setSrcByThread(const char* name) {
    // The name is kept as given; the loader thread fetches it when the element is first painted.
    source_ = name ? name : "";
    setFlag(kLoadByThread, true);
    // An earlier failure would keep paint from queueing the new name.
    setFlag(kNoPicture, false);
}

void Images::__startload() {
    setFlag(kQueued, false);
    // Names of the web go through the web-file cache, which answers through OnDownload once the file is
    // here; local files complete at once.
    if (source_.rfind("http://", 0) == 0) {
        download(source_.c_str(), "images", 0, expectedSize_, 0);
        return;
    }
    // A null file and 100 percent lead OnDownload into its last part, so the picture is installed
    // before this call returns.
    OnDownload(nullptr, source_.c_str(), source_.c_str(), 0, 100, "images");
}

void Images::OnDownload(WebFile* file, const char* url, const char* localFile, int state, int percent,
                        const char* tag) {
    const bool ours = tag && std::strcmp(tag, "images") == 0;
    // A transfer that failed leaves the element as a missing local file does.
    if (ours && percent < 0) setFlag(kNoPicture, true);
    // Unfinished transfers and other tags are left to the base class; a failed one of ours gets
    // there too, since its percent is negative.
    if (percent < 100 || !ours) {
        Item::OnDownload(file, url, localFile, state, percent, tag);
        return;
    }
    if (file) {
        // A web file reports from its own thread: the picture is decoded into the shared cache here and
        // installed from the local copy on the element's own thread at its next update. The cache's copy
        // is named "….tmp", so the address follows it after a ';' (text the readers skip) to give the
        // picture's kind by its extension.
        std::string name = localFile ? localFile : "";
        name += ';';
        name += url ? url : "";
        if (!localFile || !Graphics::createImage(name.c_str())) {
            setFlag(kNoPicture, true);
            return;
        }
        {
            std::lock_guard guard(fetchedMutex_);
            fetched_ = std::move(name);
        }
        // Raised only after fetched_ is filled: an update that saw the flag earlier would find no
        // name and start the download again.
        decoded_.store(true);
        return;
    }
    source_ = localFile ? localFile : "";
    Graphics* picture = Graphics::createImage(source_.c_str());
    if (!picture) {
        setFlag(kNoPicture, true);
        return;
    }
    // A speed already set by setAnispeed wins; the GIF's delay fills in only while none is set.
    if (frameDelay_ < 0 && (flags_.load() & kPlayByGifDefine)) frameDelay_ = picture->getGifAniDelay(nullptr);
    if (borderChannel_ > 0) picture->blueBorder(static_cast<char>(borderChannel_));
    picture->addRef();
    setGraphics(picture);
    repaint();
    scriptprc("OnLoaded");
    // Tested after "OnLoaded" has run, so a size given by that handler is kept unless kResetSize
    // is on.
    if ((flags_.load() & kResetSize) || getWidth() < 1 || getHeight() < 1) {
        Item2D::setSize(picture->getWidth(), picture->getHeight());
    }
}

void Images::OnCreated() {
    Item::OnCreated();
    if (source_.size() > 1) setFlag(kNoPicture, false);
}

// Four frames a second give 1000 / 4 = 250 ms. Zero or less gives -1, and above 1000 the division
// truncates to 0; update animates neither.
void Images::setAnispeed(float framesPerSecond) {
    startTime_ = now();
    frameDelay_ = framesPerSecond > 0 ? static_cast<int>(1000.0f / framesPerSecond) : -1;
}

void Images::startAni() {
    startTime_ = now();
    loopsDone_ = 0;
}

void Images::setAniloops(int loops) {
    loopsDone_ = 0;
    loopLimit_ = loops;
    repaint();
}

void Images::setAniIndex(int index) {
    if (index == frameIndex_) return;
    Graphics* picture = getGraph();
    if (picture) {
        int w = 0, h = 0, nextW = 0, nextH = 0;
        picture->getSize(frameIndex_, w, h);
        picture->getSize(index, nextW, nextH);
        // The element follows the new frame's size only if it had exactly the old frame's; a size
        // chosen otherwise stays.
        if (getWidth() == w && getHeight() == h) Item2D::setSize(nextW, nextH);
    }
    frameIndex_ = index;
    repaint();
}

void Images::blueborder(char channel) {
    if (ItemSystem::ISSERVER()) return;
    // Remembered so that OnDownload can apply it to a picture loaded later.
    borderChannel_ = static_cast<std::int8_t>(channel);
    if (getGraph()) getGraph()->blueBorder(channel);
    repaint();
}

void Images::update() {
    Item::update();
    // Reading and clearing in one step means a load that finishes just afterwards raises the flag
    // anew and is installed by the next update.
    if (decoded_.exchange(false)) {
        std::string fetched;
        {
            std::lock_guard guard(fetchedMutex_);
            fetched.swap(fetched_);
        }
        // The local copy's name replaces the web address, so __startload does not download again.
        // After the loader thread it is empty and source_ stays.
        if (!fetched.empty()) source_ = fetched;
        __startload();
    }
    Graphics* picture = getGraph();
    if (frameDelay_ < 1 || !picture) return;
    const std::uint32_t elapsed = now() - startTime_;
    const int frames = std::max(picture->getFramesCount(), 1);
    // With 250 ms and five frames, 1250 ms gives 1250 / 250 = 5, and 5 % 5 = 0: back to the first
    // frame. The minimum of one frame above prevents a modulo by zero.
    const int frame = static_cast<int>((elapsed / static_cast<std::uint32_t>(frameDelay_)) % static_cast<std::uint32_t>(frames));
    if (loopLimit_ > 0) {
        if (loopsDone_ >= loopLimit_) return;
        // A lower frame than the one shown means the animation wrapped. Updates further apart than
        // a whole pass count one loop at most. On the last loop the return skips setAniIndex, so
        // the frame shown stays.
        if (frame < frameIndex_) {
            ++loopsDone_;
            if (loopsDone_ >= loopLimit_) {
                OnAniLoopsEnd();
                scriptprc("OnAniLoopsEnd");
                return;
            }
        }
    }
    setAniIndex(frame);
}

void Images::paint(Graphics* target) {
    if (!target || !isVisible()) return;
    Graphics* picture = getGraph();
    if (!picture) {
        const std::uint8_t flags = flags_.load();
        // Elements that start beyond the target's right or bottom edge are not queued yet; a later
        // paint asks again.
        if (source_.size() > 1 && (flags & kLoadByThread) && !(flags & (kQueued | kNoPicture)) &&
            getLeft() + target->getTranslateX() < target->getWidth() && getTop() + target->getTranslateY() < target->getHeight()) {
            // Keeps later paints from queueing the element twice; __startload clears it when the
            // picture is installed.
            setFlag(kQueued, true);
            queueForLoader(this);
        }
        return;
    }
    int w = 0, h = 0;
    picture->getSize(frameIndex_, w, h);
    BITADJUST adjust;
    BITADJUST* adjustment = nullptr;
    // Sizes below one are excluded because they would divide by zero or scale to nothing. A 30 x
    // 20 element showing a 2 x 1 frame scales by 15 and 20.
    if (getWidth() >= 1 && getHeight() >= 1 && w >= 1 && h >= 1 && (getWidth() != w || getHeight() != h)) {
        adjust.bits = *getBltType() & 0x03FFFFFFu;
        adjust.scaleX = static_cast<float>(getWidth()) / static_cast<float>(w);
        adjust.scaleY = static_cast<float>(getHeight()) / static_cast<float>(h);
        adjustment = &adjust;
    }
    target->drawGraphics(picture, getLeft(), getTop(), frameIndex_, 0, 0, -1, -1, getAlpha(), 0, adjustment);
}

std::intptr_t Images::fun(int code, const char* args, Item* caller) {
    using Method = std::function<void(Images&, const char*)>;
    // Built once, at the first call, and keyed by the hashed name. Codes not found go to
    // Item::fun; those found return 1 whatever the method did.
    static const std::unordered_map<int, Method> methods = [] {
        std::unordered_map<int, Method> map;
        auto add = [&map](std::initializer_list<const char*> names, Method method) {
            for (const char* name : names) map.emplace(System::hascord(name), method);
        };
        auto number = [](const char* a) { return a ? std::atoi(a) : 0; };
        add({"setanispeed", "anispeed"}, [](Images& s, const char* a) { s.setAnispeed(a ? std::strtof(a, nullptr) : 0.0f); });
        add({"setaniindex", "aniindex"}, [number](Images& s, const char* a) { s.setAniIndex(number(a)); });
        add({"startani"}, [](Images& s, const char*) { s.startAni(); });
        add({"blueborder"}, [](Images& s, const char*) { s.blueborder('b'); });
        add({"rblueborder"}, [](Images& s, const char*) { s.blueborder('r'); });
        add({"gblueborder"}, [](Images& s, const char*) { s.blueborder('g'); });
        add({"setSrcByThread"}, [](Images& s, const char* a) { s.setSrcByThread(a); });
        // Read only when __startload begins a web download, so it has to be set before the source.
        add({"filesz"}, [number](Images& s, const char* a) { s.expectedSize_ = number(a); });
        add({"aniloops"}, [number](Images& s, const char* a) { s.setAniloops(number(a)); });
        add({"alt"}, [](Images&, const char*) {});
        add({"resetsize"}, [](Images& s, const char* a) { s.resetSize(StringMethod::toBoolean(a)); });
        return map;
    }();
    const auto found = methods.find(code);
    if (found == methods.end()) return Item::fun(code, args, caller);
    found->second(*this, args);
    return 1;
}
