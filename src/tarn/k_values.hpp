/*
 * Turns K arguments into a list of distinct numbers from 1 to 1000. An argument is cut at its
 * commas, each piece is read as a number or a range, and its values go to the end of the caller's
 * vector. That vector is the only state, so repeated calls build one list. Bad text throws an
 * error quoting the whole argument, and values added before it stay.
 */
#ifndef TARN_FRONT_K_VALUES_HPP
#define TARN_FRONT_K_VALUES_HPP

#include <cstddef>
#include <string>
#include <vector>

#include "tarn/error.hpp"

namespace tarn
{
    /// The numbers of components of one command: one value ("3"), a list
    /// ("2,4,6"), a range ("2-8"), or several of them, in the order given
    /// and each once.
    template <typename TChar>
    class basic_k_values
    {
    public:
        /// A bound on K that keeps a typo ("2-80000") from starting fits
        /// that could never be held.
        static constexpr std::size_t largest = 1000;

        /// Adds the values of one argument.
        static void parse(const std::string& text, std::vector<std::size_t>& values)
        {
            std::size_t start = 0;
            for (;;)
            {
                const std::size_t comma = text.find(',', start);
                // A trailing comma, as in "2,", leaves an empty last item, which _number refuses.
                const std::string item = text.substr(start, comma == std::string::npos ? comma : comma - start);
                _parse_item(text, item, values);
                if (comma == std::string::npos)
                    break;
                start = comma + 1;
            }
        }

    private:
        static void _parse_item(const std::string& text, const std::string& item, std::vector<std::size_t>& values)
        {
            // Only the first dash splits: "2-4-6" leaves "4-6" as the upper end and "-3" an empty
            // lower end, both refused by _number.
            const std::size_t dash = item.find('-');
            std::size_t first = 0;
            std::size_t last = 0;
            if (dash == std::string::npos)
                first = last = _number(text, item);
            else
            {
                first = _number(text, item.substr(0, dash));
                last = _number(text, item.substr(dash + 1));
                if (last < first)
                    throw basic_error<char>() << "invalid K '" << text << "': the range " << item
                                              << " runs downwards";
            }
            for (std::size_t k = first; k <= last; ++k)
            {
                bool seen = false;
                // Looks through values from earlier items and calls too: "4,2-5" gives 4, 2, 3, 5.
                for (const std::size_t v : values)
                    seen = seen || v == k;
                if (!seen)
                    values.push_back(k);
            }
        }

        static std::size_t _number(const std::string& text, const std::string& digits)
        {
            // Checked before std::stoul, which would accept "3x" as 3; four digits cannot
            // overflow, and "1001" still reaches the range message below.
            if (digits.empty() || digits.size() > 4 || digits.find_first_not_of("0123456789") != std::string::npos)
                throw basic_error<char>() << "invalid K '" << text
                                          << "': expected a number, a list such as 2,4,6 or a range such as 2-8";
            const std::size_t value = std::stoul(digits);
            if (value < 1 || value > largest)
                throw basic_error<char>() << "invalid K '" << text << "': K runs from 1 to " << largest;
            return value;
        }
    };

    using k_values = basic_k_values<char>;
}

#endif
