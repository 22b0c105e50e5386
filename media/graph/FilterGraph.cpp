#include "graph/FilterGraph.h"

#include "graph/SoundDeviceFilters.h"

namespace media {

HRESULT SampleAllocator::SetProperties(const AllocatorProperties& asked, AllocatorProperties* granted) {
    std::lock_guard<std::mutex> guard(lock_);
    if (committed_) return kWrongState;
    if (asked.buffers < 1 || asked.bufferSize < 1 || asked.alignment < 1) return E_INVALIDARG;
    properties_ = asked;
    const int align = asked.alignment;
    properties_.bufferSize = (asked.bufferSize + align - 1) / align * align;
    if (granted != nullptr) *granted = properties_;
    return S_OK;
}

HRESULT SampleAllocator::Commit() {
    std::lock_guard<std::mutex> guard(lock_);
    if (properties_.buffers < 1) return kSizeNotSet;
    if (committed_) return S_OK;
    storage_.assign(static_cast<std::size_t>(properties_.buffers),
                    std::vector<std::uint8_t>(static_cast<std::size_t>(properties_.bufferSize)));
    samples_.assign(static_cast<std::size_t>(properties_.buffers), MediaSample{});
    lent_.assign(static_cast<std::size_t>(properties_.buffers), false);
    for (std::size_t i = 0; i < samples_.size(); ++i) {
        samples_[i].data = storage_[i].data();
        samples_[i].size = properties_.bufferSize;
    }
    committed_ = true;
    return S_OK;
}

void SampleAllocator::Decommit() {
    std::lock_guard<std::mutex> guard(lock_);
    committed_ = false;  // the storage stays until the next Commit: a lent buffer stays valid
}

HRESULT SampleAllocator::GetBuffer(MediaSample** sample) {
    if (sample == nullptr) return kPointer;
    *sample = nullptr;
    std::lock_guard<std::mutex> guard(lock_);
    if (!committed_) return kNotCommitted;
    for (std::size_t i = 0; i < samples_.size(); ++i) {
        if (!lent_[i]) {
            lent_[i] = true;
            samples_[i].actual = 0;
            samples_[i].start = samples_[i].end = 0;
            samples_[i].syncPoint = false;
            *sample = &samples_[i];
            return S_OK;
        }
    }
    return E_OUTOFMEMORY;
}

void SampleAllocator::Release(MediaSample* sample) {
    if (sample == nullptr) return;
    std::lock_guard<std::mutex> guard(lock_);
    for (std::size_t i = 0; i < samples_.size(); ++i) {
        if (&samples_[i] == sample) lent_[i] = false;
    }
}

HRESULT OutputPin::Deliver(MediaSample& sample) {
    auto* input = static_cast<InputPin*>(connectedTo());
    if (input == nullptr) return kNotConnected;
    return input->Receive(sample);
}

FilterState Filter::state() const {
    std::lock_guard<std::mutex> guard(filterLock_);
    return state_;
}

Pin* Filter::firstPin(PinDirection direction) {
    for (int i = 0; i < pinCount(); ++i) {
        Pin* pin = GetPin(i);
        if (pin != nullptr && pin->direction() == direction) return pin;
    }
    return nullptr;
}

HRESULT Filter::changeState(FilterState from, FilterState to) {
    for (int i = 0; i < pinCount(); ++i) {
        Pin* pin = GetPin(i);
        if (pin == nullptr || pin->direction() != PinDirection::Output || pin->connectedTo() == nullptr) continue;
        auto* output = static_cast<OutputPin*>(pin);
        if (to == FilterState::Stopped) {
            output->allocator().Decommit();
        } else if (from == FilterState::Stopped) {
            const HRESULT result = output->allocator().Commit();
            if (result < 0) return result;
        }
    }
    return S_OK;
}

HRESULT Filter::moveTo(FilterState to) {
    std::lock_guard<std::mutex> guard(filterLock_);
    if (state_ == to) return S_OK;
    const HRESULT result = changeState(state_, to);
    if (result < 0) return result;
    state_ = to;
    return S_OK;
}

HRESULT Filter::Run() { return moveTo(FilterState::Running); }
HRESULT Filter::Pause() { return moveTo(FilterState::Paused); }
HRESULT Filter::Stop() { return moveTo(FilterState::Stopped); }

FilterGraph::~FilterGraph() {
    Stop();
    DisconnectAll();
}

HRESULT FilterGraph::AddFilter(std::shared_ptr<Filter> filter, const std::string& name) {
    if (!filter) return kPointer;
    filter->name_ = name;
    filters_.push_back(std::move(filter));
    return S_OK;
}

HRESULT FilterGraph::ConnectDirect(Pin* output, Pin* input) {
    if (output == nullptr || input == nullptr) return kPointer;
    if (output->direction() != PinDirection::Output || input->direction() != PinDirection::Input) return E_INVALIDARG;
    if (output->peer_ != nullptr || input->peer_ != nullptr) return kAlreadyConnected;
    for (Pin* offering : {output, input}) {
        MediaType type;
        for (int position = 0; offering->GetMediaType(position, &type) == S_OK; ++position) {
            if (output->CheckMediaType(type) != S_OK || input->CheckMediaType(type) != S_OK) continue;
            output->peer_ = input;
            input->peer_ = output;
            output->type_ = input->type_ = type;
            auto* out = static_cast<OutputPin*>(output);
            const HRESULT sized = out->DecideBufferSize(out->allocator());
            if (sized < 0) {
                output->peer_ = input->peer_ = nullptr;
                return sized;
            }
            return S_OK;
        }
    }
    return kNoAcceptableTypes;
}

HRESULT FilterGraph::Render(Pin* output) {
    auto renderer = std::make_shared<SoundOutputFilter>();
    Pin* input = renderer->firstPin(PinDirection::Input);
    const HRESULT result = ConnectDirect(output, input);
    if (result < 0) return result;
    return AddFilter(renderer, "Default WaveOut Device");
}

void FilterGraph::DisconnectAll() {
    for (const auto& filter : filters_) {
        for (int i = 0; i < filter->pinCount(); ++i) {
            if (Pin* pin = filter->GetPin(i)) pin->peer_ = nullptr;
        }
    }
}

HRESULT FilterGraph::moveAll(FilterState to) {
    // Downstream first: filters are added source first.
    HRESULT worst = S_OK;
    for (auto it = filters_.rbegin(); it != filters_.rend(); ++it) {
        const HRESULT result = (*it)->moveTo(to);
        if (result < 0) worst = result;
    }
    if (worst >= 0) state_ = to;
    return worst;
}

HRESULT FilterGraph::Run() {
    if (state_ == FilterState::Stopped) {
        const HRESULT paused = moveAll(FilterState::Paused);
        if (paused < 0) return paused;
    }
    return moveAll(FilterState::Running);
}
HRESULT FilterGraph::Pause() { return moveAll(FilterState::Paused); }
HRESULT FilterGraph::Stop() { return moveAll(FilterState::Stopped); }

bool FilterGraph::hasBasicAudio() {
    for (const auto& filter : filters_) {
        if (filter->playsSound()) return true;
    }
    return false;
}

HRESULT FilterGraph::SetVolume(long volume) {
    HRESULT result = kNotImplemented;
    for (const auto& filter : filters_) {
        if (filter->playsSound()) result = filter->SetVolume(volume);
    }
    return result;
}

HRESULT FilterGraph::SetBalance(long balance) {
    HRESULT result = kNotImplemented;
    for (const auto& filter : filters_) {
        if (filter->playsSound()) result = filter->SetBalance(balance);
    }
    return result;
}

}  // namespace media
