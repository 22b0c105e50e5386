#pragma once
// The deletion layer: an element is only marked deleted; its parent's child list frees it in a later
// tidy once nothing holds it (no lock count, no running thread, no child left unfreed).
#include <atomic>
#include <cstdint>

#include "core/items/ItemScript.h"

class QEL2_API ItemActive : public ItemScript {
public:
    ItemActive() = default;
    // Copies the delete time; a copy is live, unreferenced and unlocked.
    ItemActive(const ItemActive& other);
    ItemActive& operator=(const ItemActive& other);
    ~ItemActive() override = default;

    // --- Virtual operations, in table order ---
    // Marks the element deleted; false when already deleted or refused by OnDelete or a child.
    virtual bool del();
    virtual bool OnDelete();

    // ms < 0 cancels; otherwise the element is deleted on the first pass after now + ms.
    void delayDel(int ms);
    std::int64_t getDelTime() const { return deleteTime_; }
    // Lock counts keep an element in memory while another thread or a connection uses it.
    std::int32_t lock() { return lockCount_.fetch_add(1) + 1; }
    void unlock() { lockCount_.fetch_sub(1); }
    bool islock() const { return lockCount_.load() > 0; }
    bool isDestroyed() const { return deletedState_ == 1; }
    bool isActive() const { return deletedState_ == 0; }
    bool delAllChild();
    // False (after calling del) once the delete time has passed.
    bool __updateActive();

    // The safe-reference registry: REF enters an element, ISSAFE tells whether it is still there (del
    // takes it out).
    static Item* REF(Item* item);
    static bool ISSAFE(Item* item);

protected:
    void markDeleted() { deletedState_ = 1; }

private:
    std::uint8_t deletedState_ = 0;
    std::uint8_t referenced_ = 0;
    std::atomic<std::int32_t> lockCount_{0};
    std::int64_t deleteTime_ = -1;
};
