#pragma once
// The engine's one call: the INVITE template edited per outgoing call, the answer to an incoming one,
// the responses to our requests, the requests within the call, ACK, CANCEL and BYE, the INVITE
// retransmission and the SDP negotiation. No transaction layer: every message with the call's Call-ID
// belongs to it. Every operation runs under the engine's lock (PhoneAgent takes it).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/EngineTypes.h"
#include "sip/SipMessage.h"
#include "timer/TimerService.h"

namespace sipphone {

class PhoneAgent;

class CallLeg : public media::TimerSink {
public:
    static constexpr std::uint32_t kFirstRetryMs = 2000;
    static constexpr std::uint32_t kRetryMs = 3000;
    static constexpr int kMaxRetries = 5;

    explicit CallLeg(PhoneAgent& agent) : agent_(agent) {}

    // At engine start: the SIP domain and the INVITE template.
    void setup(std::string_view domain);
    void setServerAddress(std::string_view address);
    // The transport found another local address (idle only): the template's Via, Call-ID and Contact.
    void setLocalAddress(std::string_view local);
    int start(std::string_view peerName, std::string_view peerNumber, const CallDevices& devices);
    void hangUp();
    void resetToIdle();
    // A message with the call's Call-ID; the result, when not 0, is the event to raise.
    std::uint32_t handleMessage(std::unique_ptr<SipMessage> message);
    void handleIncomingInvite(std::unique_ptr<SipMessage> message);
    void retransmit(int timerId);
    // The engine's own answer to a request: status, and the flags below; kept when kKeep.
    static constexpr int kRecordRoute = 1, kContact = 2, kOwnTag = 8, kKeep = 0x1000;
    std::unique_ptr<SipMessage> respond(const SipMessage& request, std::int32_t status, int flags);

    std::uint32_t state() const { return state_; }
    const std::string& callId() const { return callId_; }
    const FixedText<31>& peerNumber() const { return peerNumber_; }
    int payloadType() const { return payloadType_; }
    int mediaMode() const { return mediaMode_; }
    int packetTime() const { return packetTime_; }

    // media::TimerSink: the INVITE retransmission, handed to the engine to run under its lock.
    void OnTimer(int id, int arg) override;

private:
    void startAudio();
    void answer();
    void sendAck(const SipMessage& response);
    void sendCancel();
    // duringAudio: the hang-up of an answered call, whose failure the host hears as 1131.
    void sendBye(bool duringAudio);
    std::unique_ptr<SipMessage> inCallRequest(SipMethod type, std::int32_t cseq);
    void becomeCurrent(std::unique_ptr<SipMessage> message);
    SipMessage& current() { return current_ ? *current_ : invite_; }
    bool hasCurrent() const { return currentType_ != SipMethod::None; }
    std::uint32_t handleResponse(SipMessage& response);
    std::uint32_t handleRequest(std::unique_ptr<SipMessage> request);
    bool answerChallenge(const SipMessage& response);
    void takeAnswerMedia(const SipMessage& response);
    void buildOffer();
    bool buildAnswer(SipMessage& response);
    void addRoute(const SipUri& uri);
    std::vector<std::int32_t> offeredFormats() const;

    PhoneAgent& agent_;
    SipMessage invite_;                        // the template
    std::unique_ptr<SipMessage> current_;      // null while the template is current
    SipMethod currentType_ = SipMethod::None;  // the current request's kind; our 180 counts as Response
    FixedText<31> domain_;
    FixedText<31> localName_, localUser_;
    std::int32_t cseq_ = 0;
    std::string callId_;
    FixedText<31> callHost_;
    FixedText<31> branch_;
    FixedText<31> ownTag_;
    FixedText<47> remoteTag_;
    std::uint32_t state_ = callstate::kIdle;
    std::uint32_t direction_ = 0;  // the last call's direction bit, kept when it goes idle
    FixedText<31> peerName_, peerNumber_;
    FixedText<31> remoteAddress_;
    std::uint16_t remotePort_ = 0;
    int payloadType_ = -1;
    int mediaMode_ = 0;
    int packetTime_ = 20;
    std::vector<SipUri> routes_;
    std::string capture_, playback_;
    bool responded_ = false;
    bool byeDuringAudio_ = false;
    int retries_ = 0;
    int retryTimer_ = 0;
};

}  // namespace sipphone
