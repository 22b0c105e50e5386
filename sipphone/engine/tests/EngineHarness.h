#pragma once
// The engine in-process on driven timers: every text it sends kept and parsed again, every event kept,
// datagrams handed in as from the server at 127.0.0.1.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/PhoneAgent.h"
#include "rtp/MediaTime.h"
#include "sip/SipMessage.h"

namespace sipphone::testing {

struct Event {
    std::uint32_t code;
    std::uintptr_t a, b;
    std::string textA, textB;  // copies of the texts a and b lend, for the codes that lend them
};

class Harness {
public:
    explicit Harness(int codecMode = 2) : Harness(nullptr, codecMode) {}
    // The engine on other media (the real ports and audio channel) in place of the recording stand-in.
    explicit Harness(MediaControl* media, int codecMode = 2) : agent_(media != nullptr ? *media : media_, true) {
        methods_.fill();
        registry_.fill();
        codecMode_ = codecMode;
    }
    ~Harness() { agent_.uninit(); }

    bool init(const media::SocksServer_t* socks = nullptr) {
        now_ = 0;
        return agent_.init(&Harness::onEvent, &Harness::onSend, this, codecMode_, socks) == 1;
    }
    // Init, account 8001 of the type, server 127.0.0.1 in slots 1 and 2; the first REGISTER taken.
    void startRegistered(int accountType = 2) {
        ASSERT_TRUE(init());
        ASSERT_EQ(agent_.updateDirection(2, "127.0.0.1"), 1);
        ASSERT_EQ(agent_.updateDirection(1, "127.0.0.1"), 1);
        ASSERT_EQ(agent_.setAccount(accountType, "Tester", "8001"), 1);
        ASSERT_EQ(sent_.size(), 1u);
        register_ = sent_[0];
        sent_.clear();
        sendTimes_.clear();
    }

    // Wake-ups every 10 ms up to the time (ms since init).
    void advanceTo(std::int64_t ms) {
        for (int guard = 0; now_ < ms && guard < 200000; ++guard) {
            now_ += 10;
            agent_.wakeTimers(now_);
        }
    }
    std::int64_t now() const { return now_; }

    void deliver(const std::string& text, std::uint32_t from = htonl(INADDR_LOOPBACK)) {
        std::vector<char> bytes(text.begin(), text.end());
        agent_.receive(bytes.data(), static_cast<int>(bytes.size()), from, 5060);
    }

    std::unique_ptr<SipMessage> parse(const std::string& text) const {
        std::vector<char> bytes(text.begin(), text.end());
        return parseSipDatagram(methods_, registry_, bytes.data(), bytes.size(), SipAddress{});
    }

    // A response to one of our requests: its Via, From, To (with a tag when given), Call-ID and CSeq.
    static std::string responseTo(const std::string& request, int status, const std::string& toTag = {},
                                  const std::string& extra = {}, const std::string& body = {}) {
        std::string out = "SIP/2.0 " + std::to_string(status) + " " + std::string(sipReasonPhrase(status)) + "\r\n";
        for (const std::string& line : lines(request)) {
            if (line.rfind("Via:", 0) == 0 || line.rfind("From:", 0) == 0 || line.rfind("Call-ID:", 0) == 0 ||
                line.rfind("CSeq:", 0) == 0)
                out += line + "\r\n";
            else if (line.rfind("To:", 0) == 0)
                out += line + (toTag.empty() ? "" : ";tag=" + toTag) + "\r\n";
        }
        out += extra;
        if (!body.empty()) out += "Content-Type: application/sdp\r\n";
        out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        return out;
    }
    static std::vector<std::string> lines(const std::string& text) {
        std::vector<std::string> out;
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t end = text.find("\r\n", at);
            if (end == std::string::npos) end = text.size();
            if (end == at) break;  // the end of the headers
            out.push_back(text.substr(at, end - at));
            at = end + 2;
        }
        return out;
    }
    // The value of the first header line of that name ("" when none).
    static std::string header(const std::string& text, const std::string& name) {
        for (const std::string& line : lines(text))
            if (line.rfind(name + ": ", 0) == 0) return line.substr(name.size() + 2);
        return {};
    }
    static std::string startLine(const std::string& text) { return text.substr(0, text.find("\r\n")); }

    PhoneAgent& agent() { return agent_; }
    RecordingMedia& media() { return media_; }
    std::vector<std::string>& sent() { return sent_; }
    std::vector<Event>& events() { return events_; }
    const std::string& firstRegister() const { return register_; }
    std::vector<std::uint32_t> codes() const {
        std::vector<std::uint32_t> out;
        for (const Event& e : events_) out.push_back(e.code);
        return out;
    }
    std::vector<std::int64_t>& sendTimes() { return sendTimes_; }
    std::vector<std::int64_t>& eventTimes() { return eventTimes_; }

private:
    static void onEvent(std::uint32_t code, std::uintptr_t a, std::uintptr_t b, void* user) {
        auto* self = static_cast<Harness*>(user);
        Event event{code, a, b, {}, {}};
        // Texts are lent only by these codes; a number there is a status below 1000.
        if ((code == event::kIncomingCall || code == event::kAnswered) && a > 0xFFFF)
            event.textA = reinterpret_cast<const char*>(a);
        if ((code == event::kIncomingCall || code == event::kRegistration) && b > 0xFFFF)
            event.textB = reinterpret_cast<const char*>(b);
        self->events_.push_back(event);
        self->eventTimes_.push_back(self->now_);
    }
    static void onSend(const char* text, std::uint32_t length, void* user) {
        auto* self = static_cast<Harness*>(user);
        EXPECT_EQ(std::strlen(text), length);
        self->sent_.emplace_back(text, length);
        self->sendTimes_.push_back(self->now_);
        // Every text we send reads back as a message.
        EXPECT_TRUE(self->parse(self->sent_.back())) << self->sent_.back();
    }

    RecordingMedia media_;
    PhoneAgent agent_;
    int codecMode_;
    SipMethodTable methods_;
    SipHeaderRegistry registry_;
    std::int64_t now_ = 0;
    std::vector<std::string> sent_;
    std::vector<std::int64_t> sendTimes_, eventTimes_;
    std::vector<Event> events_;
    std::string register_;
};

}  // namespace sipphone::testing
