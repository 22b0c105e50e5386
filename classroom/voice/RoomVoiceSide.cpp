/*
 * Codes the microphone's sound into iLBC datagrams and runs one helper process for each voice port
 * of the room. Process starts and graph changes asked for by the caller go through post as jobs,
 * and workerLoop runs them one at a time in the order they came. The devices, the token, the
 * helper list and the two counters are shared under stateLock_, the job queue under queueLock_.
 * The counters let a job notice that an end or a stop was asked for after it was queued. Before
 * open a posted job is dropped, and close joins the worker before it takes the graph down itself.
 */
#include "RoomVoiceSide.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "VoiceLaunch.h"
#include "VoiceProtocol.h"
#include "platform/gbk.h"
#include "platform/msgbox.h"

namespace voice {

namespace {

constexpr std::size_t kDeviceNameLimit = 127;  // 128 bytes with the terminator

}  // namespace

std::string deviceName(const std::string& utf8) {
    std::string gbk = platform::utf8ToGbk(utf8);
    std::size_t at = 0;
    while (at < gbk.size()) {
        // A lead byte of 0x81 to 0xFE takes the next byte with it; one at the very end of the text
        // counts as a single byte. With 126 bytes kept, a two-byte character would reach 128, so
        // the loop stops and the name is cut to 126.
        const auto lead = static_cast<unsigned char>(gbk[at]);
        const std::size_t width = lead >= 0x81 && lead <= 0xFE && at + 1 < gbk.size() ? 2 : 1;
        if (at + width > kDeviceNameLimit) break;
        at += width;
    }
    gbk.resize(at);
    return gbk;
}

MediaDevices systemMediaDevices() {
    MediaDevices devices;
    for (const std::string& name : media::systemCaptureInputs()) devices.capture.push_back(deviceName(name));
    for (const std::string& name : media::systemOutputDevices()) devices.output.push_back(deviceName(name));
    return devices;
}

// --- the renderer ---

VoiceRenderer::VoiceRenderer(media::NetSocket& socket, const media::NetAddress& target)
    : socket_(socket), target_(target) {
    // If the codec does not start, codecReady_ stays false and OnWaveData drops each block.
    codecReady_ = codec_.initialise(20);
}

// Queues the block's samples, then codes as many 160-sample frames as are there. A block of 500
// bytes adds 250 samples: one frame goes out and 90 wait. The next such block makes 340, so two
// frames go out and 20 wait.
void VoiceRenderer::OnWaveData(const std::uint8_t* pcm, int length) {
    if (pcm == nullptr || length <= 0 || !codecReady_ || !socket_.isOpen()) return;
    // Samples are kept across blocks, so a block that is not a whole number of frames loses nothing:
    // only whole frames are sent.
    for (int i = 0; i + 1 < length; i += 2) {
        // Low byte first: 0x34 0x12 gives 0x1234.
        queue_.push_back(static_cast<std::int16_t>(pcm[i] | pcm[i + 1] << 8));
    }
    std::size_t used = 0;
    while (queue_.size() - used >= IlbcCodec::kSamplesPerFrame) {
        std::array<std::uint8_t, kFrameLength> frame{};
        const int bytes = codec_.encode(
            std::span<const std::int16_t, IlbcCodec::kSamplesPerFrame>(queue_.data() + used, IlbcCodec::kSamplesPerFrame),
            frame);
        used += IlbcCodec::kSamplesPerFrame;
        // A frame that did not code to the full length is skipped, but its samples are used up and
        // it takes no sequence number, so the numbers sent have no gap from it.
        if (bytes != static_cast<int>(kFrameLength)) continue;
        const VoiceDatagram datagram = voiceDatagram(sequence_++, frame);
        socket_.SendTo(datagram.data(), static_cast<int>(datagram.size()), target_);
    }
    // Erased once after the loop, as used counts the samples taken; erasing inside it would move
    // the rest for each frame.
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(used));
}

// --- the voice side ---

RoomVoiceSide::RoomVoiceSide(std::filesystem::path programFolder, std::function<MediaDevices()> devices)
    : programFolder_(std::move(programFolder)), devicesOf_(std::move(devices)) {}

RoomVoiceSide::~RoomVoiceSide() { close(); }

// A second call while the worker runs changes nothing and gives true. Otherwise the device list is
// read afresh; if the socket finds no port, no worker is started.
bool RoomVoiceSide::open() {
    if (worker_.joinable()) return true;
    if (!socket_.isOpen() && socket_.Open(kSenderLowPort, kSenderHighPort) != 1) return false;
    {
        std::lock_guard guard(stateLock_);
        // The device function runs with stateLock_ held, so it must not call back into methods
        // that take that lock.
        devices_ = devicesOf_ ? devicesOf_() : MediaDevices{};
    }
    {
        std::lock_guard guard(queueLock_);
        // close leaves this true; a new worker would end at its first wait if it were not reset
        // first.
        stopWorker_ = false;
    }
    worker_ = std::thread([this] { workerLoop(); });
    return true;
}

