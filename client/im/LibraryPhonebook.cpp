// The phonebook store: a file in the user's folder; only while logged in.
//
// The group and entry records in the lists are the library's own: the client renames a group or
// edits an entry by writing into them and makes no call after it, so the file is written from these
// records, not from a copy, whenever a lent list is released (releasing is the client's sign that
// it is done with them), on every change made through a call, and at Shutdown. A record keeps its
// address until the process ends: one taken out of the book (a deleted entry, the book of another
// user, a book let go at Shutdown) is set aside, not freed, as rows may still point at it.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "im/Library.h"
#include "im/Phonebook.h"

namespace wobbin {

std::int32_t Library::phonebookGroups(ImList* out) {
    if (!out) return kFail;
    *out = ImList{nullptr, releaseLentList};
    std::lock_guard lock(mutex_);
    LentPhonebook* book = lentPhonebook();
    if (!book) return kFail;
    ImListNode** tail = &out->first;
    for (const auto& group : book->groups) lend(tail, group.get());
    return 0;
}

std::int32_t Library::phonebookContacts(std::uint8_t group, ImList* out) {
    if (!out) return kFail;
    *out = ImList{nullptr, releaseLentList};
    std::lock_guard lock(mutex_);
    LentPhonebook* book = lentPhonebook();
    if (!book) return kFail;
    ImListNode** tail = &out->first;
    for (const auto& entry : book->entries)
        if (entry->group() == group) lend(tail, entry.get());
    return 0;
}

// A new group takes the smallest id from 1 that no group uses.
std::int32_t Library::addPhonebookGroup(const char* name, PhonebookGroupRecord* out) {
    if (!name) return kFail;
    std::lock_guard lock(mutex_);
    LentPhonebook* book = lentPhonebook();
    if (!book) return kFail;
    int id = 1;
    for (; id < 256 && book->group(static_cast<std::uint8_t>(id)); ++id) {
    }
    if (id == 256) return kFail;
    auto record = std::make_unique<PhonebookGroupRecord>();
    record->bytes[0] = static_cast<std::uint8_t>(id);
    detail::putText(record->bytes + 1, 11, cutGbk(name, 10).c_str());
    book->groups.push_back(std::move(record));
    if (!writeLentPhonebook()) {
        book->groups.pop_back();  // nobody has seen it yet
        return kFail;
    }
    if (out) *out = *book->groups.back();
    return 0;
}

std::int32_t Library::deletePhonebookGroup(std::uint8_t id) {
    std::lock_guard lock(mutex_);
    LentPhonebook* book = lentPhonebook();
    if (!book || !book->group(id)) return kFail;
    retire(book->groups, [&](const PhonebookGroupRecord& g) { return g.id() == id; });
    retire(book->entries, [&](const PhonebookEntry& e) { return e.group() == id; });
    return writeLentPhonebook() ? 0 : kFail;
}

// A contact is the lent record itself, or else is known by its group and name: saving one of the
// same replaces it.
std::int32_t Library::savePhonebookContact(const PhonebookEntry* entry, bool remove) {
    if (!entry) return kFail;
    const std::string name = cutGbk(entry->name(), 20);
    if (name.empty()) return kFail;
    std::lock_guard lock(mutex_);
    LentPhonebook* book = lentPhonebook();
    if (!book || !book->group(entry->group())) return kFail;
    auto same = std::find_if(book->entries.begin(), book->entries.end(),
                             [&](const auto& e) { return e.get() == entry; });
    if (same == book->entries.end())
        same = std::find_if(book->entries.begin(), book->entries.end(), [&](const auto& e) {
            return e->group() == entry->group() && cutGbk(e->name(), 20) == name;
        });
    if (remove) {
        if (same == book->entries.end()) return kFail;
        const PhonebookEntry* gone = same->get();
        retire(book->entries, [&](const PhonebookEntry& e) { return &e == gone; });
    } else {
        PhonebookEntry stored{};
        stored.bytes[0] = entry->group();
        detail::putText(stored.bytes + 1, 21, name.c_str());
        detail::putText(stored.bytes + 22, 21, cutGbk(entry->mobile(), 20).c_str());
        detail::putText(stored.bytes + 43, 21, cutGbk(entry->fixedLine(), 20).c_str());
        detail::putText(stored.bytes + 64, 21, cutGbk(entry->phs(), 20).c_str());
        if (same != book->entries.end()) **same = stored;  // in place: lent pointers stay good
        else book->entries.push_back(std::make_unique<PhonebookEntry>(stored));
    }
    return writeLentPhonebook() ? 0 : kFail;
}

void Library::flushPhonebook() {
    std::lock_guard lock(mutex_);
    writeLentPhonebook();
}

// Missing: empty.
std::string Library::fileText(const fs::path& file) {
    std::ifstream in{file, std::ios::binary};
    if (!in) return {};
    std::ostringstream read;
    read << in.rdbuf();
    return read.str();
}

// Under the lock: the logged-in user's book, read from the file on first use (missing: empty).
// Damaged: none, and nothing writes over it. Another user's book is written and set aside first.
Library::LentPhonebook* Library::lentPhonebook() {
    const fs::path user = userFolder();
    if (user.empty()) return nullptr;
    const fs::path file = user / "Phonebook.txt";
    const std::string text = fileText(file);
    // A file changed by someone else since is read again, as a file of another user is.
    if (phonebook_ && phonebook_->file == file && phonebook_->written == text) return &*phonebook_;
    dropLentPhonebook();
    const auto book = parsePhonebook(text);
    if (!book) {
        std::fprintf(stderr, "Wobbin: %s is damaged; it is left as it is\n", file.c_str());
        return nullptr;
    }
    LentPhonebook& lent = phonebook_.emplace();
    lent.file = file;
    lent.written = text;
    for (const PhonebookGroup& g : book->groups) {
        auto& record = *lent.groups.emplace_back(std::make_unique<PhonebookGroupRecord>());
        record.bytes[0] = g.id;
        detail::putText(record.bytes + 1, 11, g.name.c_str());
    }
    for (const PhonebookContact& c : book->contacts) {
        auto& entry = *lent.entries.emplace_back(std::make_unique<PhonebookEntry>());
        entry.bytes[0] = c.group;
        detail::putText(entry.bytes + 1, 21, c.name.c_str());
        detail::putText(entry.bytes + 22, 21, c.mobile.c_str());
        detail::putText(entry.bytes + 43, 21, c.fixedLine.c_str());
        detail::putText(entry.bytes + 64, 21, c.phs.c_str());
    }
    return &lent;
}

// Under the lock: the file from the records as they are now. The client writes raw bytes, so the
// texts are cut again, a group id seen twice is kept once and an entry of no group is left out:
// the file must stay readable.
bool Library::writeLentPhonebook() {
    if (!phonebook_) return true;
    Phonebook book;
    for (const auto& g : phonebook_->groups) {
        if (std::any_of(book.groups.begin(), book.groups.end(), [&](const PhonebookGroup& o) { return o.id == g->id(); }))
            continue;
        book.groups.push_back(PhonebookGroup{g->id(), cutGbk(g->name(), 10)});
    }
    for (const auto& e : phonebook_->entries) {
        if (!phonebook_->group(e->group())) continue;
        book.contacts.push_back(PhonebookContact{e->group(), cutGbk(e->name(), 20), cutGbk(e->mobile(), 20),
                                                 cutGbk(e->fixedLine(), 20), cutGbk(e->phs(), 20)});
    }
    std::string text = book.text();
    if (text == phonebook_->written) return true;
    if (fileText(phonebook_->file) != phonebook_->written) {
        std::fprintf(stderr, "Wobbin: %s was changed by someone else; it is left as it is\n",
                     phonebook_->file.c_str());
        return false;
    }
    std::error_code error;
    fs::create_directories(phonebook_->file.parent_path(), error);
    if (!writeAtomically(phonebook_->file, text)) return false;
    phonebook_->written = std::move(text);
    return true;
}

// Under the lock: written, then every record retired; the next use reads the file again.
void Library::dropLentPhonebook() {
    if (!phonebook_) return;
    writeLentPhonebook();
    retire(phonebook_->groups, [](const PhonebookGroupRecord&) { return true; });
    retire(phonebook_->entries, [](const PhonebookEntry&) { return true; });
    phonebook_.reset();
}

void Library::releaseLentList(ImList* list) {
    releaseList(list);
    library().flushPhonebook();
}

}  // namespace wobbin
