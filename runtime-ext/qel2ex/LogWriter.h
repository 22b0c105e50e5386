#pragma once
// WLogInfoDb ("WLogInfoDb"): a data source that writes log records into one table, at once on the
// calling thread, queued for its worker thread, or stored by key. Scripts only reach it by name.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include "core/items/ElementIdentity.h"
#include "qel2ex/DataBase.h"

class WLogInfoDb : public CDataBase {
public:
    QEL_ELEMENT(CDataBase)
    WLogInfoDb();
    // A copy owns no queue and no worker.
    WLogInfoDb(const WLogInfoDb& other);
    WLogInfoDb& operator=(const WLogInfoDb& other) = delete;
    // Stops the worker after it has written what is queued, and waits for it, at most endWaitMs: a
    // database that does not answer must not hold the program's exit.
    ~WLogInfoDb() override;
    // Deleting the element tells the worker to write what is queued and end.
    bool del() override;

    // The worker: passes of at most recordsPerPass records with a pause between; when the program
    // exits (or the element goes) it writes what is left and ends.
    void run() override;

    static constexpr int recordsPerPass = 10;
    static constexpr int pauseMs = 50;
    // How long the element's end waits for the worker to write what is left.
    static constexpr int endWaitMs = 5000;

    // Queues a record for the worker, starting it on first use.
    void queueRecord(const char* record);
    // Takes up to recordsPerPass records off the queue, oldest first.
    std::deque<std::string> takePass();

private:
    void writeRecord(const std::string& record);
    void writeKeyAndSet(const char* text);

    std::string fields_;
    std::string table_;
    std::string keyField_;
    std::mutex queueLock_;
    std::condition_variable wake_;
    std::deque<std::string> queue_;
    bool stopping_ = false;
    bool threadStarted_ = false;
    // Statements of the element never overlap: the worker and the calling thread share one handle.
    std::mutex statementLock_;
};
