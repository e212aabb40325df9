/*
 * Computes SHA-256 digests of bytes in memory or of whole files. Input passes through a 64-byte
 * buffer, and each time it fills, the block is folded into an eight-word state. Finishing pads
 * through the same update path, so the byte count and the buffer position must be right at that
 * point. An object serves one message: pieces are fed in order, then the digest is taken once.
 */
#ifndef TARN_SHA256_HPP
#define TARN_SHA256_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "tarn/error.hpp"

namespace tarn
{
    /// The SHA-256 digest (FIPS 180-4) of a byte stream, for the fit
    /// record's digests of its inputs: a record names exactly which files a
    /// result came from. Fed in pieces of any size.
    template <typename TChar>
    class basic_sha256
    {
    public:
        basic_sha256() { _state = _initial; }

        void update(const unsigned char* data, std::size_t size)
        {
            // Padding bytes are counted here too, which is why finish() reads the length before it
            // pads.
            _length += size;
            while (size != 0)
            {
                // _filled is below 64 here, so take is at least 1 and the loop advances. With 60
                // bytes buffered and 10 arriving, 4 complete the block and the other 6 start the
                // next.
                const std::size_t take = size < 64 - _filled ? size : 64 - _filled;
                for (std::size_t n = 0; n < take; ++n)
                    _block[_filled + n] = data[n];
                _filled += take;
                data += take;
                size -= take;
                if (_filled == 64)
                {
                    _compress();
                    _filled = 0;
                }
            }
        }

        void update(const std::string& text)
        {
            update(reinterpret_cast<const unsigned char*>(text.data()), text.size());
        }

        /// The digest in lower-case hexadecimal; the object is spent.
        std::string finish()
        {
            // Message length in bits, without the padding.
            const std::uint64_t bits = _length * 8;
            const unsigned char one = 0x80;
            update(&one, 1);
            const unsigned char zero = 0;
            // Leaves exactly 8 bytes for the length. A 3-byte message has 4 bytes buffered after
            // the 0x80 and takes 52 zeros. A 60-byte one has 61, so 3 zeros complete that block
            // and 56 more go into another.
            while (_filled != 56)
                update(&zero, 1);
            // The length goes in most significant byte first; these 8 bytes fill the block, so the
            // update compresses it and the state is final.
            unsigned char size[8];
            for (int n = 0; n < 8; ++n)
                size[n] = static_cast<unsigned char>(bits >> (56 - 8 * n));
            update(size, 8);
            static const char digits[] = "0123456789abcdef";
            std::string hex;
            // Each word gives eight digits from its top four bits down, 64 in all, whatever the
            // host's byte order.
            for (const std::uint32_t word : _state)
                for (int shift = 28; shift >= 0; shift -= 4)
                    hex += digits[(word >> shift) & 0xF];
            return hex;
        }

        /// The digest of a whole file.
        static std::string of_file(const std::string& path)
        {
            std::ifstream in(path, std::ios::binary);
            if (!in)
                throw basic_error<char>() << "failed to read '" << path << "' for its digest";
            basic_sha256 digest;
            std::vector<char> buffer(1 << 16);
            while (in)
            {
                // The last read usually comes up short and ends the loop, but gcount() still tells
                // how many bytes it delivered, so the tail is hashed. An empty file adds nothing.
                in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
                digest.update(reinterpret_cast<const unsigned char*>(buffer.data()),
                              static_cast<std::size_t>(in.gcount()));
            }
            // Reaching the end also sets the fail bit, so only bad() marks a real read error.
            if (in.bad())
                throw basic_error<char>() << "failed to read '" << path << "' for its digest";
            return digest.finish();
        }

    private:
        // n must be from 1 to 31: at 0 the left shift would be by 32, which is undefined for a
        // 32-bit value.
        static std::uint32_t _rotate(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

        void _compress()
        {
            std::uint32_t w[64];
            // Bytes are widened to unsigned before shifting, since a byte promoted to int could
            // overflow at << 24.
            for (int t = 0; t < 16; ++t)
                w[t] = (std::uint32_t(_block[4 * t]) << 24) | (std::uint32_t(_block[4 * t + 1]) << 16) |
                       (std::uint32_t(_block[4 * t + 2]) << 8) | std::uint32_t(_block[4 * t + 3]);
            for (int t = 16; t < 64; ++t)
            {
                const std::uint32_t s0 = _rotate(w[t - 15], 7) ^ _rotate(w[t - 15], 18) ^ (w[t - 15] >> 3);
                const std::uint32_t s1 = _rotate(w[t - 2], 17) ^ _rotate(w[t - 2], 19) ^ (w[t - 2] >> 10);
                w[t] = w[t - 16] + s0 + w[t - 7] + s1;
            }
            std::uint32_t a = _state[0], b = _state[1], c = _state[2], d = _state[3];
            std::uint32_t e = _state[4], f = _state[5], g = _state[6], h = _state[7];
            for (int t = 0; t < 64; ++t)
            {
                const std::uint32_t s1 = _rotate(e, 6) ^ _rotate(e, 11) ^ _rotate(e, 25);
                const std::uint32_t choice = (e & f) ^ (~e & g);
                const std::uint32_t t1 = h + s1 + choice + _k[t] + w[t];
                const std::uint32_t s0 = _rotate(a, 2) ^ _rotate(a, 13) ^ _rotate(a, 22);
                const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
                const std::uint32_t t2 = s0 + majority;
                // The words move down one place, last first, so that each is copied before it is
                // overwritten.
                h = g;
                g = f;
                f = e;
                e = d + t1;
                d = c;
                c = b;
                b = a;
                a = t1 + t2;
            }
            // Adding to the old state chains the blocks; sums wrap modulo 2^32, as the algorithm
            // requires.
            _state[0] += a;
            _state[1] += b;
            _state[2] += c;
            _state[3] += d;
            _state[4] += e;
            _state[5] += f;
            _state[6] += g;
            _state[7] += h;
        }

        static constexpr std::array<std::uint32_t, 8> _initial = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                                  0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
        static constexpr std::uint32_t _k[64] = {
            0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
            0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
            0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
            0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
            0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
            0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
            0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
            0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

        std::array<std::uint32_t, 8> _state;
        unsigned char _block[64] = {};
        // Bytes waiting in _block, 0 to 63 between updates; anything beyond them is left over from
        // earlier blocks.
        std::size_t _filled = 0;
        std::uint64_t _length = 0;
    };

    using sha256 = basic_sha256<char>;
}

#endif
