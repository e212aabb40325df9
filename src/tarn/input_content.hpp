#ifndef TARN_FRONT_INPUT_CONTENT_HPP
#define TARN_FRONT_INPUT_CONTENT_HPP

#include <htslib/hts.h>

#include <string>
#include <vector>

#include "genoconv/hts_handles.hpp"
#include "tarn/text_lines.hpp"

namespace tarn
{
    /// The kind of a genotype file whose name does not say it, from what it
    /// holds: htslib tells VCF and BCF by their magic (through gzip and
    /// bgzip too), and a beagle file starts with its header, plain or
    /// compressed.
    template <typename TChar>
    class basic_input_content
    {
    public:
        /// "vcf", "beagle", or "" for anything else or nothing readable.
        static std::string kind_of(const std::string& path)
        {
            typedef basic_hts_handles<char> handles;
            handles::silence();
            typename handles::file_ptr file(hts_open(path.c_str(), "r"));
            if (!file)
                return std::string();
            const htsFormat* format = hts_get_format(file.get());
            if (format->format == vcf || format->format == bcf)
                return "vcf";
            if (format->format != text_format && format->format != unknown_format)
                return std::string();
            typename handles::line first;
            if (hts_getline(file.get(), '\n', first.get()) < 0)
                return std::string();
            std::vector<std::string> fields;
            basic_text_lines<char>::split(std::string(first.data(), first.size()), fields);
            return is_beagle_header(fields) ? "beagle" : std::string();
        }

        /// 'marker allele1 allele2' and three columns per individual.
        static bool is_beagle_header(const std::vector<std::string>& fields)
        {
            return fields.size() >= 6 && fields.size() % 3 == 0 && fields[0] == "marker" &&
                   fields[1] == "allele1" && fields[2] == "allele2";
        }
    };

    using input_content = basic_input_content<char>;
}

#endif
