// TableFileStore: the item stores of the table files this process has open, one per file
// (device and inode). A second open of a file the process already holds joins the store it
// holds (upgrading a reading store to update in place), and a store that is replaced by a
// create-mode write is dropped without writing its index; so no close drops the file's lock
// early, and no two stores of one process append to one file behind each other's backs.
#pragma once

#include <memory>

#include "FileNavigator.h"

class TableFileStore {
public:
    struct Entry;

    // One user's hold on a store. Moving it moves the hold; destruction discards it.
    class Lease {
    public:
        Lease() = default;
        ~Lease() { Discard(); }
        Lease(Lease&& other) noexcept = default;
        Lease& operator=(Lease&& other) noexcept;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;

        explicit operator bool() const { return _entry != nullptr; }
        FileNavigator* Nav() const;
        // The store's item-store mode: READ_MODE, UPDATE_MODE or WRITE_MODE.
        int StoreMode() const;
        // Items up to the end of the table file's directory in force: the last seven of them
        // are that directory (later items were appended by users that have not closed yet).
        Word Committed() const;
        void SetCommitted(Word items);
        bool SameStore(const Lease& other) const { return _entry && _entry == other._entry; }

        // Ends the hold. The last user closes the store (its item index and header are written
        // in the writing modes and the lock is released): 0 or the store's code.
        int Close();
        // Ends the hold without writing on this user's account. When it is the last hold, the
        // store is dropped unwritten, unless another user closed normally meanwhile and no
        // item followed that user's directory: then the store is closed for that user.
        void Discard();

    private:
        friend class TableFileStore;
        std::shared_ptr<Entry> _entry;
    };

    // Gives out a hold on the store of fileName in the item-store mode storeMode (READ_MODE,
    // UPDATE_MODE or WRITE_MODE; any other value reads). A file this process holds already is
    // joined: reading joins a reading or updating store; updating joins an updating store or
    // turns a reading one into an updating one; WRITE_MODE (which empties the file) replaces
    // the store only when `own` is its sole hold, dropping the earlier store unwritten.
    // Joining a store that empties the file, or emptying a file that other holds still use,
    // is refused with FILE_OPEN_ERROR: within one process it cannot wait for them. 0, or the
    // item store's code (the store has then been opened and discarded, or not opened at all).
    static int Acquire(const char* fileName, int storeMode, const Lease* own, Lease& out);
};
