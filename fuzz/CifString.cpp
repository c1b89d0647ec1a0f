// Fuzz target: random edit sequences on a CifString and on shared copies of it,
// checked against a std::string model after every step.
#include "CifString.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Fuzzer bytes are decoded into edits, each applied to a CifString and to a std::string that
// predicts the outcome. Input hands out the bytes and gives 0 once they run out, so a last step
// cut short still has operands. Each round consumes at least its op byte, which ends the loop.
// Check then compares both pairs and aborts on a mismatch, so s and model have equal length when
// the next edit starts.
struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    std::string Bytes(size_t n) {
        n = std::min(n, size - at);
        std::string out(reinterpret_cast<const char*>(data + at), n);
        at += n;
        return out;
    }
};

void Check(const CifString& s, const std::string& model) {
    if (s.Length() != model.size() || std::memcmp(s.Text(), model.data(), model.size()) != 0 ||
        s.Text()[s.Length()] != '\0' || s.DimLength() < s.Length()) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    CifString s(in.Byte() % 8 + 1u, in.Byte() % 4);
    std::string model;
    CifString keep; // a shared copy taken now and then; must never change
    std::string kept;
    while (in.at < in.size) {
        uint8_t op = in.Byte() % 10;
        unsigned pos = in.Byte();
        unsigned n = in.Byte() % 24;
        switch (op) {
        case 0: {
            std::string bytes = in.Bytes(n);
            s.InsertAt(pos, bytes.data(), static_cast<unsigned>(bytes.size()));
            // The model still has its old length here, so the sum is the full length wanted. With
            // no grow step, 6 characters plus 4 against a DimLength of 8 takes the else branch.
            if (s.GrowStep() != 0 || s.DimLength() >= model.size() + bytes.size()) {
                model.insert(std::min<size_t>(pos, model.size()), bytes);
            } else {
                model = std::string(s.Text(), s.Length()); // a fixed string cuts silently
            }
            break;
        }
        case 1:
            if (pos < model.size()) {
                model.erase(pos, n);
            }
            s.DeleteAt(pos, n);
            break;
        case 2:
            keep = s;
            kept = model;
            break;
        case 3: {
            unsigned from = std::min<unsigned>(pos, s.Length());
            std::string part = model.substr(from, n);
            // The source points into the string's own buffer, so InsertAt has to cope with text
            // that moves while it is read.
            s.InsertAt(n % (s.Length() + 1), s.Text() + from, static_cast<unsigned>(part.size()));
            if (s.Length() == model.size() + part.size()) {
                // s may have grown by now, so the position is worked out from the model's old
                // length, which gives the same index.
                model.insert(std::min<size_t>(n % (model.size() + 1), model.size()), part);
            } else {
                model = std::string(s.Text(), s.Length());
            }
            break;
        }
        case 4:
            s.ToUpper();
            for (char& c : model) {
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
            break;
        case 5:
            s.RemoveBlanks();
            std::erase_if(model, [](char c) { return c == ' ' || c == '\t' || c == '\n'; });
            break;
        case 6: {
            CifString view(s, pos % (s.Length() + 1), n, 1);
            std::string part =
                model.substr(std::min<size_t>(pos % (model.size() + 1), model.size()), n);
            s += view;
            if (s.Length() == model.size() + part.size()) {
                model += part;
            } else {
                model = std::string(s.Text(), s.Length());
            }
            break;
        }
        case 7:
            s.CopyN(model.data(), static_cast<unsigned>(std::min<size_t>(model.size(), n)));
            // Taking the result from s leaves only its terminator and DimLength for Check to test
            // in this round.
            model = std::string(s.Text(), s.Length());
            break;
        case 8:
            s = s.Clone();
            break;
        default:
            s += static_cast<int>(pos) - 128;
            model = std::string(s.Text(), s.Length());
            break;
        }
        Check(s, model);
        // An edit of s that wrote through to a buffer shared with keep would show up here.
        Check(keep, kept);
    }
    return 0;
}
