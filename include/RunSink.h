// RunSink: where the items of a stored run go, one after another: appended to an item store,
// or compared with a run the store holds already, so that a table file can tell a table (or
// a directory) that would be written exactly as stored from one that really changed.
#pragma once

#include "FileNavigator.h"

class RunSink {
public:
    virtual ~RunSink() = default;
    virtual void String(const char* text) = 0;
    virtual void Strings(char** texts, uWord n) = 0;
    virtual void WordItem(Word value) = 0;
    virtual void Words(const Word* values, uWord n) = 0;
    virtual void UWords(const uWord* values, uWord n) = 0;
    // A word that records where a walk over an index last stopped. It is written like any
    // word, but a comparison takes any word there: no reader relies on it, so a search made
    // after loading does not by itself make a table differ from its stored run.
    virtual void CursorWord(Word value) { WordItem(value); }
};

// Appends each item to the store. The first failing append's code is kept (and written to
// the store's log); the run goes on with the next item.
class RunAppender : public RunSink {
public:
    explicit RunAppender(FileNavigator* nav) : _nav(nav) {}
    void String(const char* text) override;
    void Strings(char** texts, uWord n) override;
    void WordItem(Word value) override;
    void Words(const Word* values, uWord n) override;
    void UWords(const uWord* values, uWord n) override;
    // The item number of the first item appended (-1 before any), and the first failure.
    Word First() const { return _first; }
    int Failure() const { return _failure; }
    // The first failure's code, else the first item's number.
    int Result() const { return _failure != 0 ? _failure : _first; }

private:
    void Note(int code, Word item);
    FileNavigator* _nav;
    Word _first = -1;
    int _failure = 0;
};

// Compares each item with the store's item at the next number, from `first` on. Once an
// item differs (or cannot be read) the rest is not looked at.
class RunMatcher : public RunSink {
public:
    RunMatcher(FileNavigator* nav, Word first) : _nav(nav), _next(first) {}
    void String(const char* text) override;
    void Strings(char** texts, uWord n) override;
    void WordItem(Word value) override;
    void Words(const Word* values, uWord n) override;
    void UWords(const uWord* values, uWord n) override;
    void CursorWord(Word value) override;
    bool Same() const { return _same; }

private:
    template <class Check>
    void Next(Check check);
    FileNavigator* _nav;
    Word _next;
    bool _same = true;
};
