/*
 * Loads a media file into memory, decodes it whole to PCM and plays the result from one mixer
 * buffer. MemoryMediaGraph::Open drives the path: it fills a MemStream, takes a subtype from the
 * file name, lets decodeMedia pick the WAVE, MPEG or MIDI decoder, and copies the PCM into a new
 * sound buffer. Run, Pause, Stop and the position and volume calls then work on that buffer, and
 * fail or give zero until an Open has succeeded. The decoders share the stream's single read
 * pointer, so each rewinds it before reading.
 */
#include "elements/sound/MemoryMedia.h"

#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/files/File.h"
#include "core/system/System.h"
#include "elements/sound/MidiFile.h"
#include "elements/sound/WaveSource.h"

namespace mediatype {
namespace {
constexpr MediaGuid base(std::uint32_t data1) {
    return MediaGuid{data1, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
}
}  // namespace
const MediaGuid Stream = base(0xE436EB83);
const MediaGuid Null{};
const MediaGuid Mpeg1System = base(0xE436EB84);
const MediaGuid Mpeg1Audio = base(0xE436EB87);
const MediaGuid Mpeg1Video = base(0xE436EB86);
const MediaGuid Mpeg1VideoCD = base(0xE436EB85);
const MediaGuid Avi = base(0xE436EB88);
const MediaGuid QtMovie = base(0xE436EB89);
const MediaGuid Wave = base(0xE436EB8B);
const MediaGuid Aiff = base(0xE436EB8D);
const MediaGuid Au = base(0xE436EB8C);
const MediaGuid Midi{0x7364696D, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const MediaGuid Mpeg1SystemStream = base(0xE436EB82);
}  // namespace mediatype

// An unknown extension still returns S_OK, with the Null subtype, which makes decodeMedia look at
// the data instead. On E_INVALIDARG subtype is left untouched, so the caller must set it.
HRESULT mediaSubtypeOf(const char* name, MediaGuid* subtype) {
    const char* dot = name != nullptr ? std::strrchr(name, '.') : nullptr;
    if (dot == nullptr) return E_INVALIDARG;
    std::string extension(dot + 1);
    for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    struct Entry {
        const char* extension;
        const MediaGuid* subtype;
    };
    static const Entry table[] = {
        {"mpg", &mediatype::Mpeg1System},  {"mpeg", &mediatype::Mpeg1System},
        {"mpa", &mediatype::Mpeg1Audio},   {"mpv", &mediatype::Mpeg1Video},
        {"dat", &mediatype::Mpeg1VideoCD}, {"avi", &mediatype::Avi},
        {"mov", &mediatype::QtMovie},      {"wav", &mediatype::Wave},
        {"mp3", &mediatype::Mpeg1Audio},   {"aif", &mediatype::Aiff},
        {"aiff", &mediatype::Aiff},        {"aifc", &mediatype::Aiff},
        {"mid", &mediatype::Midi},         {"midi", &mediatype::Midi},
        {"asf", &mediatype::Mpeg1SystemStream}, {"asx", &mediatype::Mpeg1System},
        {"au", &mediatype::Au},            {"cda", &mediatype::Mpeg1Audio},
    };
    *subtype = mediatype::Null;
    for (const Entry& entry : table) {
        if (extension == entry.extension) {
            *subtype = *entry.subtype;
            break;
        }
    }
    return S_OK;
}

// --- The stream ---
HRESULT MemStream::SetPointer(std::int64_t position) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    // The range is checked on the 64-bit value before narrowing, and a refused position leaves the
    // pointer where it was. The end itself is allowed: the next Read there gives 0 bytes.
    if (position < 0 || position > length_) return E_FAIL;
    position_ = static_cast<std::uint32_t>(position);
    return S_OK;
}

HRESULT MemStream::Read(std::uint8_t* buffer, std::uint32_t wanted, bool, std::uint32_t* read) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    // SetPointer and LoadFromBytes keep position_ <= length_, so this unsigned subtraction cannot
    // wrap. With 10 bytes and position 8, a request for 4 copies 2. A short read is still S_OK, so
    // callers must look at the count.
    const std::uint32_t count = std::min(wanted, length_ - position_);
    if (count > 0) std::memcpy(buffer, data_.data() + position_, count);
    position_ += count;
    if (read != nullptr) *read = count;
    return S_OK;
}

