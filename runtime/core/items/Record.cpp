#include "core/items/Record.h"

#include <cstring>
#include <new>

#include "core/items/Event.h"
#include "core/system/System.h"
#include "platform/paths.h"

// --- RecordFile ---

RecordFile::~RecordFile() { close(); }

bool RecordFile::openWrite(const char* path) {
    close();
    if (!path) return false;
    path_ = path;
    file_ = platform::openFile(path_, "wb");
    if (!file_) return false;
    unsigned char header[kHeaderSize] = {};
    std::memcpy(header, kMagic, sizeof kMagic);
    header[18] = 22;  // the second word; the first stays 0
    return write(header, sizeof header);
}

bool RecordFile::openRead(const char* path) {
    close();
    if (!path) return false;
    path_ = path;
    return reopenRead();
}

bool RecordFile::reopenRead() {
    close();
    file_ = platform::openFile(path_, "rb");
    unsigned char header[kHeaderSize];
    if (!file_ || !read(header, sizeof header) || std::memcmp(header, kMagic, sizeof kMagic) != 0) {
        close();
        return false;
    }
    return true;
}

bool RecordFile::write(const void* bytes, std::size_t count) {
    return file_ && std::fwrite(bytes, 1, count, file_) == count;
}

bool RecordFile::read(void* buffer, std::size_t count) {
    if (!file_) return false;
    if (!buffer) {
        std::rewind(file_);
        return true;
    }
    return std::fread(buffer, 1, count, file_) == count;
}

void RecordFile::close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

// --- Recorder ---

Recorder::~Recorder() {
    stop();
    takeFile(nullptr);
}

void Recorder::startRecording(RecordFile* file, std::int64_t now) {
    stop();
    takeFile(file);
    start_ = now;
    state_ = RECORDING;
    writeTime(0);  // a recording opens with the time mark 0
}

void Recorder::startPlaying(RecordFile* file, std::int64_t now) {
    stop();
    takeFile(file);
    start_ = now;
    lastMark_ = 0;
    state_ = PLAYING;
}

void Recorder::takeFile(RecordFile* file) {
    if (file_) file_->release();
    file_ = file;
}

bool Recorder::replay(std::int64_t now) {
    stop();
    if (!file_ || !file_->reopenRead()) return false;
    start_ = now;
    lastMark_ = 0;
    state_ = PLAYING;
    return true;
}

bool Recorder::put(const void* bytes, std::size_t count) { return file_ && file_->write(bytes, count); }

bool Recorder::putU16(std::uint16_t value) {
    const unsigned char bytes[2] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8)};
    return put(bytes, 2);
}

void Recorder::writeTime(std::int64_t elapsed) {
    current_ = elapsed;
    unsigned char item[9];
    item[0] = TAG_TIME;
    for (int i = 0; i < 8; ++i) item[1 + i] = static_cast<unsigned char>(static_cast<std::uint64_t>(elapsed) >> (8 * i));
    put(item, sizeof item);
}

int Recorder::takeNumber() {
    if (!freeNumbers_.empty()) {
        const int number = freeNumbers_.back();
        freeNumbers_.pop_back();
        return number;
    }
    return nextNumber_ <= 0xFFFF ? nextNumber_++ : 0;
}

void Recorder::giveNumber(int number) { freeNumbers_.push_back(number); }

void Recorder::attach(int number, RecordChannel* channel) {
    detach(number);
    channels_[number] = channel;
}

void Recorder::detach(int number) {
    const auto found = channels_.find(number);
    if (found == channels_.end()) return;
    found->second->stop();
    found->second->release();
    channels_.erase(found);
}

RecordChannel* Recorder::channel(int number) const {
    const auto found = channels_.find(number);
    return found == channels_.end() ? nullptr : found->second;
}

int Recorder::addChannel(RecordChannel* channel) {
    if (state_ != RECORDING || !channel) return 0;
    const int number = takeNumber();
    if (number == 0) return 0;
    channel->addRef();
    attach(number, channel);
    const std::string& name = channel->name();
    const std::uint16_t length = static_cast<std::uint16_t>(std::min<std::size_t>(name.size(), 0xFFFF));
    const std::uint8_t tag = TAG_ADD;
    put(&tag, 1);
    putU16(channel->value());
    putU16(static_cast<std::uint16_t>(number));
    putU16(length);
    put(name.data(), length);
    return number;
}

void Recorder::removeChannel(int number) {
    if (!channel(number)) return;
    detach(number);
    giveNumber(number);
    if (state_ != RECORDING) return;
    const std::uint8_t tag = TAG_REMOVE;
    put(&tag, 1);
    putU16(static_cast<std::uint16_t>(number));
}

