#pragma once
// Io2: the network element (class "io2") with a UDP path beside its TCP connection. Messages that start
// with '-' or '@' travel as single datagrams (frame type 3, its sequence word naming the receiving
// server-side element by key); all others go over TCP. A client learns its public UDP address from the
// server, and the server follows the client's address when its NAT mapping changes.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/items/ElementIdentity.h"
#include "net/connect/Io.h"
#include "net/connect/UdpSocket.h"

class QEL2_API Io2 : public Io {
public:
    Io2();
    // Member-wise; a copy keeps the id but has no registry entry and no socket of its own.
    Io2(const Io2& other);
    Io2& operator=(const Io2& other);
    ~Io2() override;

    QEL_ELEMENT_IDENTITY()
    void update() override;
    bool del() override;
    void send(const char* data, int length, IPADDRESS* to) override;
    std::intptr_t netFun(int code, const char* data, IOMSG& message) override;
    void open(const char* define) override;
    void OnDisConnected() override;
    // The UDP path is confirmed; peer is the other side's UDP address.
    virtual void OnUdpConnected(IPADDRESS& peer);

    static const char* GetStaticRecordName() { return "io2"; }
    UdpSocket* getUdp() const { return m_udp; }
    bool udpIsConnected() const { return m_udpConnected; }
    IPADDRESS& getUdpLocalIp() { return m_udpLocalIp; }
    IPADDRESS& getUdpIp() { return m_udpIp; }
    IPADDRESS& getUdpIpOfSv() { return m_udpIpOfSv; }
    std::uint64_t getIo2Id() const { return m_io2Id; }
    // The public UDP address, ',' and the local one.
    String __getUdpNetIpAndLocIp();

    // A type-3 datagram that the process's UDP server received: handed to the element its sequence
    // word names. The datagram must lie in a buffer of at least len + 2 bytes.
    static void aceeptUdpMsg(const char* frame, int len, IPADDRESS& from);
    // Empties the registry at shut-down.
    static void releaseRegistry();
    static std::size_t registrySize();
    // The address this machine's peers on the local network reach it at: the first IPv4 interface
    // address that is not loopback, else loopback.
    static std::uint32_t localAddress();

private:
    void __acceptudp(const char* frame, int len, IPADDRESS& from, int viaServer);
    // Whether the client's own socket takes a datagram from this address: its server's, or a peer's
    // that the server named over TCP.
    bool takesDatagramFrom(const IPADDRESS& from) const;
    void rememberIntroducedPeers(const char* addresses);
    void sendText(const char* method, const std::string& text);

    bool m_udpConnected = false;
    UdpSocket* m_udp = nullptr;
    std::uint64_t m_io2Id = 0;
    std::uint64_t m_lastUdpCheckTime = 0;
    IPADDRESS m_udpLocalIp;
    IPADDRESS m_udpIp;
    IPADDRESS m_udpIpOfSv;
    // A client's server UDP address as opened: only the server may tell the client its address.
    IPADDRESS serverUdp_;
    // The peers' UDP addresses the server named in its answers to "~ASKIP2" (the newest kept).
    std::vector<IPADDRESS> introduced_;
    bool registered_ = false;
};
