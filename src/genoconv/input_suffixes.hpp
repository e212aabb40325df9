#ifndef TARN_GENOCONV_INPUT_SUFFIXES_HPP
#define TARN_GENOCONV_INPUT_SUFFIXES_HPP

#include <cstddef>
#include <string>

namespace tarn
{
    /// The names of genotype files and the kind each names: the one list
    /// that genoconv's guess of a format and tarn's reading of its inputs
    /// (and their default prefixes) look up.
    template <typename TChar>
    class basic_input_suffixes
    {
    public:
        typedef std::basic_string<TChar> string_type;

        struct entry
        {
            const char* suffix;
            /// "plink", "vcf", "beagle", "dgm" or "lgm".
            const char* kind;
        };

        static constexpr entry table[] = {
            {".bed", "plink"},   {".bim", "plink"},       {".fam", "plink"},          {".vcf", "vcf"},
            {".vcf.gz", "vcf"},  {".vcf.bgz", "vcf"},     {".bcf", "vcf"},            {".beagle", "beagle"},
            {".beagle.gz", "beagle"}, {".dgm", "dgm"},    {".lgm", "lgm"},
        };

        /// The entry whose suffix ends path, or nullptr; a suffix alone is
        /// no name.
        static const entry* find(const string_type& path)
        {
            for (const entry& e : table)
                if (_ends_with(path, e.suffix))
                    return &e;
            return nullptr;
        }

        /// path without the suffix that names its kind; unchanged without one.
        static string_type strip(const string_type& path)
        {
            const entry* e = find(path);
            return e == nullptr ? path : path.substr(0, path.size() - std::char_traits<char>::length(e->suffix));
        }

    private:
        static bool _ends_with(const string_type& text, const char* suffix)
        {
            const std::size_t n = std::char_traits<char>::length(suffix);
            if (text.size() <= n)
                return false;
            for (std::size_t i = 0; i < n; ++i)
                if (text[text.size() - n + i] != static_cast<TChar>(suffix[i]))
                    return false;
            return true;
        }
    };

    using input_suffixes = basic_input_suffixes<char>;
}

#endif
