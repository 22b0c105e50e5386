#pragma once
// The network-sharing layer: the connection element through which the element's calls go, the call
// messages it builds for its peers and reads from them, and the share state of elements whose state
// is mirrored to the peers of their group. Virtual operations 93 to 102 of the chain's table are
// declared here, in the contracted order.
//
// Call messages (all integers little-endian; a leading '-' asks the connection for its other frame type):
//   "R" form:  ['-'] 'R' u32 method-code payload                  (the peer's connection element)
//   "r" form:  ['-'] 'r' target-name NUL u32 method-code payload  (a named element; "." the connection's)
//   "P" form:  as "r" with 'P': the server forwards it to the peer that has the named element
//   remote creation: "c" room "," name "," class "," method ["," arguments]: the receiver creates an
//   object of class in room (a one-letter name gives no name) and calls method on it.
#include <cstdint>

#include "core/items/Item2D.h"

class QEL2_API ItemIo : public Item2D {
public:
    ItemIo() = default;
    // A copy takes its own lock on the connection element.
    ItemIo(const ItemIo& other);
    ItemIo& operator=(const ItemIo& other);
    ~ItemIo() override;

    // --- Virtual operations, in table order ---
    virtual bool isConnected();                                        // default: false
    // Hands the bytes to the held connection element's send.
    virtual void send(const char* data, int length, IPADDRESS* to);
    virtual bool getShare(String& out);                                // default: false
    virtual bool getSelfShare(String& out);                            // default: false
    // Tells the group that this element is gone ("del" to every member).
    virtual void delshare();
    // The element's share went out to the group.
    virtual bool willDelInClient();
    virtual void getDelMsg(String& out);
    virtual Item* getIo();                                             // the held connection
    virtual void OnDownload(WebFile* file, const char* url, const char* localFile, int state, int percent,
                            const char* tag);                          // default: nothing
    // 1 when handled, 0 otherwise: "alert", "pos"/"setpos", "del", "href".
    virtual std::intptr_t netFun(int code, const char* args, IOMSG& message);

    // Fetches url through the web-file cache with this element as the receiver of the progress
    // (OnDownload): check size b, compare length a. Null for a local file or without the cache.
    WebFile* download(const char* url, const char* tag, int a, int b, long unused = 0);
    // The web-file cache's load, installed at start-up; null until then.
    static WebFile* (*loadWebFile)(Item* receiver, const char* url, int checkSize, int compareLength,
                                   const char* tag);

    // Stores name in the message and calls the virtual netFun with its code and the message's argument
    // bytes.
    std::intptr_t netFun(const char* name, IOMSG& message);

    // --- Sending ---
    // Payload rule: length >= 0 is used as given; a negative length sends a text with its terminator;
    // a null payload, or an empty text with a negative length, sends no payload.
    void too(const char* method, const char* payload, int length, IPADDRESS* to);
    void toc(const char* method, const char* payload, int length, IPADDRESS* to);
    void top(const char* target, const char* method, const char* payload, int length, IPADDRESS* to);
    void tos(const char* method, const char* payload, int length);
    void tog(const char* method, const char* payload, int length);
    void toG(const char* method, const char* payload, int length, Item* except);
    void toGByClip(const char* method, const char* payload, int length, Item* except, RECT& clip);
    void __sendGroup(const char* data, Item* except, int length);
    // Sends on the connection element of the group.
    void sendlnToS(const char* data, int length);
    // Asks the server side to create an object of className in room and call method on it with
    // arguments (and payload bytes after them).
    void tos_new(const char* room, const char* className, const char* method, const char* payload, int length);
    // The message is built in the process-wide send buffer and stays valid until the next one is built.
    const char* getTooBuf(const char* method, const char* payload, int& length);
    const char* getTocBuf(const char* target, const char* method, const char* payload, int& length);
    const char* getToPBuf() { return nullptr; }

    // --- Sharing ---
    void updateIo(std::uint32_t passCount);
    void outAllShar();
    void toG_new(const char* text, Item* except, int length);
    void tog_new(const char* text, int length);
    bool getNewShare(String& out);
    bool __isShare() const { return shareFlags_ != 0; }
    std::uint32_t getShareFlags() const { return shareFlags_; }

    // The connection element, kept locked while held.
    void setIo(Item* connection);

    // Whether a peer may call the method of this code at all: methods that run script text, load or
    // import files, attach classes or start programs are never callable from the network.
    static bool isPeerCallable(int code);
    // Whether a client may call the method on its server (or have the server relay it to the other
    // clients): no method that navigates, loads or runs an address, nor a procedure.
    static bool isClientCallable(int code);
    // The send buffer's present size (512000 bytes at first).
    static std::size_t sendBufferSize();
    // Frees the send buffer at shut-down.
    static void releaseSendBuffer();

private:
    // The target name this element's own "r" messages carry.
    const char* ownTarget() const;

    Item* connection_ = nullptr;
    std::uint32_t shareFlags_ = 0;
};
