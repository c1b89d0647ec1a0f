// Compressed zeros: one deflate block of fixed codes (a literal zero, then matches of 258
// bytes at distance 1), its CRC-32 found by raising the CRC's one-byte step to the size, and
// the compress program's LZW codes, each of which gives one byte more than the one before. A
// repeated text is deflated alike (matches at the distance of its pattern), its CRC-32 counted
// byte by byte as the text would be unpacked.
#include "CompressedZeros.h"

#include <array>
#include <cstdint>
#include <initializer_list>

namespace velk_test {

namespace {

// Bits gathered from the least significant end, as deflate and compress both store them.
class BitWriter {
public:
    void bits(std::uint32_t value, int count)
    {
        for (int i = 0; i < count; ++i) {
            pending_ |= ((value >> i) & 1u) << filled_;
            if (++filled_ == 8) flush_byte();
        }
    }
    // A Huffman code, whose bits go most significant first.
    void code(std::uint32_t value, int count)
    {
        for (int i = count - 1; i >= 0; --i) bits((value >> i) & 1u, 1);
    }
    std::size_t bit_count() const { return out_.size() * 8 + filled_; }
    std::string finish()
    {
        if (filled_ > 0) flush_byte();
        return out_;
    }

private:
    void flush_byte()
    {
        out_ += static_cast<char>(pending_);
        pending_ = 0;
        filled_ = 0;
    }
    std::string out_;
    std::uint32_t pending_ = 0;
    int filled_ = 0;
};

void put_le(std::string& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// Fields of a header, each a value and its width in bytes.
struct Field {
    std::uint64_t value;
    int bytes;
};

void put_fields(std::string& out, std::initializer_list<Field> fields)
{
    for (const Field& f : fields) put_le(out, f.value, f.bytes);
}

// A literal byte in the fixed Huffman codes.
void literal(BitWriter& w, unsigned char byte)
{
    if (byte < 144) w.code(0x30u + byte, 8);
    else w.code(0x190u + (byte - 144u), 9);
}

// One final block of fixed codes for `prefix`, then `pattern` (one to four bytes) repeated up to
// `size` bytes in all: the prefix and the pattern's first round as literals, then matches of 258
// bytes at the pattern's distance, then literals for what is left.
std::string deflate_of_repeats(const std::string& prefix, const std::string& pattern, unsigned long long size)
{
    constexpr unsigned kLongestMatch = 258;
    BitWriter w;
    w.bits(1, 1); // the final block
    w.bits(1, 2); // fixed codes
    for (unsigned char c : prefix) literal(w, c);
    unsigned long long left = size - prefix.size(), at = 0;
    for (; at < pattern.size() && left > 0; ++at, --left) literal(w, static_cast<unsigned char>(pattern[at]));
    for (; left >= kLongestMatch; left -= kLongestMatch, at += kLongestMatch) {
        w.code(0xc5, 8);                                      // length 258: code 285, no extra bits
        w.code(static_cast<std::uint32_t>(pattern.size() - 1), 5); // distances 1 to 4: codes 0 to 3, no extra bits
    }
    for (; left > 0; --left, ++at) literal(w, static_cast<unsigned char>(pattern[at % pattern.size()]));
    w.code(0, 7); // end of block
    return w.finish();
}

std::string deflate_of_zeros(unsigned long long size) { return deflate_of_repeats("", std::string(1, '\0'), size); }

// The CRC-32 of a text, byte by byte as it is made, so that it is never held whole.
class Crc32 {
public:
    Crc32()
    {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int bit = 0; bit < 8; ++bit) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            table_[i] = c;
        }
    }
    void add(unsigned char byte) { crc_ = table_[(crc_ ^ byte) & 0xffu] ^ (crc_ >> 8); }
    std::uint32_t value() const { return crc_ ^ 0xFFFFFFFFu; }

private:
    std::array<std::uint32_t, 256> table_{};
    std::uint32_t crc_ = 0xFFFFFFFFu;
};

using Matrix = std::array<std::uint32_t, 32>;

std::uint32_t times(const Matrix& m, std::uint32_t v)
{
    std::uint32_t r = 0;
    for (int i = 0; v != 0; ++i, v >>= 1)
        if (v & 1u) r ^= m[i];
    return r;
}

// The CRC-32 of `size` zero bytes: the register's step over one zero byte is linear, so the
// step over all of them is its power.
std::uint32_t crc32_of_zeros(unsigned long long size)
{
    Matrix step{};
    for (int i = 0; i < 32; ++i) {
        std::uint32_t c = 1u << i;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        step[i] = c;
    }
    std::uint32_t crc = 0xFFFFFFFFu;
    for (; size != 0; size >>= 1) {
        if (size & 1u) crc = times(step, crc);
        Matrix squared{};
        for (int i = 0; i < 32; ++i) squared[i] = times(step, step[i]);
        step = squared;
    }
    return crc ^ 0xFFFFFFFFu;
}

} // namespace

