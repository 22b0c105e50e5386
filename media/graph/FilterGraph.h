#pragma once
// A small filter graph in place of DirectShow's: filters with pins, media types agreed at connection,
// fixed-size sample buffers, and the run, pause and stop states. Samples move synchronously: an output
// pin's Deliver calls the connected input pin's Receive on the delivering thread.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "graph/MediaTypes.h"

namespace media {

enum class FilterState { Stopped, Paused, Running };
enum class PinDirection { Input, Output };

// One buffer of a stream, with its times in 100 ns units.
struct MediaSample {
    std::uint8_t* data = nullptr;
    int size = 0;
    int actual = 0;
    std::int64_t start = 0;
    std::int64_t end = 0;
    bool syncPoint = false;
};

struct AllocatorProperties {
    int buffers = 0;
    int bufferSize = 0;
    int alignment = 1;
    int prefix = 0;
};

// A fixed set of equal buffers; a buffer is lent by GetBuffer and given back by Release.
class SampleAllocator {
public:
    HRESULT SetProperties(const AllocatorProperties& asked, AllocatorProperties* granted);
    const AllocatorProperties& properties() const { return properties_; }
    HRESULT Commit();
    void Decommit();
    // A free buffer; kNotCommitted outside Commit..Decommit, E_OUTOFMEMORY when all are lent.
    HRESULT GetBuffer(MediaSample** sample);
    void Release(MediaSample* sample);

private:
    std::mutex lock_;
    AllocatorProperties properties_;
    std::vector<std::vector<std::uint8_t>> storage_;
    std::vector<MediaSample> samples_;
    std::vector<bool> lent_;
    bool committed_ = false;
};

class Filter;

class Pin {
public:
    Pin(Filter& owner, std::string name, PinDirection direction)
        : owner_(owner), name_(std::move(name)), direction_(direction) {}
    virtual ~Pin() = default;
    Pin(const Pin&) = delete;
    Pin& operator=(const Pin&) = delete;

    const std::string& name() const { return name_; }
    PinDirection direction() const { return direction_; }
    Filter& filter() const { return owner_; }
    Pin* connectedTo() const { return peer_; }
    const MediaType& connectionType() const { return type_; }

    // S_OK when the pin takes the type; kTypeNotAccepted otherwise (an answer, not an error).
    virtual HRESULT CheckMediaType(const MediaType& type) = 0;
    // The type at a position of the pin's preference list; kNoMoreItems past its end.
    virtual HRESULT GetMediaType(int position, MediaType* type) = 0;

private:
    friend class FilterGraph;
    Filter& owner_;
    std::string name_;
    PinDirection direction_;
    Pin* peer_ = nullptr;
    MediaType type_;
};

class InputPin : public Pin {
public:
    InputPin(Filter& owner, std::string name) : Pin(owner, std::move(name), PinDirection::Input) {}
    // A sample from upstream, on the upstream's thread; the sample stays the upstream's.
    virtual HRESULT Receive(MediaSample& sample) = 0;
};

class OutputPin : public Pin {
public:
    OutputPin(Filter& owner, std::string name) : Pin(owner, std::move(name), PinDirection::Output) {}
    // Sets the allocator's buffers for the connection.
    virtual HRESULT DecideBufferSize(SampleAllocator& allocator) = 0;
    HRESULT GetDeliveryBuffer(MediaSample** sample) { return allocator_.GetBuffer(sample); }
    void ReleaseBuffer(MediaSample* sample) { allocator_.Release(sample); }
    // Hands the sample to the connected input pin.
    HRESULT Deliver(MediaSample& sample);
    SampleAllocator& allocator() { return allocator_; }

private:
    SampleAllocator allocator_;
};

class Filter {
public:
    virtual ~Filter() = default;
    Filter() = default;
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;

    virtual int pinCount() const = 0;
    virtual Pin* GetPin(int index) = 0;
    virtual HRESULT Run();
    virtual HRESULT Pause();
    virtual HRESULT Stop();
    FilterState state() const;
    const std::string& name() const { return name_; }

    // Playback volume and balance, for filters that play sound; others have none (kNotImplemented).
    virtual bool playsSound() const { return false; }
    virtual HRESULT SetVolume(long volume) { return kNotImplemented; }
    virtual HRESULT SetBalance(long balance) { return kNotImplemented; }

    // The first pin of a direction, or null.
    Pin* firstPin(PinDirection direction);

protected:
    // Runs under the filter lock as the state changes: the output pins' buffers are committed when
    // the filter leaves Stopped and decommitted when it returns there.
    virtual HRESULT changeState(FilterState from, FilterState to);
    // The state, for a caller that holds the filter lock.
    FilterState currentState() const { return state_; }
    mutable std::mutex filterLock_;

private:
    friend class FilterGraph;
    HRESULT moveTo(FilterState to);
    FilterState state_ = FilterState::Stopped;
    std::string name_;
};

// The graph: its filters in the order added, their connections, and the control over their states.
class FilterGraph {
public:
    ~FilterGraph();
    HRESULT AddFilter(std::shared_ptr<Filter> filter, const std::string& name);
    // Connects two pins with the first type the output pin offers that both take (then the input
    // pin's types), and sizes the output pin's buffers.
    HRESULT ConnectDirect(Pin* output, Pin* input);
    // Connects an output pin to a new default sound output filter added to the graph.
    HRESULT Render(Pin* output);
    void DisconnectAll();

    // Media control: downstream filters change first.
    HRESULT Run();
    HRESULT Pause();
    HRESULT Stop();
    FilterState state() const { return state_; }

    // Basic audio: absent (kNotImplemented) when no filter of the graph plays sound.
    HRESULT SetVolume(long volume);
    HRESULT SetBalance(long balance);
    bool hasBasicAudio();

    const std::vector<std::shared_ptr<Filter>>& filters() const { return filters_; }

private:
    HRESULT moveAll(FilterState to);
    std::vector<std::shared_ptr<Filter>> filters_;
    FilterState state_ = FilterState::Stopped;
};

}  // namespace media
