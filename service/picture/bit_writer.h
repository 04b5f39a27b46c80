// Writes a JPEG scan's bits, first to last, before byte stuffing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

inline std::uint64_t LoadBigEndian64(const std::uint8_t* at)
{
    std::uint64_t value;
    std::memcpy(&value, at, sizeof value);
    return __builtin_bswap64(value);
}

inline void StoreBigEndian64(std::uint8_t* at, std::uint64_t value)
{
    value = __builtin_bswap64(value);
    std::memcpy(at, &value, sizeof value);
}

// Bits are appended to a byte vector that the writer grows only in Reserve:
// each Put stores eight bytes at once (the spare ones written over later) and
// branches on nothing, which is what coding a block's many codes asks for.
class BitWriter {
public:
    explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) { Reserve(0); }

    // Room for `bytes` more bytes.
    void Reserve(std::size_t bytes)
    {
        const std::size_t needed = size_ + bytes + 16;
        if (needed > out_.size()) out_.resize(std::max(out_.size() * 2, needed));
    }

    // The lowest `count` (at most 32) bits of `value`, which has no others set;
    // Reserve must have made room for them.
    void Put(std::uint32_t value, int count)
    {
        accumulator_ = accumulator_ << count | value;
        pending_ += count;
        StoreBigEndian64(out_.data() + size_, accumulator_ << (63 - pending_) << 1);
        size_ += static_cast<std::size_t>(pending_ >> 3);
        pending_ &= 7;
    }

    // Bits `begin` to `end` of `bytes`, which has 8 readable bytes after the last one.
    void Copy(const std::uint8_t* bytes, std::uint64_t begin, std::uint64_t end)
    {
        Reserve(static_cast<std::size_t>((end - begin) / 8) + 16);
        if (end - begin >= 64) {
            // Whole bytes, 56 bits at a time from a 64-bit load, once the
            // writer stands at a byte boundary.
            if (const int fill = (8 - pending_) % 8; fill > 0) {
                Put(Read(bytes, begin, fill), fill);
                begin += static_cast<std::uint64_t>(fill);
            }
            const auto whole = static_cast<std::size_t>((end - begin) / 8);
            const std::uint8_t* from = bytes + (begin >> 3);
            std::uint8_t* to = out_.data() + size_;
            const int shift = static_cast<int>(begin & 7);
            if (shift == 0) {
                std::memcpy(to, from, whole);
            } else {
                for (std::size_t i = 0; i < whole; i += 7) StoreBigEndian64(to + i, LoadBigEndian64(from + i) << shift);
            }
            size_ += whole;
            begin += static_cast<std::uint64_t>(whole) * 8;
        }
        while (begin < end) {
            const int count = static_cast<int>(std::min<std::uint64_t>(32, end - begin));
            Put(Read(bytes, begin, count), count);
            begin += static_cast<std::uint64_t>(count);
        }
    }

    // The writer's state in a form the compiler can keep in registers: bytes
    // stored through a pointer may alias anything, so a loop putting many codes
    // through the writer itself would reload its members after every store.
    struct Registers {
        std::uint8_t* out;
        std::uint64_t accumulator;
        int pending;

        [[gnu::always_inline]] void Put(std::uint32_t value, int count)
        {
            accumulator = accumulator << count | value;
            pending += count;
            StoreBigEndian64(out, accumulator << (63 - pending) << 1);
            out += pending >> 3;
            pending &= 7;
        }
    };

    // For putting up to `bytes` bytes through registers, then Release them.
    Registers Acquire(std::size_t bytes)
    {
        Reserve(bytes);
        return Registers{out_.data() + size_, accumulator_, pending_};
    }

    void Release(const Registers& registers)
    {
        size_ = static_cast<std::size_t>(registers.out - out_.data());
        accumulator_ = registers.accumulator;
        pending_ = registers.pending;
    }

    std::uint64_t Position() const { return static_cast<std::uint64_t>(size_) * 8 + static_cast<std::uint64_t>(pending_); }

    // Pads the last byte with ones, as a scan ends; answers the size in bytes.
    std::size_t Finish()
    {
        if (pending_ > 0) Put((1u << (8 - pending_)) - 1, 8 - pending_);
        return size_;
    }

    // `count` (1–32) bits of `bytes` from bit `at` on.
    static std::uint32_t Read(const std::uint8_t* bytes, std::uint64_t at, int count)
    {
        return static_cast<std::uint32_t>((LoadBigEndian64(bytes + (at >> 3)) << (at & 7)) >> (64 - count));
    }

private:
    std::vector<std::uint8_t>& out_;
    std::size_t size_ = 0;
    std::uint64_t accumulator_ = 0;
    int pending_ = 0;  // bits not yet in a whole byte, fewer than 8
};