void RoomVoiceSide::close() {
    // Comes before the join: raising the epoch makes queued starts give up, and a start under way
    // ends its own process.
    endVoiceProcesses();
    if (worker_.joinable()) {
        {
            std::lock_guard guard(queueLock_);
            // Jobs not yet begun are dropped; the one running is waited for by the join.
            queue_.clear();
            stopWorker_ = true;
        }
        queueSignal_.notify_all();
        worker_.join();
    }
    // The worker has ended: the graph is this thread's now.
    if (graph_.mediaControl() != nullptr) graph_.mediaControl()->Stop();
    // The graph goes before the renderer it points to, and the renderer before the socket it sends
    // through.
    graph_.ReleaseAll();
    renderer_.reset();
    socket_.Close();
}

bool RoomVoiceSide::audioCapable() {
    std::lock_guard guard(stateLock_);
    return !devices_.capture.empty() && !devices_.output.empty();
}

void RoomVoiceSide::setToken(std::string_view token) {
    std::lock_guard guard(stateLock_);
    token_.assign(token.substr(0, kTokenLimit));
}

// The epoch is taken now, not when the job runs, so an endVoiceProcesses in between cancels the
// start. True does not mean that the process has started.
bool RoomVoiceSide::startVoiceProcess(std::uint32_t serverIp, std::uint16_t port, std::uint32_t ownId) {
    std::uint64_t epoch = 0;
    {
        std::lock_guard guard(stateLock_);
        epoch = processEpoch_;
    }
    post([this, serverIp, port, ownId, epoch] { startProcess(serverIp, port, ownId, epoch); });
    return true;
}

void RoomVoiceSide::startProcess(std::uint32_t serverIp, std::uint16_t port, std::uint32_t ownId, std::uint64_t epoch) {
    std::string text;
    {
        std::lock_guard guard(stateLock_);
        if (epoch != processEpoch_) return;  // the room was left meanwhile
        for (const Helper& helper : helpers_) {
            // One process a port: a second request for a port in the list is ignored, even with
            // another server address.
            if (helper.port == port) return;
        }
        // The token is read when the job runs, so a setToken made after the request still counts.
        text = formatVoiceLaunch(media::NetAddress::fromNetwork(serverIp, 0).text, port, token_, ownId);
    }
    const std::filesystem::path program = programFolder_ / "Voicelink.dll";
    // The launch text goes through standard input: a command line is readable by every local user.
    std::optional<platform::Process> process = platform::Process::start(program, {}, text + "\n");
    if (!process) {
        const int error = ::access(program.c_str(), X_OK) == 0 ? EAGAIN : errno;
        // Not waited for on the worker: the room's Stop joins it, and must not wait for a person.
        platform::showMessageBoxLater(nullptr, platform::utf8ToGbk(std::strerror(error)), "错误", MB_OK | MB_ICONERROR);
        return;
    }
    std::vector<Helper> late;
    {
        std::lock_guard guard(stateLock_);
        // The lock was not held during the start, so the epoch is compared again. If it moved,
        // endVoiceProcesses has already taken its list and would miss this process; it is ended
        // here instead.
        if (epoch == processEpoch_) {
            helpers_.push_back(Helper{port, std::move(*process)});
            return;
        }
        late.push_back(Helper{port, std::move(*process)});
    }
    endAll(std::move(late));
}

void RoomVoiceSide::endVoiceProcesses() {
    std::vector<Helper> helpers;
    {
        std::lock_guard guard(stateLock_);
        // Raised in the same locked step that takes the list, so a start under way either has its
        // process in the list or sees the new epoch.
        ++processEpoch_;
        helpers = std::move(helpers_);
        helpers_.clear();
    }
    // Outside the lock, as the wait can last a second.
    endAll(std::move(helpers));
}

void RoomVoiceSide::endAll(std::vector<Helper> helpers) {
    // All are asked at once, so the wait is one second in all, not one a process.
    for (Helper& helper : helpers) helper.process.signal(SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEndWaitMs);
    for (Helper& helper : helpers) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Each process gets what is left of the shared time: if the first takes 700 ms, the second
        // has 300. Past the deadline it is 0, never negative.
        if (helper.process.waitFor(static_cast<int>(std::max<std::int64_t>(0, left.count())))) continue;
        // SIGKILL cannot be caught or ignored, so the wait after it needs no limit.
        helper.process.signal(SIGKILL);
        helper.process.wait();
    }
}

