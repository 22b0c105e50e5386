// imserver's request log: a line per request with its answer, never a password or a card's secret.
#include "Server.h"

#include <string>

namespace imserver {

// A field as log text: printable ASCII as it is, every other byte as \xNN, so that no field can
// break a line or pass for another.
std::string Server::printable(std::string_view field) {
    static const char* const digits = "0123456789abcdef";
    std::string text;
    for (const char ch : field) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte > 0x20 && byte < 0x7F && byte != '\\') {
            text += ch;
        } else {
            text += "\\x";
            text += digits[byte >> 4];
            text += digits[byte & 15];
        }
    }
    return text;
}

// The request's name, id and sender, with the fields worth reading that hold no secret (never a
// password or a card's).
std::string Server::describe(const Connection& c, const Message& m) {
    static const char* const names[] = {"Unknown",        "Login",        "Logout",      "SetStatus",
                                        "SendChat",       "RegisterAccount", "ProposeAccount", "CheckAccount",
                                        "ChangePassword", "UpdateProfile", "ChargeCard",  "Balance",
                                        "PeerInfo",       "ApplyFriend",  "AnswerFriend", "ModifyFriend",
                                        "ModifyGroup",    "Search",       "SendSms",     "SongTypes",
                                        "SongPage",       "Sentences",    "SendSong"};
    const std::size_t count = sizeof names / sizeof names[0];
    std::string line = m.type < count ? names[m.type] : "Unknown";
    if (m.type == static_cast<std::uint16_t>(MessageType::DialedNumbers)) line = "DialedNumbers";
    else if (m.type == static_cast<std::uint16_t>(MessageType::SendDtmf)) line = "SendDtmf";
    else if (m.type == static_cast<std::uint16_t>(MessageType::HangUp)) line = "HangUp";
    line += " type " + std::to_string(m.type) + " id " + std::to_string(m.requestId) + " user " +
            std::to_string(c.userId);
    std::uint8_t byte = 0;
    std::uint32_t a = 0, b = 0;
    switch (static_cast<MessageType>(m.type)) {
    case MessageType::Login:
        if (!m.fields.empty()) line += " account " + printable(m.fields[0]);
        if (m.fields.size() > 2 && wobbin::protocol::readU8(m.fields[2], byte)) line += " status " + std::to_string(byte);
        break;
    case MessageType::SetStatus:
        if (!m.fields.empty() && wobbin::protocol::readU8(m.fields[0], byte)) line += " status " + std::to_string(byte);
        break;
    case MessageType::ProposeAccount:
        if (!m.fields.empty() && wobbin::protocol::readU32(m.fields[0], a)) line += " zone " + std::to_string(a);
        break;
    case MessageType::CheckAccount:
        if (m.fields.size() > 1 && wobbin::protocol::readU32(m.fields[0], a) && wobbin::protocol::readU32(m.fields[1], b))
            line += " zone " + std::to_string(a) + " number " + std::to_string(b);
        break;
    case MessageType::UpdateProfile:
        if (!m.fields.empty() && wobbin::protocol::readU32(m.fields[0], a)) line += " mask " + std::to_string(a);
        break;
    case MessageType::PeerInfo:
    case MessageType::ApplyFriend:
    case MessageType::AnswerFriend:
        if (!m.fields.empty() && wobbin::protocol::readU32(m.fields[0], a)) line += " peer " + std::to_string(a);
        break;
    default:
        break;
    }
    return line;
}

void Server::logAnswer(const std::string& outcome) {
    if (pending_.empty()) return;
    writeLog(pending_ + " answer " + outcome);
    pending_.clear();
}

// Written before the answer goes out: whoever got the answer finds the line already there.
void Server::writeLog(const std::string& line) {
    std::fprintf(log_, "%s\n", line.c_str());
    std::fflush(log_);
}

// Every request leaves one line in the log, with the answer it got (or "held", "none" when the
// request was held back or malformed): tests and a person running the client read what reached the
// server there.
void Server::handle(int fd, const Message& m) {
    pending_ = describe(connections_[fd], m);
    handleRequest(fd, m);
    if (!pending_.empty()) writeLog(pending_ + " answer none");
    pending_.clear();
}

}  // namespace imserver
