// Item records of a view category with their dictionary defaults, and HTML tables of one
// category's data (plain, checked, and one saveframe's rows checked with its overrides).
#pragma once

#include <cstdio>
#include <memory>
#include <vector>

#include "CifViewObj.h"

class CifBuilder;
class CifFileObj;
class ISTable;
class QarnUtils;

// Record arrays come from the C allocator: the caller frees each default value and the
// array (free_item_obj_list, or the holder below).
CIFVIEWOBJITEM* build_item_obj_list(CifBuilder* cb, CifViewObj* vobj, const char* category,
                                    int* nItems);
// The view's items (no defaults) followed by one hidden record per other column of t;
// *nItems is set to the number of columns of t.
CIFVIEWOBJITEM* build_item_obj_list_w_table(CifViewObj* vobj, const char* category, int* nItems,
                                            ISTable* t);
void free_item_obj_list(CIFVIEWOBJITEM* items, int nItems);

// Holds a record array and its count; frees both with the holder.
class ItemRecords {
public:
    ItemRecords() = default;
    ItemRecords(CIFVIEWOBJITEM* items, int n) : items_(items), n_(items != nullptr ? n : 0) {}
    ~ItemRecords() { free_item_obj_list(items_, n_); }
    ItemRecords(const ItemRecords&) = delete;
    ItemRecords& operator=(const ItemRecords&) = delete;
    ItemRecords(ItemRecords&& o) noexcept : items_(o.items_), n_(o.n_) { o.items_ = nullptr; o.n_ = 0; }
    ItemRecords& operator=(ItemRecords&& o) noexcept {
        if (this != &o) {
            free_item_obj_list(items_, n_);
            items_ = o.items_;
            n_ = o.n_;
            o.items_ = nullptr;
            o.n_ = 0;
        }
        return *this;
    }
    int size() const { return n_; }
    CIFVIEWOBJITEM& operator[](int i) { return items_[i]; }
    const CIFVIEWOBJITEM& operator[](int i) const { return items_[i]; }

private:
    CIFVIEWOBJITEM* items_ = nullptr;
    int n_ = 0;
};

// The records of build_item_obj_list in their holder.
ItemRecords item_records(CifBuilder* cb, CifViewObj* vobj, const char* category);

// The column of each record's item in t, found by the item's own column name (so that a
// column the table lacks gives -1 and never shifts the others).
std::vector<int> item_columns(ISTable* t, const ItemRecords& records);
std::vector<int> item_columns(ISTable* t, const std::vector<const char*>& items);

// Writes the part of an item name after its first "." ("_cat.col" -> "col").
void print_table_attribute_name(FILE* fp, const char* string);

int display_durmessil(CifBuilder& cb, FILE* fp, CifFileObj* fobj, CifViewObj* vobj,
                      const char* blockId, const char* category);
int display_durmessil_w_check(FILE* fp, CifFileObj* fobj, CifViewObj* vobj, CifBuilder& cb,
                              const char* blockId, const char* category);
// saveFramesAlreadySeen: saveframe ids ended by a value below -99 (null: none).
int display_view_category_in_saveframe_as_table_w_check(
    FILE* fp, CifFileObj* fobj, CifViewObj* vobj, CifBuilder& cb, QarnUtils* bUtils,
    const char* blockId, const char* group, const char* category, int* saveFramesAlreadySeen,
    int& saveFrameToUse, int& numPrinted, bool vertical);
