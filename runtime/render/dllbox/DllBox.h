#pragma once
// DllBox ("dllbox"): a rectangle of its window that something other than the runtime's painter draws
// (a hosted control, a media window). While it is shown, every update pass keeps the window's painting
// out of that rectangle. Classes in other libraries derive from it and keep the element's layout: it adds
// no data and no virtual operation.
#include <cstdint>

#include "core/items/ElementIdentity.h"
#include "core/items/Item.h"

class QEL2_API DllBox : public Item {
public:
    // Opens and plays the media file named by the text for the element; installed by the sound
    // library, which lives above this one.
    using MediaHandler = void (*)(const char* args, Item* element);

    DllBox();
    DllBox(const DllBox& other);
    DllBox& operator=(const DllBox& other);

    QEL_ELEMENT(Item)
    void update() override;

    static const char* GetStaticRecordName();
    static void setMediaHandler(MediaHandler handler);
};
