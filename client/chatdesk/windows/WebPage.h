#pragma once
// The client's web page element "CV_MyWeb": the extension library's Web2 with the client's own
// handling of browser events. A "#zml://" link runs client script, but only from a page of the
// element's own, trusted origin; a page's new window opens as a client window ("CWebWindow" unless the
// page's script names another) under the main window; and a wait page is reported as no address, so
// scripts can tell when the real page has arrived.
#include <cstdint>
#include <string>

#include "core/items/ElementIdentity.h"
#include "platform/export.h"
#include "qel2ex/Web2.h"
#include "qel2ex/WebHost.h"

#ifndef CHATDESK_API
#define CHATDESK_API QEL_EXPORT
#endif

namespace chatdesk {

// The longest script a "#zml://" link may carry, in GBK bytes; a longer one is refused, never cut.
inline constexpr std::size_t kLinkScriptLimit = 10240;

// The service's public site (purchase and question pages in the system's browser) and its media site:
// the settings QEL_CHATDESK_PUBLIC_SITE and QEL_CHATDESK_MEDIA_SITE, else the web base of the IM
// library's configuration. No trailing slash is added or removed.
CHATDESK_API std::string publicSite();
CHATDESK_API std::string mediaSite();

class CHATDESK_API CV_MyWeb : public ::Web2 {
public:
    QEL_ELEMENT(::Web2)
    CV_MyWeb() : notify_(this) {}
    CV_MyWeb(const CV_MyWeb&) = delete;
    CV_MyWeb& operator=(const CV_MyWeb&) = delete;
    ~CV_MyWeb() override;

    void OnCreated() override;
    // The page's address in GBK; null without a host, without a page, and while the wait page shows.
    char* getSrc() override;

    // The client's handling of one browser event; 0 in every case.
    long OnWebEvent(const qel2ex::WebEventRecord* record);

    // --- State, for tests ---
    const std::string& waitAddress() const { return waitAddress_; }
    const std::string& lastAddress() const { return lastAddress_; }
    const std::string& newWindowClass() const { return newWindowClass_; }
    Item* newWindowWeb() const { return newWindowWeb_; }
    int uiType() const { return uiType_; }
    long notifierUses() const { return notify_.uses; }

private:
    struct Notify final : qel2ex::CQel2Ex_WebNotify {
        explicit Notify(CV_MyWeb* element) : owner(element) {}
        long addRef() override { return ++uses; }
        long release() override { return --uses; }
        long OnWebEvent(const qel2ex::WebEventRecord* record) override { return owner->OnWebEvent(record); }
        CV_MyWeb* owner;
        long uses = 0;
    };
    void beforeNavigate(const qel2ex::WebEventRecord* record);
    void openNewWindow();

    Notify notify_;
    std::string waitAddress_;
    std::string lastAddress_;
    std::string newWindowClass_;
    std::string newWindowAddress_;  // the address of the last new-window request (GBK)
    Item* newWindowWeb_ = nullptr;
    int uiType_ = 0;
};

}  // namespace chatdesk
