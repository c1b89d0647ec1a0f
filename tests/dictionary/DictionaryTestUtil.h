// Helpers of the dictionary tests: compiling DDL2 text with the project's dictionary
// compiler, taking answers into holders, and damaging a compiled file on purpose through
// the item store (so that no binary fixture is written by hand).
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CifBuilder.h"
#include "DictionaryAnswer.h"
#include "FileNavigator.h"
#include "TestSupport.h"

namespace dictionary_test {

// Compiles the given DDL2 files into `output`; fails the test when the compiler does.
inline void Compile(const std::vector<std::string>& inputs, const std::string& output) {
    std::vector<std::string> args = {"-o", output};
    args.insert(args.end(), inputs.begin(), inputs.end());
    velk_test::RunResult r = velk_test::run_program(velk_test::program_path("dictcompile"), args);
    ASSERT_EQ(r.status, 0) << r.err;
}

// Writes `text` as name.dic in dir and compiles it to name.odb; returns the object file.
inline std::string CompileText(const velk_test::TempDir& dir, const std::string& text,
                               const std::string& name = "dict") {
    std::string source = dir.file(name + ".dic");
    std::string output = dir.file(name + ".odb");
    velk_test::write_file(source, text);
    Compile({source}, output);
    return output;
}

inline std::string SamplePath() { return velk_test::source_path("data/sample/cif_qarn.dic"); }

// The sample dictionary compiled into dir.
inline std::string CompileSample(const velk_test::TempDir& dir) {
    std::string output = dir.file("cif_qarn.dic.odb");
    Compile({SamplePath()}, output);
    return output;
}

inline std::string Text(char* answer) {
    DictText held(answer);
    return held ? std::string(held.get()) : std::string("(null)");
}

inline std::vector<std::string> Texts(const DictList& list) {
    std::vector<std::string> out;
    for (uWord i = 0; i < list.size(); ++i) out.push_back(list[i] != nullptr ? list[i] : "(null)");
    return out;
}

// Changes a compiled file in place through the item store, as a damaged or unusual file.
class Patcher {
public:
    explicit Patcher(const std::string& path) : path_(path) {
        EXPECT_EQ(nav_.OpenFile(path_.c_str(), UPDATE_MODE, 0), 0);
        EXPECT_EQ(nav_.ReadFileHeader(), 0);
    }
    ~Patcher() { EXPECT_EQ(nav_.CloseFile(), 0); }

    Word Location() {
        int err = 0;
        return nav_.GetWord(0, err);
    }

    // Object id of the named dictionary.
    Word Dictionary(const std::string& name) {
        return Lookup(Location() + 1, Location(), name);
    }

    // Object id of an item, category or subcategory of a dictionary, found through the
    // dictionary's name list (word 8, 6 or 7) and its id list (word 32, 34 or 33).
    Word Item(const std::string& dictionary, const std::string& name) {
        return Member(dictionary, DICT_ITEMS, DICT_ITEM_IDS, name);
    }
    Word Category(const std::string& dictionary, const std::string& id) {
        return Member(dictionary, DICT_CATEGORIES, DICT_CATEGORY_IDS, id);
    }

    std::vector<Word> WordsOf(Word object) {
        uWord n = 0;
        int err = 0;
        Word* w = nav_.GetWords(object, n, err);
        std::vector<Word> out(w, w + n);
        std::free(w);
        return out;
    }

    // Rewrites an object's attribute word array (a shorter one fits in place).
    void SetWords(Word object, std::vector<Word> words) {
        Word newItem = -1;
        ASSERT_EQ(nav_.UpdateWords(words.data(), static_cast<uWord>(words.size()), object, newItem), 0);
        ASSERT_EQ(newItem, object) << "the word array must stay where it was";
    }

    void SetWord(Word object, int word, Word value) {
        std::vector<Word> words = WordsOf(object);
        words[static_cast<std::size_t>(word)] = value;
        SetWords(object, words);
    }

