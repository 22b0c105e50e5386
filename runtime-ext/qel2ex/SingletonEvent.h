#pragma once
// Qel2Ex_SingletonEvent ("singleton_event"): keeps one instance of a program. The first element of a
// name owns a per-user event; a later one (in this or another process) signals it and runs
// "OnEventMore", and the first runs "OnEventNotify" on its next pass.
//
// The event is a datagram socket in the abstract namespace named after the user and the event: binding
// the name creates the event (a name in use means it exists), one datagram signals it, and only
// datagrams sent by the same user count.
#include <string>

#include "core/items/ElementIdentity.h"
#include "core/items/Item.h"
#include "qel2ex/Qel2ExExport.h"

class QEL2EX_API Qel2Ex_SingletonEvent : public Item {
public:
    QEL_ELEMENT(Item)
    static const char* GetStaticRecordName() { return "singleton_event"; }
    Qel2Ex_SingletonEvent() = default;
    // A copy owns no event.
    Qel2Ex_SingletonEvent(const Qel2Ex_SingletonEvent& other);
    Qel2Ex_SingletonEvent& operator=(const Qel2Ex_SingletonEvent& other);
    ~Qel2Ex_SingletonEvent() override;

    void setSrc(const char* name) override;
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
