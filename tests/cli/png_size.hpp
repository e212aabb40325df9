#ifndef TARN_TESTS_PNG_SIZE_HPP
#define TARN_TESTS_PNG_SIZE_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace tarn::test
{
    /// The pixel size from a PNG's header chunk, or 0 x 0 when the bytes
    /// are not a PNG.
    inline std::pair<std::uint32_t, std::uint32_t> png_size(const std::string& bytes)
    {
        if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || bytes.compare(12, 4, "IHDR") != 0)
            return {0, 0};
        const auto word = [&](std::size_t at) {
            std::uint32_t value = 0;
            for (std::size_t k = 0; k < 4; ++k)
                value = (value << 8) | static_cast<unsigned char>(bytes[at + k]);
            return value;
        };
        return {word(16), word(20)};
    }
}

#endif
