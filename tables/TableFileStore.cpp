// Per-process registry of the item stores of open table files: one store per file, shared by
// every user in the process, so that locks and item indices stay whole however often a file
// is reopened.
#include "TableFileStore.h"

#include <algorithm>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "jeq_misclib.h"

struct TableFileStore::Entry {
    std::string name; // the navigator keeps a pointer to it
    std::unique_ptr<FileNavigator> nav;
    int mode = READ_MODE;
    int users = 0;
    dev_t dev = 0;
    ino_t ino = 0;
    pid_t pid = 0;
    Word committed = 0;
    bool closedByUser = false; // a user closed normally while others still held the store
};

namespace {

using EntryPtr = std::shared_ptr<TableFileStore::Entry>;

// Never destroyed, so holds released by objects destroyed at exit still find it.
std::vector<EntryPtr>& Entries() {
    static auto* entries = new std::vector<EntryPtr>;
    return *entries;
}

int NormalMode(int storeMode) {
    return storeMode == UPDATE_MODE || storeMode == WRITE_MODE ? storeMode : READ_MODE;
}

// The entry of this process for the file at fileName, if the file exists and is held.
EntryPtr FindHeld(const char* fileName) {
    struct stat st {};
    if (stat(fileName, &st) != 0)
        return nullptr;
    const pid_t self = getpid();
    for (const auto& e : Entries()) {
        // A child of fork inherits the records but not the locks: it never joins them.
        if (e->pid == self && e->dev == st.st_dev && e->ino == st.st_ino)
            return e;
    }
    return nullptr;
}

void Forget(const EntryPtr& entry) {
    auto& entries = Entries();
    entries.erase(std::remove(entries.begin(), entries.end(), entry), entries.end());
}

// A new navigator on name, open in mode with its header read; nullptr and the code on failure
// (the navigator is then dropped without writing anything).
std::unique_ptr<FileNavigator> OpenStore(const std::string& name, int mode, int& rc) {
    auto nav = std::make_unique<FileNavigator>();
    rc = nav->OpenFile(name.c_str(), mode, 0);
    if (rc == NO_ERROR)
        rc = nav->ReadFileHeader();
    if (rc != NO_ERROR)
        return nullptr;
    return nav;
}

// Swaps the entry's navigator for a new one in mode. The new one is opened (and locked) while
// the old one still holds the file, and the old one is dropped unwritten, so the process's
// lock never lapses.
int Reopen(TableFileStore::Entry& e, int mode) {
    int rc = NO_ERROR;
    auto nav = OpenStore(e.name, mode, rc);
    if (!nav)
        return rc;
    e.nav = std::move(nav); // the old store goes without CloseFile: nothing of it is written
    e.mode = mode;
    e.committed = e.nav->GetNumItems();
    return NO_ERROR;
}

int Refuse(const char* fileName, const char* why) {
    jeq_log_message(1, "Table file %s: %s", fileName, why);
    return FILE_OPEN_ERROR;
}

} // namespace

// ---- holds

TableFileStore::Lease& TableFileStore::Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        Discard();
        _entry = std::move(other._entry);
    }
    return *this;
}

FileNavigator* TableFileStore::Lease::Nav() const {
    return _entry ? _entry->nav.get() : nullptr;
}

int TableFileStore::Lease::StoreMode() const {
    return _entry ? _entry->mode : -1;
}

Word TableFileStore::Lease::Committed() const {
    return _entry ? _entry->committed : 0;
}

void TableFileStore::Lease::SetCommitted(Word items) {
    if (_entry)
        _entry->committed = items;
}

int TableFileStore::Lease::Close() {
    if (!_entry)
        return FILE_NOT_OPEN;
    EntryPtr e = std::move(_entry);
    if (--e->users > 0) {
        e->closedByUser = true;
        return NO_ERROR;
    }
    Forget(e);
    return e->nav->CloseFile();
}

void TableFileStore::Lease::Discard() {
    if (!_entry)
        return;
    EntryPtr e = std::move(_entry);
    if (--e->users > 0)
        return;
    Forget(e);
    // Writing the index now would make items of this user the file's last ones, where the
    // directory of the user that closed must stay last.
    if (e->closedByUser && e->nav->GetNumItems() == e->committed)
        e->nav->CloseFile();
}

// ---- opening

int TableFileStore::Acquire(const char* fileName, int storeMode, const Lease* own, Lease& out) {
    if (fileName == nullptr)
        return FILENAME_INVALID;
    const int mode = NormalMode(storeMode);
    EntryPtr held = FindHeld(fileName);
    if (held) {
        const bool soleOwner = own != nullptr && own->_entry == held && held->users == 1;
        if (mode == WRITE_MODE) {
            if (!soleOwner)
                return Refuse(fileName, "cannot be emptied while this process still uses it");
            const int rc = Reopen(*held, WRITE_MODE);
            if (rc != NO_ERROR)
                return rc;
        } else if (held->mode == WRITE_MODE) {
            return Refuse(fileName, "is being written anew by this process");
        } else if (mode == UPDATE_MODE && held->mode == READ_MODE) {
            const int rc = Reopen(*held, UPDATE_MODE);
            if (rc != NO_ERROR)
                return rc;
        }
        ++held->users;
        out = Lease();
        out._entry = held;
        return NO_ERROR;
    }

    auto e = std::make_shared<Entry>();
    e->name = fileName;
    int rc = NO_ERROR;
    e->nav = OpenStore(e->name, mode, rc);
    if (!e->nav)
        return rc;
    struct stat st {};
    if (stat(fileName, &st) != 0) {
        e->nav.reset();
        return FILE_OPEN_ERROR;
    }
    e->mode = mode;
    e->users = 1;
    e->dev = st.st_dev;
    e->ino = st.st_ino;
    e->pid = getpid();
    e->committed = e->nav->GetNumItems();
    Entries().push_back(e);
    out = Lease();
    out._entry = e;
    return NO_ERROR;
}
