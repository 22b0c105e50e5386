#pragma once
// The identity every element class declares: the class test by method code (ISTHISCLASS), a new
// default instance (clone), the class name (getClassName), the script record name (GetRecordName) and,
// for a class that answers method codes of its own, fun by code. The script runtime finds, creates and
// writes back elements only through these, so every class overrides them with the same signatures;
// spelling them out once keeps a new class from leaving one out (its clone would make an instance of
// the base) or from a fun that hides the by-name overload of its base. Item introduces them and
// declares them itself.
//
// In the header, first thing in the class's public section, one line:
//     class Gauge : public Item {
//     public:
//         QEL_ELEMENT(Item)
//         ...
// QEL_ELEMENT(Base) declares all five and keeps Base's other fun overloads (the by-name one) visible;
// QEL_ELEMENT_IDENTITY() declares the first four, for a class that leaves method codes to its base.
// The declarations only override Item's virtual operations, they add none, so the order of the chain's
// table stays whatever Item declares.
//
// In the .cpp, one line defines the four identity operations:
//     QEL_ELEMENT_DEFINE(Gauge, Item, "gauge", "Gauge")
// that is the class, its direct base, the record name and the class name. The class test caches the
// class name's method code on first use and otherwise asks the base. A class written under its base's
// record name passes that through: QEL_ELEMENT_DEFINE(Cursor, Item, Item::GetRecordName(), "Cursor").
// A class whose operations differ (Window clones with its title bar) defines them by hand.
#include <cstdint>

#include "core/system/System.h"

class Item;

#define QEL_ELEMENT_IDENTITY()                                                  \
    int ISTHISCLASS(int code) override;                                         \
    Item* clone() override;                                                     \
    const char* getClassName() override;                                        \
    const char* GetRecordName() override;

#define QEL_ELEMENT(Base)                                                       \
    QEL_ELEMENT_IDENTITY()                                                      \
    using Base::fun;                                                            \
    std::intptr_t fun(int code, const char* args, Item* caller) override;

#define QEL_ELEMENT_DEFINE(Class, Base, record, className)                      \
    int Class::ISTHISCLASS(int code) {                                          \
        static const int own = System::hascord(className);                      \
        return code == own ? 1 : Base::ISTHISCLASS(code);                       \
    }                                                                           \
    Item* Class::clone() { return new Class(); }                                \
    const char* Class::getClassName() { return className; }                     \
    const char* Class::GetRecordName() { return record; }