    Word AppendStrings(std::vector<std::string> texts) {
        std::vector<char*> pointers;
        for (std::string& t : texts) pointers.push_back(t.data());
        char* none = nullptr;
        Word item = -1;
        EXPECT_EQ(nav_.WriteStrings(pointers.empty() ? &none : pointers.data(),
                                    static_cast<uWord>(pointers.size()), item), 0);
        return item;
    }

    Word AppendString(const std::string& text) {
        Word item = -1;
        EXPECT_EQ(nav_.WriteString(text.c_str(), item), 0);
        return item;
    }

    // Replaces a strings item in place (the new list must not need more room).
    void ReplaceStrings(Word item, std::vector<std::string> texts) {
        std::vector<char*> pointers;
        for (std::string& t : texts) pointers.push_back(t.data());
        Word newItem = -1;
        ASSERT_EQ(nav_.UpdateStrings(pointers.data(), static_cast<uWord>(pointers.size()), item, newItem), 0);
        ASSERT_EQ(newItem, item);
    }

    void SetItemZero(Word value) {
        Word newItem = -1;
        ASSERT_EQ(nav_.UpdateWord(value, 0, newItem), 0);
    }

private:
    Word Lookup(Word namesItem, Word idsItem, const std::string& name) {
        uWord n = 0, m = 0;
        int err = 0;
        char** names = nav_.GetStrings(namesItem, n, err);
        uWord* ids = nav_.GetUWords(idsItem, m, err);
        Word found = -1;
        for (uWord i = 0; i < n && i < m; ++i)
            if (name == names[i]) found = static_cast<Word>(ids[i]);
        for (uWord i = 0; i < n; ++i) std::free(names[i]);
        std::free(names);
        std::free(ids);
        EXPECT_GT(found, 0) << name << " is not in the file";
        return found;
    }

    Word Member(const std::string& dictionary, int namesWord, int idsWord, const std::string& name) {
        std::vector<Word> words = WordsOf(Dictionary(dictionary));
        return Lookup(words[static_cast<std::size_t>(namesWord)],
                      words[static_cast<std::size_t>(idsWord)], name);
    }

    std::string path_;
    FileNavigator nav_;
};

// A CifBuilder on `path` with the list built and `dictionary` selected.
struct OpenDictionary {
    explicit OpenDictionary(const std::string& path, const char* dictionary = "cif_qarn.dic")
        : builder(path.c_str()) {
        built = builder.BuildDictionaryList();
        selected = builder.SetContext(dictionary);
    }
    CifBuilder builder;
    int built;
    int selected;
};

}  // namespace dictionary_test

namespace dictionary_test {

// A small dictionary "small.dic": one category T, one subcategory, items whose names
// differ only in case of their first keyword letter, examples, enumerations and ranges.
inline const char* SmallDictionaryText() {
    return R"(data_small.dic
_dictionary.title   'Small dictionary'
_dictionary.version 1.0
loop_
_item_type_list.code
_item_type_list.primitive_code
_item_type_list.construct
 int   numb '[+-]?[0-9]+'
 float numb '-?[0-9]+[.]?[0-9]*'
save_T
  _category.id             T
  _category.description    'Test category.'
  _category.mandatory_code no
  loop_
  _category_key.name
   '_T.ID'
save_
save_pair
  _sub_category.id          pair
  _sub_category.description 'Two values.'
save_
save__T.ID
  _item.name               '_T.ID'
  _item.category_id        T
  _item.mandatory_code     yes
  _item_description.description 'Row number.'
  _item_type.code          int
  loop_
  _item_examples.case
  _item_examples.detail
   1 'first row'
   2 'second row'
   3 'third row'
save_
save__T.Ab
  _item.name               '_T.Ab'
  _item.category_id        T
  _item_type.code          float
  loop_
  _item_range.minimum
  _item_range.maximum
   0.0 1.0
   2.0 3.0
   5.0 5.0
save_
save__T.aa
  _item.name               '_T.aa'
  _item.category_id        T
  _item_type.code          int
  loop_
  _item_range.minimum
   0
   10
  loop_
  _item_enumeration.value
  _item_enumeration.detail
   1 one
   2 two
save_
)";
}

}  // namespace dictionary_test