bool RoomVoiceSide::startSending(std::uint32_t targetIp, std::uint16_t targetPort) {
    std::uint64_t stops = 0;
    {
        std::lock_guard guard(stateLock_);
        // If this reads 4 and a stop then makes it 5, startGraph still builds the graph but raises
        // no event, and the stop's own job follows in the queue.
        stops = stops_;
    }
    post([this, targetIp, targetPort, stops] { startGraph(targetIp, targetPort, stops); });
    return false;
}

void RoomVoiceSide::startGraph(std::uint32_t targetIp, std::uint16_t targetPort, std::uint64_t stops) {
    // A new target replaces the graph of the last one; its renderer counts from 1 again.
    stopGraph(true);
    bool haveCapture = false;
    {
        std::lock_guard guard(stateLock_);
        haveCapture = !devices_.capture.empty();
    }
    if (!haveCapture) return;
    auto capture = std::make_shared<media::SoundCaptureFilter>();
    if (graph_.SetCapturePinBuffer(capture.get(), 320, 6, 2) != 1) return;
    renderer_ = std::make_unique<VoiceRenderer>(socket_, media::NetAddress::fromNetwork(targetIp, targetPort));
    if (graph_.SetSendFilter(capture, renderer_.get()) != 1 || graph_.mediaControl() == nullptr ||
        graph_.mediaControl()->Run() < 0) {
        stopGraph(true);
        return;
    }
    // Raised under the lock a stop takes: either it comes before the stop's RE_MICROPHONE_OFF, or the
    // stop came first and sending is about to end anyway.
    std::lock_guard guard(stateLock_);
    // raise runs with stateLock_ held, which is not recursive: a handler called directly must not
    // come back into a method that takes it.
    if (stops == stops_ && events_ != nullptr) events_->raise(room::RE_MICROPHONE_ON, 0);
}

void RoomVoiceSide::stopSending(bool release) {
    {
        std::lock_guard guard(stateLock_);
        ++stops_;
    }
    post([this, release] { stopGraph(release); });
}

// Without release the graph and renderer are kept, only stopped. With it, the graph lets go first,
// since it was given a bare pointer to the renderer.
void RoomVoiceSide::stopGraph(bool release) {
    if (graph_.mediaControl() != nullptr) graph_.mediaControl()->Stop();
    if (release) {
        graph_.ReleaseAll();
        renderer_.reset();
    }
}

void RoomVoiceSide::mute() {
    post([this] {
        // The renderer stays in place through a pause, so the sequence numbers go on after unmute.
        if (graph_.mediaControl() != nullptr) graph_.mediaControl()->Pause();
    });
}

void RoomVoiceSide::unmute() {
    post([this] {
        if (graph_.mediaControl() != nullptr) graph_.mediaControl()->Run();
    });
}

void RoomVoiceSide::post(std::function<void()> job) {
    {
        std::lock_guard guard(queueLock_);
        if (!worker_.joinable() || stopWorker_) return;  // not open: nothing to do it
        queue_.push_back(std::move(job));
    }
    // Wakes all, because drain waits on the same signal and a single wake could reach it instead
    // of the worker.
    queueSignal_.notify_all();
}

void RoomVoiceSide::workerLoop() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock guard(queueLock_);
            // Cleared only after the finished job has been destroyed with the loop's scope; the
            // signal then lets drain look again.
            busy_ = false;
            queueSignal_.notify_all();
            queueSignal_.wait(guard, [this] { return stopWorker_ || !queue_.empty(); });
            // Tested before the queue, so a stop wins over waiting jobs.
            if (stopWorker_) break;
            job = std::move(queue_.front());
            queue_.pop_front();
            // Set in the same locked step as the pop, so drain never finds an empty queue while a
            // job is still to run.
            busy_ = true;
        }
        job();
    }
    media::endAudioThread();
}

// Must not be called from a job: busy_ is true for as long as that job runs. It returns at once
// when the worker is not open.
void RoomVoiceSide::drain() {
    std::unique_lock guard(queueLock_);
    queueSignal_.wait(guard, [this] { return stopWorker_ || !worker_.joinable() || (queue_.empty() && !busy_); });
}

std::vector<std::pair<std::uint16_t, int>> RoomVoiceSide::processes() {
    std::lock_guard guard(stateLock_);
    std::vector<std::pair<std::uint16_t, int>> out;
    for (const Helper& helper : helpers_) out.emplace_back(helper.port, helper.process.pid());
    return out;
}

}  // namespace voice
