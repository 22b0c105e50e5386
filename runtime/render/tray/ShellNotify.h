#pragma once
// ShellNotify ("shellnotify"): an icon in the desktop's notification area with a tip and balloon
// messages; its clicks and balloon events run the element's script handlers. It draws nothing in
// windows. The icon carries an id of the element's own, which the window procedure's tray message
// brings back; an id whose element is gone reaches nothing.
#include <cstdint>

#include "core/items/ElementIdentity.h"
#include "core/items/Item.h"

class QEL2_API ShellNotify : public Item {
public:
    ShellNotify();
    // A copy is a new icon: it does not share the notification record, which each element frees.
    ShellNotify(const ShellNotify& other);
    ShellNotify& operator=(const ShellNotify& other);
    ~ShellNotify() override;

    QEL_ELEMENT(Item)
    void OnCreated() override;
    void paint(Graphics* target) override;
    bool OnDelete() override;
    void setVisible(bool visible) override;
    static const char* GetStaticRecordName();

    // A mouse or balloon notification of the icon.
    virtual void OnShellNofityIcon(long event);

    int Add();
    int Remove();
    int ShowTip();
    int ShowInfo();
    int ModifyIcon(const char* file);
    int ModifyTip(const char* text);
    int ModifyInfo(const char* text);
    int ModifyInfoTitle(const char* text);
    int ModifyInfoIcon(unsigned long flags);

    std::uintptr_t trayId() const { return id_; }
    // Makes the window procedure's tray message reach the elements.
    static void installNotificationRoute();

private:
    struct Record;
    bool shown() const;
    int modify(unsigned flags);

    Record* record_ = nullptr;
    std::uintptr_t id_ = 0;
};
