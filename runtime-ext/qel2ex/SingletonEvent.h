#pragma once
// Qel2Ex_SingletonEvent ("singleton_event"): keeps one instance of a program. The first element of a
// name owns a per-user event; a later one (in this or another process) signals it and runs
// "OnEventMore", and the first runs "OnEventNotify" on its next pass.
//
// The event is a datagram socket in the abstract namespace named after the user and the event: binding
// the name creates the event (a name in use means it exists), one datagram signals it, and only
// datagrams sent by the same user count.
#include <string>

#include "core/items/Item.h"
#include "qel2ex/ExtensionClass.h"
#include "qel2ex/Qel2ExExport.h"

class QEL2EX_API Qel2Ex_SingletonEvent : public Item {
    QEL2EX_ELEMENT_CLASS(Qel2Ex_SingletonEvent, Item, "Qel2Ex_SingletonEvent")
    QEL2EX_RECORD_NAME("singleton_event")
public:
    Qel2Ex_SingletonEvent() = default;
    // A copy owns no event.
    Qel2Ex_SingletonEvent(const Qel2Ex_SingletonEvent& other);
    Qel2Ex_SingletonEvent& operator=(const Qel2Ex_SingletonEvent& other);
    ~Qel2Ex_SingletonEvent() override;

    void setSrc(const char* name) override;
    std::intptr_t fun(int code, const char* args, Item* caller) override;
    using Item::fun;
    void OnCreated() override;
    void update() override;

    virtual void OnEventNew() {}
    virtual void OnEventMore() {}
    virtual void OnEventNotify() {}

    bool ownsEvent() const { return socket_ >= 0; }

private:
    void closeEvent();
    // Takes every waiting datagram; true when one came from this user.
    bool drainSignals();

    bool manual_ = false;
    bool deleteMore_ = true;
    bool signalled_ = false;
    int socket_ = -1;
    std::string name_;
};
