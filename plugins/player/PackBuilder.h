#pragma once
// CreatPak: the authoring element that turns a folder of lesson material (one caption file, the
// lesson's sound, pictures) into a lesson pack named after the caption file, with the sound as the
// entry the player plays ("1.mp3").
#include <string>

#include "core/items/ElementIdentity.h"
#include "core/items/Item.h"

namespace lessonplayer {

class CreatPak : public Item {
public:
    QEL_ELEMENT(Item)

    const std::string& sourceFolder() const { return source_; }
    const std::string& saveFolder() const { return save_; }
    // Builds the pack; true when it was built whole.
    bool build();

private:
    // The folder picker: the chosen folder ending in a separator, or nothing (printed) when cancelled.
    bool pickFolder(std::string& folder);
    void box(const char* text, const char* caption);

    std::string source_;
    std::string save_;
};

}  // namespace lessonplayer
