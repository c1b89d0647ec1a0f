// Fuzzes the dictionary readers with damaged dictionary object files: a small valid file
// is made once through the item store, each input patches bytes of it (5 bytes a patch:
// a 32-bit offset and the new byte) and may cut it short, and CifBuilder then answers
// every question it can about what it finds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "CifBuilder.h"
#include "DictionaryAnswer.h"
#include "FileNavigator.h"

namespace {

// A small dictionary object file is built, damaged and read back through CifBuilder. MakeBase
// writes it with Writer, whose methods return item numbers that later items store as references,
// and returns the file's bytes. Each run patches a copy of these bytes, writes it over the same
// file and lets AskEverything walk what can still be found. No answer is compared with an expected
// one, so a reader's fault shows only as a crash, a hang or a sanitizer report.
const char* kFile = "fuzz-dictionary.odb";

// Appends items one after another and remembers their numbers.
struct Writer {
    FileNavigator nav;
    Word Strings(std::vector<std::string> texts) {
        std::vector<char*> p;
        // The pointers refer to the by-value texts, which live until WriteStrings has returned.
        for (std::string& t : texts) p.push_back(t.data());
        Word item = -1;
        nav.WriteStrings(p.data(), static_cast<uWord>(p.size()), item);
        return item;
    }
    Word String(const char* text) {
        Word item = -1;
        nav.WriteString(text, item);
        return item;
    }
    Word Words(std::vector<Word> words) {
        Word item = -1;
        nav.WriteWords(words.data(), static_cast<uWord>(words.size()), item);
        return item;
    }
    Word UWords(std::vector<uWord> words) {
        Word item = -1;
        nav.WriteUWords(words.data(), static_cast<uWord>(words.size()), item);
        return item;
    }
};

// Dictionary "d" with items _T.a and _T.b (three examples, two details; two minima, one
// maximum), category T and subcategory s; the dictionary list is item 20 and 21.
std::string MakeBase() {
    constexpr Word kLocation = 20;
    {
        Writer w;
        w.nav.OpenFile(kFile, WRITE_MODE, 0);
        w.nav.ReadFileHeader();
        Word zero = -1;
        // This first item holds the number of the dictionary list before that list exists.
        // Counting from 0, twenty items come before the list, so it gets number 20; adding or
        // removing one above it means changing kLocation.
        w.nav.WriteWord(kLocation, zero);
        Word type = w.String("int");
        Word cases = w.Strings({"1", "2", "3"});
        // Three cases against two details, and two minima against one maximum, expose a reader
        // that uses one list's count for the other.
        Word details = w.Strings({"x", "y"});
        Word mins = w.Strings({"0", "5"});
        Word maxs = w.Strings({"9"});
        std::vector<Word> item(31, 0);
        item[1] = type;
        item[4] = cases;
        item[5] = details;
        item[11] = mins;
        item[12] = maxs;
        Word a = w.Words(item);
        Word b = w.Words(item);
        std::vector<Word> category(10, 0);
        category[2] = w.Strings({"_T.a"});
        Word c = w.Words(category);
        std::vector<Word> subcategory(4, 0);
        subcategory[0] = w.String("sub");
        Word s = w.Words(subcategory);
        std::vector<Word> dictionary(35, 0);
        dictionary[0] = w.String("title");
        dictionary[6] = w.Strings({"T"});
        dictionary[7] = w.Strings({"s"});
        dictionary[8] = w.Strings({"_T.a", "_T.b"});
        // The numbers follow the order of the names in slot 8; slots 33 and 34 pair with 7 and 6
        // in the same way.
        dictionary[32] = w.UWords({static_cast<uWord>(a), static_cast<uWord>(b)});
        dictionary[33] = w.UWords({static_cast<uWord>(s)});
        dictionary[34] = w.UWords({static_cast<uWord>(c)});
        Word d = w.Words(dictionary);
        if (w.UWords({static_cast<uWord>(d)}) != kLocation) std::abort();
        w.Strings({"d"});
        w.nav.CloseFile();
    }
    std::ifstream in(kFile, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void AskAboutItem(CifBuilder& dict, const char* name) {
    using ItemList = char** (CifBuilder::*)(const char*, uWord&);
    static const ItemList kLists[] = {
        &CifBuilder::GetItemExamplesCase, &CifBuilder::GetItemExamplesDetail,
        &CifBuilder::GetItemRangeMin,     &CifBuilder::GetItemRangeMax,
        &CifBuilder::GetItemEnumeration,  &CifBuilder::GetItemEnumerationDetail,
        &CifBuilder::GetItemRelated,      &CifBuilder::GetItemRelatedFunctionCode,
    };
    DictText type(dict.GetItemType(name));
    DictText regex(dict.GetItemRegex(name));
    for (ItemList get : kLists) {
        uWord n = 0;
        DictList list((dict.*get)(name, n), n);
    }
}

void AskEverything(CifBuilder& dict) {
    DictList names(dict.GetDictionaryNames(), dict.CountDictionaries());
    for (uWord d = 0; d < names.size(); ++d) {
        // The calls below take no dictionary name, so the context has to be set first; a name that
        // is refused is skipped.
        if (dict.SetContext(names[d]) != 0) continue;
        DictText title(dict.GetDictionaryTitle());
        uWord n = 0;
        DictList items(dict.GetDictionaryItems(n), n);
        // The cap bounds the work when a damaged count is huge: 16 items at 10 queries each make
        // at most 160 calls per dictionary.
        for (uWord i = 0; i < items.size() && i < 16; ++i) AskAboutItem(dict, items[i]);
        DictList categories(dict.GetDictionaryCategories(n), n);
        for (uWord i = 0; i < categories.size() && i < 16; ++i) {
            uWord k = 0;
            DictList keys(dict.GetCategoryKeys(categories[i], k), k);
            DictText description(dict.GetCategoryDescription(categories[i]));
        }
        DictList subcategories(dict.GetDictionarySubcategories(n), n);
        for (uWord i = 0; i < subcategories.size() && i < 16; ++i)
            DictText description(dict.GetSubcategoryDescription(subcategories[i]));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built once per process and kept in memory, because each run overwrites the file.
    static const std::string base = MakeBase();
    std::string bytes = base;
    std::size_t patches = size / 5;
    for (std::size_t i = 0; i < patches; ++i) {
        std::uint32_t offset = 0;
        std::memcpy(&offset, data + 5 * i, 4);
        // The modulo keeps any 32-bit offset inside the file, and a later patch wins over an
        // earlier one at the same place.
        bytes[offset % bytes.size()] = static_cast<char>(data[5 * i + 4]);
    }
    // Leftover bytes mean a cut, set by the last one: 12 input bytes give two patches, and a last
    // byte of 51 keeps a fifth of the file, 255 all of it and 0 nothing.
    if (size % 5 != 0) bytes.resize(bytes.size() * data[size - 1] / 255);
    {
        // The enclosing block closes the stream, so the bytes are written out before CifBuilder
        // opens the file.
        std::ofstream out(kFile, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    CifBuilder dict(kFile);
    if (dict.BuildDictionaryList() == 0) AskEverything(dict);
    return 0;
}