std::int64_t MemStream::Size(std::int64_t* available) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (available != nullptr) *available = std::min<std::uint32_t>(length_, 4096);
    return length_;
}

HRESULT MemStream::LoadFromFile(const char* name) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (name == nullptr) return E_FAIL;
    auto* file = new File(300000);
    const char* content = file->load(name, "rb");
    HRESULT result = E_FAIL;
    if (content != nullptr && file->size() > 0) {
        // Locks the mutex again on the same thread, which needs it to be recursive. The bytes are
        // copied before release(), so the stream keeps no pointer into the file object.
        LoadFromBytes(reinterpret_cast<const std::uint8_t*>(content), static_cast<std::size_t>(file->size()));
        result = S_OK;
    }
    file->release();
    return result;
}

void MemStream::LoadFromBytes(const std::uint8_t* data, std::size_t length) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    // length_ and position_ are 32-bit, so longer input is cut to what they can count. position_
    // goes back to 0 because the old one could lie past the new end.
    length = std::min<std::size_t>(length, 0xFFFFFFFFu);
    data_.assign(data, data + length);
    length_ = static_cast<std::uint32_t>(length);
    position_ = 0;
}

// --- Decoders ---
namespace {

// The stream's bytes from its start, as many as it gives.
std::vector<std::uint8_t> wholeStream(MemStream& stream) {
    std::int64_t available = 0;
    const std::int64_t length = stream.Size(&available);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    std::uint32_t got = 0;
    stream.SetPointer(0);
    stream.Read(bytes.data(), static_cast<std::uint32_t>(length), false, &got);
    bytes.resize(got);
    return bytes;
}

bool decodeWave(MemStream& stream, DecodedAudio* out, std::size_t maxBytes) {
    const std::vector<std::uint8_t> bytes = wholeStream(stream);
    WaveSource source;
    if (source.OpenMemory(bytes.data(), bytes.size()) < 0) return false;
    const platform::WAVEFORMATEX& format = *source.format();
    // The block size must agree with channels and bits, as in 2 * 16 / 8 = 4. That also makes it
    // at least 1, which the remainder below and the division in Duration need. Data over maxBytes
    // is refused, not cut.
    if (format.wFormatTag != platform::WAVE_FORMAT_PCM || (format.nChannels != 1 && format.nChannels != 2) ||
        (format.wBitsPerSample != 8 && format.wBitsPerSample != 16) ||
        format.nBlockAlign != format.nChannels * format.wBitsPerSample / 8 || source.Size() < format.nBlockAlign ||
        source.Size() > maxBytes) {
        return false;
    }
    out->format = format;
    out->pcm.resize(source.Size());
    std::uint32_t read = 0;
    source.Read(out->pcm.data(), source.Size(), &read);
    // Drops a partial frame at the end: 1003 bytes read with 4-byte frames leave 1000.
    out->pcm.resize(read - read % format.nBlockAlign);
    return !out->pcm.empty();
}

// Reader callback for mpg123; handle is the MemStream given to mpg123_open_handle. A count of 0
// tells the library that the data has ended, and the cap keeps a large request within 32 bits.
mpg123_ssize_t streamRead(void* handle, void* buffer, size_t count) {
    std::uint32_t got = 0;
    static_cast<MemStream*>(handle)->Read(static_cast<std::uint8_t*>(buffer),
                                           static_cast<std::uint32_t>(std::min<size_t>(count, 0x7FFFFFFF)), false,
                                           &got);
    return static_cast<mpg123_ssize_t>(got);
}

// Seek callback that answers as lseek does: the new offset, or -1 with the pointer unmoved when
// the target lies outside the stream. For 1000 bytes, -128 from SEEK_END lands on 872.
off_t streamSeek(void* handle, off_t offset, int whence) {
    auto* stream = static_cast<MemStream*>(handle);
    std::int64_t available = 0;
    const std::int64_t length = stream->Size(&available);
    std::int64_t target = offset;
    if (whence == SEEK_CUR) target += stream->position();
    if (whence == SEEK_END) target += length;
    if (stream->SetPointer(target) < 0) return -1;
    return static_cast<off_t>(target);
}

bool decodeMpeg(MemStream& stream, DecodedAudio* out, std::size_t maxBytes) {
    static const int initialised = mpg123_init();
    if (initialised != MPG123_OK) return false;
    int error = 0;
    mpg123_handle* handle = mpg123_new(nullptr, &error);
    if (handle == nullptr) return false;
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // Clears the accepted output formats, then allows signed 16-bit at each rate the library
    // lists, so that the fixed 2 bytes a sample used below holds.
    mpg123_format_none(handle);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i) {
        mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    }
    bool ok = false;
    // The checks by content in decodeMedia leave the pointer past the start, and the library would
    // begin reading from there.
    stream.SetPointer(0);
    if (mpg123_replace_reader_handle(handle, &streamRead, &streamSeek, nullptr) == MPG123_OK &&
        mpg123_open_handle(handle, &stream) == MPG123_OK) {
        long rate = 0;
        int channels = 0;
        int encoding = 0;
        // Junk fails here; its channel count must not be trusted before this succeeds.
        if (mpg123_getformat(handle, &rate, &channels, &encoding) == MPG123_OK && rate > 0 &&
            (channels == 1 || channels == 2) && encoding == MPG123_ENC_SIGNED_16) {
            out->format = platform::WAVEFORMATEX();
            out->format.wFormatTag = platform::WAVE_FORMAT_PCM;
            out->format.nChannels = static_cast<std::uint16_t>(channels);
            out->format.nSamplesPerSec = static_cast<std::uint32_t>(rate);
            out->format.wBitsPerSample = 16;
            out->format.nBlockAlign = static_cast<std::uint16_t>(2 * channels);
            out->format.nAvgBytesPerSec = out->format.nSamplesPerSec * out->format.nBlockAlign;
            out->pcm.clear();
            std::uint8_t block[16384];
            for (;;) {
                size_t done = 0;
                const int result = mpg123_read(handle, block, sizeof block, &done);
                // The bytes are taken before result is examined, because the last of them can
                // arrive together with MPG123_DONE. A block that would pass maxBytes is dropped
                // and the audio before it is kept, so long media is cut short here.
                if (out->pcm.size() + done > maxBytes) break;
                out->pcm.insert(out->pcm.end(), block, block + done);
                if (result == MPG123_NEW_FORMAT) {
                    long newRate = 0;
                    int newChannels = 0;
                    int newEncoding = 0;
                    mpg123_getformat(handle, &newRate, &newChannels, &newEncoding);
                    // One buffer has one format, so decoding ends where the rate, channels or
                    // encoding change, and the part before is kept. A report of the same format
                    // carries on.
                    if (newRate != rate || newChannels != channels || newEncoding != encoding) break;
                    continue;
                }
                if (result != MPG123_OK) break;
            }
            out->pcm.resize(out->pcm.size() - out->pcm.size() % out->format.nBlockAlign);
            ok = !out->pcm.empty();
        }
        mpg123_close(handle);
    }
    mpg123_delete(handle);
    return ok;
}

