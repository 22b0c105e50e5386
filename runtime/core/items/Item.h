#pragma once
// Item: the last link of the element chain, from which every element class of qel2, its extension
// library and the plug-ins derives. Virtual operations 103 to 110 of the chain's table are declared
// here, in the contracted order; Item also overrides ISTHISCLASS, update, fun by code, OnEvent, fun by
// name and outEventToChild.
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "core/items/ItemIo.h"
#include "core/items/Param.h"

class QEL2_API Item : public ItemIo {
public:
    Item();
    Item(const Item& other);
    Item& operator=(const Item& other);
    // Leaves the live-item list and deletes the element (del) when it was not deleted yet.
    ~Item() override;
    // `delete` on an element whose threads still run first deletes it (del) and lets the threads end
    // while the whole object still exists: a thread's run() uses the derived parts, which the
    // destructors take down before they reach the thread layer. A thread that does not end within the
    // element's bounded wait keeps its element alive (never freed under it), as the tidy pass does.
    static void operator delete(Item* item, std::destroying_delete_t);

    // --- Overrides ---
    int ISTHISCLASS(int code) override;
    void update() override;
    std::intptr_t fun(int code, const char* args, Item* caller) override;
    bool OnEvent(int type, Event* event) override;
    std::intptr_t fun(const char* name, const char* args, Item* caller) override;
    bool outEventToChild(Event* event, bool toChildren, bool reverse) override;

    // --- Virtual operations, in table order ---
    virtual const char* GetRecordName();
    // A new, default-constructed element of the same class.
    virtual Item* clone();
    virtual const char* getClassName();
    // The root's answer is System::currentTimeMillis.
    virtual std::int64_t currentTimeMillis(bool flag = false);
    // A message box; "caption@@text" splits the caption off, otherwise the caption is "提示".
    virtual void alert(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Whether a deleted element may be freed now.
    virtual bool canRelease();
    virtual void OnUpdate(std::uint32_t passCount);
    // "alpha"/"setalpha" and "rotate": the value through value, result 1; any other name 0.
    virtual int getParam(const char* name, int* value, void** extra);

    // Parses args (length bytes, negative: up to the NUL) by signature into out: 'd'/'i' integers,
    // 'f' floats, 's' texts, 'v' the raw rest. The number of arguments stored, or -1 for a signature
    // longer than 30 letters. out must have room for one cell per signature letter.
    static int getParamByStr(const char* signature, const char* args, PARAM* out, int length = -1);
    // Exact, case-sensitive equality; false when either is null.
    static bool STREQUETE(const char* a, const char* b);
    static const char* GetStaticRecordName() { return "item"; }

    // The live-item list (diagnostics; off unless switched on).
    static void setLiveItemListEnabled(bool on);
    static std::vector<Item*> liveItems();
    // The text of the live-item dump.
    static std::string liveItemDumpText();
};
