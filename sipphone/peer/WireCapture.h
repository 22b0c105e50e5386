#pragma once
// Datagrams written to a capture file for tshark to read back, and the run of a command whose output a
// test reads. For tests only: a capture on the loopback interface would need privileges CI lacks.
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace sipphone::wire {

struct Captured {
    std::uint16_t sourcePort;
    std::uint16_t destinationPort;
    std::vector<std::uint8_t> payload;
};

inline void put16be(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v));
}
inline void put32le(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

// A pcap file of raw IPv4 packets (link type 228), each datagram in an IPv4 and a UDP header between
// two loopback ports.
inline std::string captureFile(const std::vector<Captured>& datagrams) {
    std::string out;
    put32le(out, 0xa1b2c3d4);
    out += std::string("\x02\x00\x04\x00", 4);  // version 2.4
    put32le(out, 0);
    put32le(out, 0);
    put32le(out, 65535);
    put32le(out, 228);
    std::uint32_t second = 1700000000;
    for (const Captured& d : datagrams) {
        std::string ip;
        const auto total = static_cast<std::uint16_t>(20 + 8 + d.payload.size());
        ip += std::string("\x45\x00", 2);
        put16be(ip, total);
        ip += std::string("\x00\x00\x40\x00\x40\x11\x00\x00", 8);
        ip += std::string("\x7f\x00\x00\x01\x7f\x00\x00\x01", 8);
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < 20; i += 2) {
            sum += static_cast<std::uint8_t>(ip[i]) << 8 | static_cast<std::uint8_t>(ip[i + 1]);
        }
        while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
        const auto checksum = static_cast<std::uint16_t>(~sum);
        ip[10] = static_cast<char>(checksum >> 8);
        ip[11] = static_cast<char>(checksum);
        put16be(ip, d.sourcePort);
        put16be(ip, d.destinationPort);
        put16be(ip, static_cast<std::uint16_t>(8 + d.payload.size()));
        put16be(ip, 0);  // no UDP checksum
        ip.append(d.payload.begin(), d.payload.end());
        put32le(out, second++);
        put32le(out, 0);
        put32le(out, static_cast<std::uint32_t>(ip.size()));
        put32le(out, static_cast<std::uint32_t>(ip.size()));
        out += ip;
    }
    return out;
}

// What the command wrote to its standard output.
inline std::string run(const std::string& command) {
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
        ::pclose(pipe);
    }
    return output;
}

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        if (!line.empty()) out.push_back(line);
    }
    return out;
}

// One row of `tshark -T fields -E separator=';'`, padded to count cells.
inline std::vector<std::string> cells(const std::string& row, std::size_t count) {
    std::vector<std::string> out;
    std::string cell;
    std::istringstream stream(row);
    while (std::getline(stream, cell, ';')) out.push_back(cell);
    out.resize(count);
    return out;
}

}  // namespace sipphone::wire
