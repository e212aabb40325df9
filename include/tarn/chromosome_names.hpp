#ifndef TARN_CHROMOSOME_NAMES_HPP
#define TARN_CHROMOSOME_NAMES_HPP

#include <cstddef>
#include <string>

namespace tarn
{
    /// The one reading of chromosome names. Files name the same chromosome
    /// "chr1" or "1", "chrX", "X" or PLINK's 23; a name is brought to one
    /// form before two files are compared or a marker is told to be on an
    /// autosome.
    template <typename TChar>
    class basic_chromosome_names
    {
    public:
        typedef std::basic_string<TChar> string_type;

        /// "1" to "22" for the autosomes, with or without "chr" and leading
        /// zeros; "X", "Y", "XY" and "MT" for the others, whatever the case,
        /// and for PLINK's 23 to 26 and "M"; any other name without its
        /// "chr" prefix (an unplaced contig keeps its name otherwise).
        static string_type normalise(const string_type& name)
        {
            const string_type bare = _without_prefix(name);
            const std::size_t number = _number(bare);
            if (number >= 1 && number <= 22)
                return _widen(std::to_string(number));
            if (number >= 23 && number <= 26)
                return _widen(_others[number - 23]);
            const string_type upper = _upper(bare);
            for (const char* other : _others)
                if (upper == _widen(other))
                    return upper;
            if (upper == _widen("M"))
                return _widen("MT");
            return bare;
        }

        /// Everything but X, Y, XY and the mitochondria, which the programs,
        /// modelling every marker as diploid, cannot take for granted in
        /// every individual. An unplaced contig counts as an autosome.
        static bool is_autosome(const string_type& name)
        {
            const string_type normal = normalise(name);
            for (const char* other : _others)
                if (normal == _widen(other))
                    return false;
            return true;
        }

        /// Whether name is one of the human chromosomes by any of its
        /// spellings, unlike a contig or an accession such as NC_000001.11.
        static bool is_known(const string_type& name)
        {
            const string_type normal = normalise(name);
            const std::size_t number = _number(normal);
            if (number >= 1 && number <= 22)
                return true;
            for (const char* other : _others)
                if (normal == _widen(other))
                    return true;
            return false;
        }

        /// Whether name carries the "chr" prefix (in any case) before more.
        static bool has_prefix(const string_type& name)
        {
            return name.size() > 3 && _upper(name.substr(0, 3)) == _widen("CHR");
        }

    private:
        static constexpr const char* _others[4] = {"X", "Y", "XY", "MT"};

        static string_type _without_prefix(const string_type& name)
        {
            return has_prefix(name) ? name.substr(3) : name;
        }

        /// The value of a name of decimal digits only, 0 for any other; more
        /// than a few digits is no chromosome number.
        static std::size_t _number(const string_type& name)
        {
            if (name.empty() || name.size() > 6)
                return 0;
            std::size_t value = 0;
            for (const TChar c : name)
            {
                if (c < TChar('0') || c > TChar('9'))
                    return 0;
                value = value * 10 + static_cast<std::size_t>(c - TChar('0'));
            }
            return value;
        }

        static string_type _upper(const string_type& name)
        {
            string_type upper = name;
            for (TChar& c : upper)
                if (c >= TChar('a') && c <= TChar('z'))
                    c = static_cast<TChar>(c - TChar('a') + TChar('A'));
            return upper;
        }

        static string_type _widen(const std::string& text)
        {
            return string_type(text.begin(), text.end());
        }
    };

    using chromosome_names = basic_chromosome_names<char>;
}

#endif