std::string gzip_of_zeros(unsigned long long size)
{
    std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    out += deflate_of_zeros(size);
    put_le(out, crc32_of_zeros(size), 4);
    put_le(out, size & 0xffffffffu, 4);
    return out;
}

std::string gzip_of_repeats(const std::string& prefix, const std::string& pattern, unsigned long long size)
{
    std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    out += deflate_of_repeats(prefix, pattern, size);
    Crc32 crc;
    for (unsigned char c : prefix) crc.add(c);
    // The pattern's bytes in turn, without a division for each.
    std::size_t next = 0;
    for (unsigned long long n = size - prefix.size(); n > 0; --n) {
        crc.add(static_cast<unsigned char>(pattern[next]));
        if (++next == pattern.size()) next = 0;
    }
    put_le(out, crc.value(), 4);
    put_le(out, size & 0xffffffffu, 4);
    return out;
}

namespace {

// A zip archive of one deflated entry.
std::string zip_of_deflated(const std::string& data, std::uint32_t crc, unsigned long long size,
                            const std::string& name)
{
    // The fields both headers share: version 2.0, no flags, deflated, 1980-01-01 00:00, the
    // sizes and the name's length, no extra field.
    const auto common = [&](std::string& h) {
        put_fields(h, {{20, 2}, {0, 2}, {8, 2}, {0, 2}, {0x21, 2}, {crc, 4}, {data.size(), 4}, {size, 4},
                       {name.size(), 2}, {0, 2}});
    };
    std::string out;
    put_le(out, 0x04034b50, 4);
    common(out);
    out += name + data;
    const std::size_t directory = out.size();
    put_le(out, 0x02014b50, 4);
    put_le(out, 20, 2); // made by
    common(out);
    // No comment, disk 0, no attributes, the local header at the start.
    put_fields(out, {{0, 2}, {0, 2}, {0, 2}, {0, 4}, {0, 4}});
    out += name;
    const std::size_t directorySize = out.size() - directory;
    // The end of the directory: one entry on disk 0, no comment.
    put_fields(out, {{0x06054b50, 4}, {0, 2}, {0, 2}, {1, 2}, {1, 2}, {directorySize, 4}, {directory, 4}, {0, 2}});
    return out;
}

} // namespace

std::string zip_of_zeros(unsigned long long size, const std::string& name)
{
    return zip_of_deflated(deflate_of_zeros(size), crc32_of_zeros(size), size, name);
}

std::string zip_of_text(const std::string& text, const std::string& name)
{
    BitWriter w;
    w.bits(1, 1); // the final block
    w.bits(1, 2); // fixed codes
    Crc32 crc;
    for (unsigned char c : text) {
        literal(w, c);
        crc.add(c);
    }
    w.code(0, 7); // end of block
    return zip_of_deflated(w.finish(), crc.value(), text.size(), name);
}

std::string compress_of_zeros(unsigned long long size)
{
    // The codes: a literal zero, then each new entry at once (the string before it and one
    // zero more), so that the k-th code gives k bytes; a last code of an entry made before gives
    // what is left.
    std::string out("\x1f\x9d\x90", 3); // 16-bit codes, block mode
    constexpr unsigned kFirstEntry = 257, kMaxBits = 16;
    constexpr unsigned kMaxMaxCode = 1u << kMaxBits;
    BitWriter w;
    unsigned bitsPerCode = 9, maxCode = (1u << 9) - 1, freeEntry = kFirstEntry;
    std::size_t segmentStart = 0;
    bool first = true;
    // The reader widens its codes when its next entry passes the widest code; before that it
    // skips to the end of the group of eight codes it is in.
    const auto emit = [&](unsigned code) {
        if (freeEntry > maxCode) {
            const std::size_t group = 8u * bitsPerCode;
            const std::size_t used = (w.bit_count() - segmentStart) % group;
            if (used != 0) w.bits(0, static_cast<int>(group - used));
            segmentStart = w.bit_count();
            ++bitsPerCode;
            maxCode = bitsPerCode == kMaxBits ? kMaxMaxCode : (1u << bitsPerCode) - 1;
        }
        w.bits(code, static_cast<int>(bitsPerCode));
        if (!first && freeEntry < kMaxMaxCode) ++freeEntry;
        first = false;
    };
    // Entry kFirstEntry + i holds i + 2 zero bytes.
    const auto entry_of_length = [&](unsigned long long length) {
        return length == 1 ? 0u : kFirstEntry + static_cast<unsigned>(length - 2);
    };
    unsigned long long given = 0;
    for (unsigned long long next = 1; given + next <= size; given += next, ++next) emit(entry_of_length(next));
    if (given < size) emit(entry_of_length(size - given));
    return out + w.finish();
}

} // namespace velk_test