// MIDI: our reader checks the file first; the synthesizer renders what it accepts.
bool decodeMidi(MemStream& stream, DecodedAudio* out, std::size_t maxBytes) {
    const std::vector<std::uint8_t> bytes = wholeStream(stream);
    MidiSong song;
    if (!readMidiFile(bytes.data(), bytes.size(), &song)) return false;
    constexpr int kRate = 22050;
    std::vector<std::int16_t> samples;
    // A stereo 16-bit frame takes 4 bytes, so maxBytes / 4 is the limit in frames; renderMidi cuts
    // longer songs there.
    if (!renderMidi(song, kRate, maxBytes / 4, &samples) || samples.empty()) return false;
    out->format = platform::WAVEFORMATEX();
    out->format.wFormatTag = platform::WAVE_FORMAT_PCM;
    out->format.nChannels = 2;
    out->format.nSamplesPerSec = kRate;
    out->format.wBitsPerSample = 16;
    out->format.nBlockAlign = 4;
    out->format.nAvgBytesPerSec = kRate * 4;
    out->pcm.resize(samples.size() * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Stores the low byte first whatever the host order: -2 becomes 0xFFFE, written as FE FF.
        const auto value = static_cast<std::uint16_t>(samples[i]);
        out->pcm[i * 2] = static_cast<std::uint8_t>(value & 0xFF);
        out->pcm[i * 2 + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    return true;
}

// Moves the stream's pointer. A short stream answers false: with 6 bytes the seek to 8 is refused,
// the pointer stays at 4 after the earlier check, and 2 bytes come back instead of 4.
bool startsWith(MemStream& stream, std::uint32_t at, const char* text) {
    std::uint8_t bytes[4] = {};
    std::uint32_t got = 0;
    stream.SetPointer(at);
    stream.Read(bytes, 4, false, &got);
    return got == 4 && std::memcmp(bytes, text, 4) == 0;
}

}  // namespace

bool decodeMedia(MemStream& stream, const MediaGuid& subtype, DecodedAudio* out, std::size_t maxBytes) {
    MediaGuid kind = subtype;
    if (kind == mediatype::Null) {
        // The kind by the data, as a graph chooses its parser.
        if (startsWith(stream, 0, "RIFF") && startsWith(stream, 8, "WAVE")) {
            kind = mediatype::Wave;
        } else if (startsWith(stream, 0, "MThd")) {
            kind = mediatype::Midi;
        } else {
            // Anything unrecognised is tried as MPEG audio; decodeMpeg has to find a format in it
            // before it can succeed.
            kind = mediatype::Mpeg1Audio;
        }
    }
    if (kind == mediatype::Wave) return decodeWave(stream, out, maxBytes);
    if (kind == mediatype::Mpeg1Audio) return decodeMpeg(stream, out, maxBytes);
    if (kind == mediatype::Midi) return decodeMidi(stream, out, maxBytes);
    // Subtypes without a decoder, such as Avi, Aiff or Mpeg1System, end here without their data
    // being examined, since only Null leads to the check by content.
    return false;
}

// --- The graph ---
int MemoryMediaGraph::Open(const char* name) {
    // Closing first means that a failed Open leaves no media loaded, rather than the previous one.
    Close();
    if (name == nullptr || mixer_ == nullptr) return 0;
    MemStream stream;
    if (stream.LoadFromFile(name) < 0) {
        System::Print("media [%s] cannot be read", name);
        return 0;
    }
    MediaGuid subtype;
    if (mediaSubtypeOf(name, &subtype) < 0) subtype = mediatype::Null;
    DecodedAudio audio;
    if (!decodeMedia(stream, subtype, &audio)) {
        System::Print("media [%s] cannot be played", name);
        return 0;
    }
    platform::SoundBuffer* buffer = nullptr;
    if (mixer_->CreateSoundBuffer(platform::DSBCAPS_CTRLVOLUME | platform::DSBCAPS_CTRLPAN,
                                  static_cast<std::uint32_t>(audio.pcm.size()), audio.format, &buffer) < 0) {
        return 0;
    }
    void* data = nullptr;
    std::uint32_t bytes = 0;
    buffer->Lock(&data, &bytes);
    std::memcpy(data, audio.pcm.data(), std::min<std::size_t>(bytes, audio.pcm.size()));
    buffer->Unlock();
    buffer_ = buffer;
    state_ = 0;
    // Each build gets a new buffer, so the balance and volume kept by the Stored setters are
    // applied again here. Playback does not start until Run.
    buffer_->SetPan(balance_);
    buffer_->SetVolume(volume_);
    return 1;
}

int MemoryMediaGraph::Close() {
    delete buffer_;
    buffer_ = nullptr;
    state_ = 0;
    return 1;
}

int MemoryMediaGraph::Run() {
    if (buffer_ == nullptr) return 0;
    // Nothing resets state_ when playback reaches the end, so GetState keeps answering 2 until
    // Pause, Stop, Close or another Open. Compare Position with Duration to find the end.
    state_ = 2;
    std::uint32_t position = 0;
    buffer_->GetCurrentPosition(&position, nullptr);
    // At the end the media stays running there, as a graph does.
    if (position < buffer_->bytes()) buffer_->Play(0, 0, 0);
    return 1;
}

int MemoryMediaGraph::Pause() {
    if (buffer_ == nullptr) return 0;
    buffer_->Stop();
    state_ = 1;
    return 1;
}

// Makes the same buffer call as Pause and differs in the state kept. Neither sets a position, so
// MediaGraph::Stop rewinds as a separate step.
int MemoryMediaGraph::Stop() {
    if (buffer_ == nullptr) return 0;
    buffer_->Stop();
    state_ = 0;
    return 1;
}

int MemoryMediaGraph::GetState() const { return buffer_ != nullptr ? state_ : 0; }

double MemoryMediaGraph::Duration() const {
    if (buffer_ == nullptr) return 0.0;
    const platform::WAVEFORMATEX& format = buffer_->format();
    // The integer division counts whole frames first: 88200 bytes at 4 bytes a frame are 22050
    // frames, which at 22050 Hz last 1.0 second.
    return static_cast<double>(buffer_->bytes() / format.nBlockAlign) / format.nSamplesPerSec;
}

double MemoryMediaGraph::Position() const {
    if (buffer_ == nullptr) return 0.0;
    const platform::WAVEFORMATEX& format = buffer_->format();
    std::uint32_t position = 0;
    buffer_->GetCurrentPosition(&position, nullptr);
    return static_cast<double>(position / format.nBlockAlign) / format.nSamplesPerSec;
}

int MemoryMediaGraph::SetPosition(double seconds) {
    // Written as !(seconds >= 0.0) so that NaN is refused too. The upper bound keeps the byte
    // offset below within the buffer's 32-bit size.
    if (buffer_ == nullptr || !(seconds >= 0.0) || seconds > Duration()) return 0;
    const platform::WAVEFORMATEX& format = buffer_->format();
    // Rounds to a whole frame, so a seek cannot land inside a sample or between channels: 0.5 s at
    // 22050 Hz is frame 11025, byte 44100 with 4-byte frames.
    const auto frame = static_cast<std::uint32_t>(std::llround(seconds * format.nSamplesPerSec));
    return buffer_->SetCurrentPosition(frame * format.nBlockAlign) >= 0 ? 1 : 0;
}

// Reads the buffer, not balance_: without media it gives 0 even when a balance is stored.
std::int32_t MemoryMediaGraph::GetBalance() const {
    std::int32_t value = 0;
    if (buffer_ != nullptr) buffer_->GetPan(&value);
    return value;
}

std::int32_t MemoryMediaGraph::GetVolume() const {
    std::int32_t value = 0;
    if (buffer_ != nullptr) buffer_->GetVolume(&value);
    return value;
}

// A value set here is lost at the next Open, which applies balance_ instead.
int MemoryMediaGraph::PutBalance(std::int32_t balance) {
    return buffer_ != nullptr && buffer_->SetPan(balance) >= 0 ? 1 : 0;
}

int MemoryMediaGraph::PutVolume(std::int32_t volume) {
    return buffer_ != nullptr && buffer_->SetVolume(volume) >= 0 ? 1 : 0;
}

// Stores first, so the value is kept even when 0 is returned because no media is open.
int MemoryMediaGraph::PutBalanceStored(std::int32_t balance) {
    balance_ = balance;
    return PutBalance(balance);
}

int MemoryMediaGraph::PutVolumeStored(std::int32_t volume) {
    volume_ = volume;
    return PutVolume(volume);
}

// --- The player ---
HRESULT MediaGraph::Open(const char* name, bool play) {
    // Closes before looking at the name, so a null or empty name still ends the current media.
    Close();
    if (name == nullptr || *name == '\0') return E_FAIL;
    if (graph_.Open(name) == 0) return E_FAIL;
    if (play && graph_.Run() == 0) return E_FAIL;
    return S_OK;
}

HRESULT MediaGraph::Stop() {
    if (graph_.Stop() == 0) return E_FAIL;
    graph_.SetPosition(0.0);
    return S_OK;
}

int MediaGraph::getPlayPos() const {
    const double duration = graph_.Duration();
    if (!(duration > 0.0)) return 100;
    // Truncates to whole percent: 1.0 s of 3.0 s gives 33.
    return static_cast<int>(graph_.Position() * 100.0 / duration);
}
