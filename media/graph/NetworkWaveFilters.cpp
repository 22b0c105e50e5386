/*
 * Puts network PCM into a filter graph and takes PCM out of one. PushData cuts the caller's bytes
 * into allocator buffers, stamps them with a running stream time and delivers them on the calling
 * thread; the sink's Receive passes each buffer on to its consumer on the thread that delivers it.
 * The source's format is guarded by the filter lock, the sink's consumer by a lock of its own.
 */
#include "graph/NetworkWaveFilters.h"

#include <algorithm>
#include <cstring>

namespace media {

NetworkWaveSource::NetworkWaveSource() : output_(*this) {}

// Affects the types offered and accepted from now on; an existing connection keeps the type it was
// made with.
void NetworkWaveSource::SetFormat(int channels, int rate, int bits) {
    std::lock_guard<std::mutex> guard(filterLock_);
    channels_ = channels;
    rate_ = rate;
    bits_ = bits;
}

std::int64_t NetworkWaveSource::streamTime() const {
    std::lock_guard<std::mutex> guard(filterLock_);
    return streamTime_;
}

HRESULT NetworkWaveSource::OutPin::CheckMediaType(const MediaType& type) {
    std::lock_guard<std::mutex> guard(source_.filterLock_);
    return matchesWave(type, source_.channels_, source_.rate_, source_.bits_) ? S_OK : kTypeNotAccepted;
}

HRESULT NetworkWaveSource::OutPin::GetMediaType(int position, MediaType* type) {
    if (type == nullptr) return kPointer;
    if (position != 0) return kNoMoreItems;
    std::lock_guard<std::mutex> guard(source_.filterLock_);
    *type = waveType(source_.channels_, source_.rate_, source_.bits_);
    return S_OK;
}

HRESULT NetworkWaveSource::OutPin::DecideBufferSize(SampleAllocator& allocator) {
    const WaveFormat& format = connectionType().wave;
    AllocatorProperties asked;
    asked.buffers = kBufferCount;
    // Uses the connection's type, which must be agreed before this runs. At 16000 bytes per second
    // each millisecond takes 16 bytes.
    asked.bufferSize = static_cast<int>(kBufferMs * format.averageBytesPerSecond / 1000);
    asked.alignment = std::max<int>(1, format.blockAlign);
    AllocatorProperties granted;
    const HRESULT result = allocator.SetProperties(asked, &granted);
    if (result < 0) return result;
    if (granted.buffers < asked.buffers || granted.bufferSize < asked.bufferSize) return E_FAIL;
    return S_OK;
}

// With 320-byte buffers, 800 bytes go out as 320, 320 and 160. A return of 0 can come after some
// pieces were already delivered.
int NetworkWaveSource::PushData(const std::uint8_t* pcm, int length) {
    if (pcm == nullptr || length <= 0) return 0;
    // Keeps the division below from dividing by zero when the type has no byte rate.
    const std::int64_t bytesPerSecond = std::max<std::int64_t>(1, output_.connectionType().wave.averageBytesPerSecond);
    while (length > 0) {
        MediaSample* sample = nullptr;
        if (output_.GetDeliveryBuffer(&sample) < 0 || sample == nullptr) return 0;
        if (sample->data == nullptr) {
            output_.ReleaseBuffer(sample);
            return 0;
        }
        const int count = std::min(length, sample->size);
        std::memcpy(sample->data, pcm, static_cast<std::size_t>(count));
        sample->actual = count;
        sample->syncPoint = true;
        {
            // Released before Deliver, which runs the receiver on this thread: a receiver that
            // asked for streamTime() would otherwise deadlock.
            std::lock_guard<std::mutex> guard(filterLock_);
            sample->start = streamTime_;
            // In 100 ns units: 320 bytes at 16000 per second last 200000, or 20 ms. The next
            // sample starts where this one ends.
            sample->end = sample->start + count * std::int64_t{10000000} / bytesPerSecond;
            streamTime_ = sample->end;
        }
        output_.Deliver(*sample);
        output_.ReleaseBuffer(sample);
        pcm += count;
        length -= count;
    }
    return 1;
}

HRESULT NetworkWaveSource::Stop() {
    // Samples are given back as soon as they are delivered; none is held across calls here.
    return Filter::Stop();
}

NetworkWaveSink::NetworkWaveSink() : input_(*this) {}

// Shares its lock with Receive, so once this returns the previous consumer is no longer being
// called. A consumer must not call it from OnWaveData, as the lock is not recursive.
void NetworkWaveSink::SetConsumer(WaveConsumer* consumer) {
    std::lock_guard<std::mutex> guard(consumerLock_);
    consumer_ = consumer;
}

HRESULT NetworkWaveSink::InPin::CheckMediaType(const MediaType& type) {
    return matchesWave(type, 1, 8000, 16) ? S_OK : kTypeNotAccepted;
}

HRESULT NetworkWaveSink::InPin::GetMediaType(int position, MediaType* type) {
    if (type == nullptr) return kPointer;
    if (position != 0) return kNoMoreItems;
    *type = waveType();
    return S_OK;
}

HRESULT NetworkWaveSink::InPin::Receive(MediaSample& sample) {
    if (sink_.state() == FilterState::Stopped) return kWrongState;
    std::lock_guard<std::mutex> guard(sink_.consumerLock_);
    // The data is only lent for the call, so a consumer that needs it later must copy it. Without
    // a consumer the sample is dropped and still counts as received.
    if (sink_.consumer_ != nullptr && sample.actual > 0) sink_.consumer_->OnWaveData(sample.data, sample.actual);
    return S_OK;
}

}  // namespace media
