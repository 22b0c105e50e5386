/*
 * Carries log records to the database by three routes, picked in fun by method code: an Append on
 * the calling thread, a queue that the worker drains in run, and a keyed SetAndAppend. The table
 * and field names must be set before a write, because a write that finds a name it needs empty is
 * reported and dropped. queueLock_ guards the queue and the two flags, while statementLock_ covers
 * the write statements, so a slow statement does not block a thread that is only queueing.
 */
#include "qel2ex/LogWriter.h"

#include <thread>  // the clocks; <chrono> itself does not compile with the GBK execution character set

#include "core/system/System.h"
#include "qel2ex/RecordText.h"

// Written under the record name of the CDataBase it is.
QEL_ELEMENT_DEFINE(WLogInfoDb, CDataBase, CDataBase::GetRecordName(), "WLogInfoDb")

WLogInfoDb::WLogInfoDb() { setThreadEndWait(endWaitMs); }

// threadStarted_ begins false in the copy, so the first record queued on it starts a worker of its
// own.
WLogInfoDb::WLogInfoDb(const WLogInfoDb& other)
    : CDataBase(other), fields_(other.fields_), table_(other.table_), keyField_(other.keyField_) {}

WLogInfoDb::~WLogInfoDb() {
    {
        // The flag changes under the lock the worker holds while testing it, so the notify cannot
        // fall between that test and the start of the wait and be lost.
        std::lock_guard lock(queueLock_);
        stopping_ = true;
    }
    wake_.notify_all();
    // Normally the worker has ended already (deleting waits for it first); one that is still in a call
    // of the database gets a bounded wait, and the thread layer keeps its slot should it outlast it.
    if (ItemOneThread* worker = threadSlot(0); worker && !worker->waitFinished(endWaitMs)) {
        System::Print("WLogInfoDb: the worker did not end within %d ms\n", endWaitMs);
    }
}

// The worker is told to stop only once the base class has accepted the deletion; after a refused
// one it goes on writing as before.
bool WLogInfoDb::del() {
    const bool deleted = CDataBase::del();
    if (deleted) {
        {
            std::lock_guard lock(queueLock_);
            stopping_ = true;
        }
        wake_.notify_all();
    }
    return deleted;
}

// Whether to start the worker is decided under the lock, so two threads queueing the first record
// together start it once. The start itself comes after the lock is released, leaving it free for
// the new worker. A null record is ignored, but an empty one is queued and later rejected by
// writeRecord.
void WLogInfoDb::queueRecord(const char* record) {
    if (record == nullptr) return;
    bool start = false;
    {
        std::lock_guard lock(queueLock_);
        queue_.emplace_back(record);
        start = !threadStarted_;
        threadStarted_ = true;
    }
    if (start) startThread(0, nullptr);
}

// With 23 records queued, successive calls return 10, 10 and 3, then an empty pass, which is what
// ends the loop in run. The records are moved out, so the lock is not held while they are written.
std::deque<std::string> WLogInfoDb::takePass() {
    std::lock_guard lock(queueLock_);
    std::deque<std::string> pass;
    while (!queue_.empty() && static_cast<int>(pass.size()) < recordsPerPass) {
        pass.push_back(std::move(queue_.front()));
        queue_.pop_front();
    }
    return pass;
}

void WLogInfoDb::run() {
    for (;;) {
        // Read before draining: if the stop arrives after this point, the wait below returns at
        // once and the next round drains everything.
        const bool ending = [this] {
            std::lock_guard lock(queueLock_);
            return stopping_;
        }() || System::SYSTEMWILLEXIT.load() != 0;
        // At the end every record still queued is written, not only one pass.
        for (std::deque<std::string> pass = takePass(); !pass.empty(); pass = takePass()) {
            for (const std::string& record : pass) {
                System::Print("tmp = %s", record.c_str());
                writeRecord(record);
            }
            // In normal running, 25 queued records go out as 10, 10 and 5 with a pause after each
            // pass; when ending, the same passes follow one another without pauses.
            if (!ending) break;
        }
        if (ending) return;
        std::unique_lock lock(queueLock_);
        // The wait gives up the lock, so records can be queued meanwhile. They do not cut the
        // pause short, as the condition tests stopping_ alone; a program exit is noticed when the
        // pause is over.
        wake_.wait_for(lock, std::chrono::milliseconds(pauseMs), [this] { return stopping_; });
    }
}

