#ifndef TARN_MESSAGES_HPP
#define TARN_MESSAGES_HPP

#include <cstddef>
#include <string>

#include "tarn/error.hpp"

namespace tarn
{
    /// The failures whose wording several programs share: each is composed
    /// here once, so that programs reporting the same fault say the same thing.
    template <typename TChar>
    class basic_messages
    {
    public:
        typedef basic_error<TChar> error_type;

        /// "invalid value for --epsilon option: -1"
        template <typename TValue>
        static error_type invalid_value(const TChar* option, const TValue& value)
        {
            return error_type() << "invalid value for " << option << " option: " << value;
        }

        static error_type unexpected_option(const std::basic_string<TChar>& word)
        {
            return error_type() << "unexpected option " << word;
        }

        static error_type matrix_open_failed(const std::string& path)
        {
            return error_type() << "failed to open matrix '" << path << "'";
        }

        static error_type matrix_read_failed(const std::string& path, const char* reason)
        {
            return error_type() << "failed to read matrix '" << path << "': " << reason;
        }

        /// A matrix's size as messages print it: "[2x3]".
        static std::string size_str(std::size_t height, std::size_t width)
        {
            return "[" + std::to_string(height) + "x" + std::to_string(width) + "]";
        }

        /// "inconsistent G matrix size [2x3] and F matrix size [3x4]"
        static error_type inconsistent_sizes(const TChar* first, const std::string& first_size, const TChar* second,
                                             const std::string& second_size)
        {
            return error_type() << "inconsistent " << first << " matrix size " << first_size << " and " << second
                                << " matrix size " << second_size;
        }

        /// "invalid F matrix size [0x3]", to be followed by what is wrong.
        static error_type invalid_f_size(const std::string& size)
        {
            return error_type() << "invalid F matrix size " << size;
        }

        /// A text file that stopped being readable part-way.
        static error_type reading_failed() { return error_type("error reading file"); }
    };

    using messages = basic_messages<char>;
}

#endif
