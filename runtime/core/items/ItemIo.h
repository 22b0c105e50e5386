#pragma once
// The network-sharing layer: the connection element through which the element's calls go and the
// share state. Virtual operations 93 to 102 of the chain's table are declared here, in the contracted
// order. The call-message issue fills in their behaviour; until then they keep the defaults marked.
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
    virtual void send(const char* data, int length, IPADDRESS* to);    // default: nothing
    virtual bool getShare(String& out);                                // default: false
    virtual bool getSelfShare(String& out);                            // default: false
    virtual void delshare();                                           // default: nothing
    virtual bool willDelInClient();                                    // default: false
    virtual void getDelMsg(String& out);                               // default: nothing
    virtual Item* getIo();                                             // default: the connection field
    virtual void OnDownload(WebFile* file, const char* url, const char* localFile, int state, int percent,
                            const char* tag);                          // default: nothing
    virtual std::intptr_t netFun(int code, const char* args, IOMSG& message);  // default: not handled

    // Fetches url through the web-file cache with this element as the receiver of the progress
    // (OnDownload): check size b, compare length a. Null for a local file or without the cache.
    WebFile* download(const char* url, const char* tag, int a, int b, long unused = 0);
    // The web-file cache's load, installed at start-up; null until then.
    static WebFile* (*loadWebFile)(Item* receiver, const char* url, int checkSize, int compareLength,
                                   const char* tag);

    // The connection element, kept locked while set.
    void setIo(Item* connection);
    std::uint32_t getShareFlags() const { return shareFlags_; }
    // The per-pass network work (the call-message issue fills it in).
    void updateIo(std::uint32_t passCount);
    // Remote calls ("tos", "tos_new"); default: printed as not connected.
    void tos(const char* function, const char* payload, int length);
    void tos_new(const char* a, const char* b, const char* c, const char* d, int length);

private:
    Item* connection_ = nullptr;
    std::uint32_t shareFlags_ = 0;
};
