#pragma once
// The members every element class of the extension library has in the same shape: its class name,
// the class test by method code (the code is computed once, on first use), and a clone that is a new
// default-constructed object, never a copy of the prototype's state.
#include "core/system/System.h"

#define QEL2EX_ELEMENT_CLASS(ClassType, BaseType, ClassName)                    \
public:                                                                         \
    const char* getClassName() override { return ClassName; }                   \
    int ISTHISCLASS(int code) override {                                        \
        static const int ownCode = System::hascord(ClassName, -1);              \
        return code == ownCode ? 1 : BaseType::ISTHISCLASS(code);               \
    }                                                                           \
    Item* clone() override { return new ClassType(); }

// The script record name, as a virtual member and as a static one.
#define QEL2EX_RECORD_NAME(RecordName)                                          \
public:                                                                         \
    const char* GetRecordName() override { return RecordName; }                 \
    static const char* GetStaticRecordName() { return RecordName; }
