#pragma once
// The phone engine: account and registration, the one call, the timers, and the dispatch of every
// datagram the host hands in. One lock covers every change of the call and of the REGISTER; the sends
// and events an operation causes are collected under it and leave, in order, once it is released, so
// the host's callbacks may call the engine again.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/CallLeg.h"
#include "engine/EngineTypes.h"
#include "engine/MediaControl.h"
#include "sip/SipTransport.h"
#include "timer/TimerService.h"

namespace sipphone {

struct Account {
    int type = 0;  // 1 or 2; 0 while unset
    FixedText<24> displayName;
    FixedText<24> user;
    FixedText<24> password;  // empty unless the host sets one
    bool complete() const { return type != 0 && !displayName.empty() && !user.empty(); }
};

class PhoneAgent : public media::TimerSink, public SipDispatchTarget {
public:
    static constexpr int kTimerRefresh = 5;
    static constexpr int kTimerTick = 7;
    static constexpr int kTimerRegisterRetry = 8;
    static constexpr std::uint32_t kRefreshMs = 120000;
    static constexpr std::uint32_t kTickMs = 400;
    static constexpr std::uint32_t kRegisterRetryMs = 2000;
    static constexpr int kTimerRate = 5;

    // drivenTimers: the timer service runs no thread; wakeTimers drives it (tests).
    explicit PhoneAgent(MediaControl& media, bool drivenTimers = false);
    ~PhoneAgent() override;
    PhoneAgent(const PhoneAgent&) = delete;
    PhoneAgent& operator=(const PhoneAgent&) = delete;

    int init(EngineEventProc events, EngineSendProc sendProc, void* user, int codecMode, const media::SocksServer_t* socks);
    void uninit();
    int setAccount(int type, const char* displayName, const char* user);
    int setPassword(const char* password);
    int updateDirection(int slot, const char* address);
    int startCall(const char* peerName, const char* peerNumber, const CallDevices* devices, int video);
    int stopCall();
    int forceToIdle();
    std::uint32_t isIdle() const;
    const char* peerNumber() const;
    std::uint32_t lastError() const { return lastError_; }
    void sendDtmf(int key);
    void receive(char* bytes, int length, std::uint32_t address, std::uint16_t port);
    void setSendOnce(int flag) { sendOnce_ = flag != 0; }
    void setRecordVolume(std::uint16_t value, std::uint16_t min, std::uint16_t max);
    void setPlayVolume(std::uint16_t value, std::uint16_t min, std::uint16_t max);

    // Driven timers: one wake-up at elapsedMs since init.
    void wakeTimers(std::int64_t elapsedMs);
    std::uint32_t callState() const;
    int registrationState() const { return registration_; }
    bool running() const { return running_; }
    std::atomic<int>& mediaState() { return mediaState_; }
    std::string localAddress() const;
    // Eight lower-case hexadecimal digits: QEL_SIP_HOST_TAG, else drawn once per load.
    static const std::string& hostTag();

    // media::TimerSink
    void OnTimer(int id, int arg) override;
    // SipDispatchTarget
    std::optional<std::string_view> callCallId() const override;
    std::optional<std::string_view> registerCallId() const override;
    void handleCallMessage(std::unique_ptr<SipMessage> message) override;
    void handleRegisterMessage(std::unique_ptr<SipMessage> message) override;
    void handleOutsideMessage(std::unique_ptr<SipMessage> message) override;

    // For the call control, under the lock.
    const Account& account() const { return account_; }
    SipTransport& transport() { return transport_; }
    media::TimerService& timers() { return timers_; }
    MediaControl& media() { return media_; }
    int codecMode() const { return codecMode_; }
    bool sendOnce() const { return sendOnce_; }
    void setLastError(std::uint32_t code) { lastError_ = code; }
    std::int32_t nextCseq();
    void raise(std::uint32_t code, std::uintptr_t a = 0, std::uintptr_t b = 0);
    // An event whose a, b or both lend texts: a null text passes the number instead.
    void raiseTexts(std::uint32_t code, const std::string* a, std::uintptr_t aNumber, const std::string* b);
    void send(const SipMessage& message) { transport_.send(message); }
    // The call's INVITE timer fired: run its retransmission under the lock.
    void callTimer(int id);
    // A random hex text: a random word's four bytes, least significant first, two digits each.
    static std::string randomHex();

private:
    struct Outgoing {
        bool isEvent = false;
        std::string text;  // the SIP text to send
        std::uint32_t code = 0;
        std::uintptr_t a = 0, b = 0;
        std::string textA, textB;  // lent as a and b when set
        bool aIsText = false, bIsText = false;
    };
    // Holds the lock; on leaving, releases it and hands out what the operation collected.
    class Operation {
    public:
        explicit Operation(PhoneAgent& agent);
        ~Operation();
    private:
        PhoneAgent& agent_;
        std::unique_lock<std::mutex> guard_;
    };
    friend class Operation;

    static void captureSend(const char* text, int length, void* user);
    void flush(std::vector<Outgoing>& out, EngineEventProc events, EngineSendProc sendProc, void* user);
    void stopLocked(std::vector<int>& cancels);
    // What uninit does, with the start-and-stop lock held.
    void stopEngine();
    void buildRegisterTemplate();
    void applyServerAddress();
    void maybeSendFirstRegister();
    void sendRegister();
    void refuseRegistration(std::int32_t status);

    MediaControl& media_;
    bool drivenTimers_;
    mutable std::mutex lock_;
    // One start or stop at a time; taken before lock_, and only by init and uninit.
    std::mutex startStop_;
    std::vector<Outgoing> outbox_;
    EngineEventProc events_ = nullptr;
    EngineSendProc send_ = nullptr;
    void* user_ = nullptr;
    int codecMode_ = 0;
    std::atomic<bool> running_{false};
    std::atomic<std::uint32_t> lastError_{0};
    std::atomic<int> mediaState_{0};
    std::atomic<bool> sendOnce_{false};
    std::atomic<std::int32_t> cseq_{1};

    Account account_;
    std::atomic<int> registration_{regstate::kNotRegistered};
    FixedText<15> slots_[2];
    FixedText<15> server_;
    SipMessage register_;
    std::int32_t lastRegisterCseq_ = 0;
    bool registerAnswered_ = false;
    int registerRetries_ = 0;
    bool firstRegisterSent_ = false;
    int refreshTimer_ = 0;
    int tickTimer_ = 0;
    bool mediaOpen_ = false;

    SipTransport transport_;
    media::TimerService timers_;
    CallLeg call_;
};

}  // namespace sipphone