void WLogInfoDb::writeRecord(const std::string& record) {
    if (record.empty() || table_.empty() || fields_.empty()) {
        System::Print("参数不正确 %s,%s,%s\n", table_.c_str(), fields_.c_str(), record.c_str());
        return;
    }
    std::lock_guard lock(statementLock_);
    Append(table_.c_str(), fields_.c_str(), record.c_str());
}

// Expects a quoted key, a comma and the assignments: 'A7',Num=3 yields the key A7 and the text
// "SET Num=3". Whatever stands before the first quote is skipped.
void WLogInfoDb::writeKeyAndSet(const char* text) {
    const std::string_view given = text ? text : "";
    if (table_.empty() || keyField_.empty() || given.empty()) {
        System::Print("参数不正确 %s,%s,%s\n", table_.c_str(), fields_.c_str(), text ? text : "");
        return;
    }
    if (given.find(',') == std::string_view::npos) {
        System::Print("参数传递不正确 %s", text);
        return;
    }
    // The key is one quoted value, so a quote written twice inside it ('O''Brien') stays part of it.
    const std::size_t firstQuote = given.find('\'');
    const auto key = firstQuote == std::string_view::npos ? std::nullopt : recordtext::quotedValueAt(given, firstQuote);
    if (!key) {
        System::Print("没有找到 ' %s", text);
        return;
    }
    // The search begins at the end of the key, so a comma inside the quotes does not split it.
    const std::size_t comma = given.find(',', key->end);
    if (comma == std::string_view::npos) {
        System::Print("参数传递不正确 %s", text);
        return;
    }
    const std::string setText = "SET " + std::string(given.substr(comma + 1));
    std::lock_guard lock(statementLock_);
    const int result = SetAndAppend(table_.c_str(), keyField_.c_str(), key->quoted.c_str(), setText.c_str());
    if (result != 0) System::Print("保存没有成功 %d,%s", result, GetReturnInFo(result));
}

// The element's own methods return 1 even when a write is rejected or fails; such problems are
// only printed. Null arguments count as empty text, so they clear a name.
std::intptr_t WLogInfoDb::fun(int code, const char* args, Item* caller) {
    static const int fieldsCode = System::hascord("Fields", -1);
    static const int tableCode = System::hascord("TbName", -1);
    static const int keyCode = System::hascord("SelField", -1);
    static const int writeCode = System::hascord("WInfo", -1);
    static const int queueCode = System::hascord("WpInfo", -1);
    static const int keySetCode = System::hascord("WInfoSet", -1);
    const std::string text = args ? args : "";
    if (code == fieldsCode) {
        fields_ = text;
    } else if (code == tableCode) {
        table_ = text;
    } else if (code == keyCode) {
        keyField_ = text;
    } else if (code == writeCode) {
        if (table_.empty() || fields_.empty() || text.empty()) {
            System::Print("参数不正确 %s,%s,%s\n", table_.c_str(), fields_.c_str(), text.c_str());
        } else {
            std::lock_guard lock(statementLock_);
            Append(table_.c_str(), fields_.c_str(), text.c_str());
        }
    } else if (code == queueCode) {
        // Passes args rather than text, so that null stays null and is dropped instead of being
        // queued as an empty record.
        queueRecord(args);
    } else if (code == keySetCode) {
        writeKeyAndSet(args);
    } else {
        return CDataBase::fun(code, args, caller);
    }
    return 1;
}