void Recorder::writeData(int number, const char* data, int length) {
    if (state_ != RECORDING || length < 0 || length > 0xFFFF || (length > 0 && !data)) return;
    const std::uint8_t tag = TAG_DATA;
    put(&tag, 1);
    putU16(static_cast<std::uint16_t>(number));
    putU16(static_cast<std::uint16_t>(length));
    put(data, static_cast<std::size_t>(length));
}

void Recorder::step(std::int64_t now) {
    if (state_ == IDLE) return;
    const std::int64_t elapsed = now - start_;
    if (state_ == RECORDING) {
        writeTime(elapsed);
    } else {
        playUpTo(elapsed);
    }
}

bool Recorder::readU16(std::uint16_t& value) {
    unsigned char bytes[2];
    if (!file_->read(bytes, 2)) return false;
    value = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
    return true;
}

bool Recorder::readBytes(int length) {
    // The buffer grows in steps of 256 bytes.
    const std::size_t wanted = (static_cast<std::size_t>(length) + 255) / 256 * 256;
    if (buffer_.size() < wanted) buffer_.resize(wanted);
    return length == 0 || file_->read(buffer_.data(), static_cast<std::size_t>(length));
}

void Recorder::playUpTo(std::int64_t elapsed) {
    // Every item is read whole before it takes effect: a file cut short or damaged ends the replay at
    // the last whole item.
    while (state_ == PLAYING && lastMark_ <= elapsed) {
        std::uint8_t tag = 0;
        bool whole = file_->read(&tag, 1);
        std::uint16_t a = 0, b = 0, c = 0;
        if (whole && tag == TAG_DATA) {
            whole = readU16(a) && readU16(b) && readBytes(b);
            if (whole) {
                if (RecordChannel* target = channel(a)) target->OnData(buffer_.data(), b, elapsed);
            }
        } else if (whole && tag == TAG_ADD) {
            whole = readU16(a) && readU16(b) && readU16(c) && readBytes(c);
            if (whole) {
                const std::string name(buffer_.data(), c);
                RecordChannel* made = maker_ ? maker_(a, name) : new RecordChannel(a, name);
                if (made) attach(b, made);
            }
        } else if (whole && tag == TAG_REMOVE) {
            whole = readU16(a);
            if (whole) detach(a);
        } else if (whole && tag == TAG_TIME) {
            unsigned char mark[8];
            whole = file_->read(mark, 8);
            if (whole) {
                std::uint64_t value = 0;
                for (int i = 7; i >= 0; --i) value = (value << 8) | mark[i];
                lastMark_ = static_cast<std::int64_t>(value);
            }
        } else if (whole && tag == TAG_SEEK) {
            // A position move (an int64 and a 32-bit value): no writer of ours makes one; passed over.
            unsigned char skipped[12];
            whole = file_->read(skipped, sizeof skipped);
        } else {
            whole = false;  // the end, or a tag no recorder writes
        }
        if (!whole) stop();
    }
}

void Recorder::stop() {
    if (state_ == IDLE) return;
    if (state_ == RECORDING) {
        writeTime(current_ + 1000);
        const std::uint8_t tag = TAG_END;
        put(&tag, 1);
    }
    while (!channels_.empty()) detach(channels_.begin()->first);
    freeNumbers_.clear();
    nextNumber_ = 1;
    buffer_.clear();
    buffer_.shrink_to_fit();
    // The stream stays, closed, so that the same file can be played again from its start.
    if (file_) file_->close();
    state_ = IDLE;
}

// --- qel2_Record ---

qel2_Record::qel2_Record() : recorder_(new (std::nothrow) Recorder()) {}

qel2_Record::~qel2_Record() { delete recorder_; }

void qel2_Record::update() { Item::update(); }
void qel2_Record::setSrc(const char*) {}
char* qel2_Record::getSrc() {
    static char empty[1] = "";
    return empty;
}
std::intptr_t qel2_Record::fun(int code, const char* args, Item* caller) { return Item::fun(code, args, caller); }

void qel2_Record::RecordToFile(const char* path) {
    if (!recorder_) return;
    const std::int64_t now = currentTimeMillis();
    auto* file = new RecordFile();
    if (!file->openWrite(path)) {
        file->release();
        return;
    }
    recorder_->startRecording(file, now);
    // Elements of the window that want to be recorded join as channels when they see this event.
    if (Item* window = getThisClassInTop(System::hascord("Window"))) {
        Event event(Event::EVENT_RECORD, reinterpret_cast<std::intptr_t>(recorder_));
        window->outEventToChild(&event, false, false);
    }
}

void qel2_Record::PlayFromFile(const char* path) {
    if (!recorder_) return;
    auto* file = new RecordFile();
    if (!file->openRead(path)) {
        file->release();
        return;
    }
    recorder_->startPlaying(file, currentTimeMillis());
}

void qel2_Record::Stop() {
    if (recorder_) recorder_->stop();
}
