// The two destinations of a stored run's items: appending them to an item store, and
// comparing them with a run the store already holds.
#include "RunSink.h"

// The store refuses null arrays even when they are empty.
namespace {
// Feeds a run's items, one call per item, either into a store through _nav's write calls or
// against items already there through its Holds calls. The appender passes each write's code and
// index to Note, which gathers them in _failure and _first. The matcher checks item _next, steps
// on by one per call and keeps its verdict in _same. Calls must come in the order of the run,
// because nothing else tells which item a value belongs to.
char g_noText[] = "";
char* g_noTexts[] = {g_noText};
const Word g_noWord = 0;
const uWord g_noUWord = 0;
} // namespace

// ---- appending

void RunAppender::Note(int code, Word item) {
    if (code != 0) {
        _nav->PrintError(code);
        // A later failure is printed too, but the code kept is that of the first.
        if (_failure == 0)
            _failure = code;
    } else if (_first < 0) {
        _first = item;
    }
}

void RunAppender::String(const char* text) {
    Word item = -1;
    const int code = _nav->WriteString(text, item);
    Note(code, item);
}

void RunAppender::Strings(char** texts, uWord n) {
    Word item = -1;
    const int code = _nav->WriteStrings(n == 0 ? g_noTexts : texts, n, item);
    Note(code, item);
}

void RunAppender::WordItem(Word value) {
    Word item = -1;
    const int code = _nav->WriteWord(value, item);
    Note(code, item);
}

void RunAppender::Words(const Word* values, uWord n) {
    Word item = -1;
    const int code = _nav->WriteWords(const_cast<Word*>(n == 0 ? &g_noWord : values), n, item);
    Note(code, item);
}

void RunAppender::UWords(const uWord* values, uWord n) {
    Word item = -1;
    const int code = _nav->WriteUWords(const_cast<uWord*>(n == 0 ? &g_noUWord : values), n, item);
    Note(code, item);
}

// ---- comparing

template <class Check>
void RunMatcher::Next(Check check) {
    // After the first mismatch no item is read again, yet _next still counts on.
    if (_same)
        _same = check(_next);
    ++_next;
}

void RunMatcher::String(const char* text) {
    Next([&](Word item) { return _nav->HoldsString(item, text); });
}

void RunMatcher::Strings(char** texts, uWord n) {
    Next([&](Word item) { return _nav->HoldsStrings(item, n == 0 ? g_noTexts : texts, n); });
}

void RunMatcher::WordItem(Word value) {
    Next([&](Word item) { return _nav->HoldsWord(item, value); });
}

void RunMatcher::Words(const Word* values, uWord n) {
    Next([&](Word item) { return _nav->HoldsWords(item, n == 0 ? &g_noWord : values, n); });
}

void RunMatcher::UWords(const uWord* values, uWord n) {
    Next([&](Word item) { return _nav->HoldsUWords(item, n == 0 ? &g_noUWord : values, n); });
}

// Only the item's kind is compared; the value passed in is ignored.
void RunMatcher::CursorWord(Word) {
    Next([&](Word item) { return _nav->HoldsKind(item, WORD_TYPE); });
}
