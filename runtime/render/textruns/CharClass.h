#pragma once
// CharClass: one character of running text as an element of its own, so that the flow layout of the
// surrounding element places, wraps and hit-tests characters like any other child. It sizes itself
// from the inherited font, draws its character and writes itself back as markup text.
#include <cstdint>

#include "core/items/ElementIdentity.h"
#include "core/items/Item.h"

class QEL2_API CharClass : public Item {
public:
    // How newString cuts text: markup text (entities, white space rules) or plain text.
    static constexpr int kMarkupText = 0;
    static constexpr int kPlainText = 100;

    CharClass();
    CharClass(const CharClass& other);
    CharClass& operator=(const CharClass& other);
    ~CharClass() override;

    QEL_ELEMENT_IDENTITY()
    void OnSetParent() override;
    void update() override;
    void setSrc(const char* text) override;
    char* getSrc() override;
    bool OnEvent(int type, Event* event) override;
    void getZmlstring(const char* indent, String* out) override;
    void paint(Graphics* target) override;

    // Cuts text into one element per character under parent, before `before` (null: at the end).
    // Any mode other than the two above makes nothing.
    static void newString(const char* text, Item* parent, int mode, Item* before);

private:
    // The character: a byte, or the lead and trail byte of a two-byte character; then a terminator.
    char bytes_[3] = {0, 0, 0};
};

// Installs newString as the element model's way of appending text (ItemSystem::appendString).
QEL2_API void installTextRuns();
