// Numbers and status codes of the item store (block file and navigator): its 32-bit
// integer types and the negative codes every item-store operation answers with.
#pragma once

#include <cstdint>

// The numbers of the item store and its files: 32-bit, in the machine's byte order.
using Word = std::int32_t;
using uWord = std::uint32_t;

// Item-store status codes. Callers test the sign; PrintError of the navigator gives the texts.
enum : int {
    NO_ERROR = 0,
    FILENAME_INVALID = -2,
    FILE_OPEN_ERROR = -3,
    LSEEK_ERROR = -4,
    FILE_NOT_OPEN = -5,
    READ_BLOCK_OUT_OF_RANGE = -6,
    WRITE_BLOCK_OUT_OF_RANGE = -7,
    STRING_NULL_BEFORE_WRITE = -8,
    STRINGS_NULL_BEFORE_WRITE = -9,
    WORDS_NULL_BEFORE_WRITE = -10,
    UWORDS_NULL_BEFORE_WRITE = -11,
    MINIMUM_BYTES_NOT_READ = -12,
    FILE_NOT_READ_MODE = -14,
    FILE_IS_READ_MODE = -15,
    FILE_NOT_WRITE_MODE = -16,
    ALLOCATION_ERROR = -17,
    // A write(2) or sync that failed or came back short (full disk, size limit, I/O error).
    FILE_WRITE_ERROR = -18,
    // A read(2) that failed outright (not a short read, which is no error at this level).
    FILE_READ_ERROR = -19,
    FILE_HEADER_SIZE_INCONSISTENT = -20,
    FILE_HEADER_INCONSISTENCY = -21,
    HEADER_NOT_READ_YET = -30,
    INDEX_OUT_OF_RANGE = -31,
    NOT_ENOUGH_BYTES_READ = -32,
    EXPECTED_STRING_TYPE = -40,
    EXPECTED_STRINGS_TYPE = -41,
    EXPECTED_WORD_TYPE = -42,
    EXPECTED_WORDS_TYPE = -43,
    EXPECTED_UWORD_TYPE = -44,
    EXPECTED_UWORDS_TYPE = -45,
    STRING_TYPE_INTEGRITY_ERROR = -50,
    STRINGS_TYPE_INTEGRITY_ERROR = -51,
    WORD_TYPE_INTEGRITY_ERROR = -52,
    WORDS_TYPE_INTEGRITY_ERROR = -53,
    UWORD_TYPE_INTEGRITY_ERROR = -54,
    UWORDS_TYPE_INTEGRITY_ERROR = -55,
    DATA_ITEM_HAS_BEEN_DELETED = -60,
    INDEX_NOT_CONSTRUCTED = -75,
    BUILD_LIST_ERROR = -80,
    KEYS_NOT_SET = -85,
    UWORD_OVERFLOW = -90,
};
