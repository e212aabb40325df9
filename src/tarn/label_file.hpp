#ifndef TARN_FRONT_LABEL_FILE_HPP
#define TARN_FRONT_LABEL_FILE_HPP

#include <fstream>
#include <string>
#include <vector>

#include "popgen/population_frequencies.hpp"
#include "tarn/error.hpp"

namespace tarn
{
    /// A file of one label per individual, in the order of the input's
    /// individuals (tarn fstats/tree --pops, tarn admix --supervised): one
    /// word a line, trimmed; an empty line or "-" labels nobody.
    template <typename TChar>
    class basic_label_file
    {
    public:
        /// Whether label puts its individual in no group: empty or "-", as
        /// the population frequencies read it.
        static bool is_none(const std::string& label)
        {
            return basic_population_frequencies<double>::is_unlabelled(label);
        }

        /// Every line's label, "" for an empty line.
        static std::vector<std::string> read(const std::string& path)
        {
            std::ifstream in(path);
            if (!in)
                throw basic_error<char>() << "failed to open labels '" << path << "'";
            std::vector<std::string> labels;
            std::string line;
            while (std::getline(in, line))
            {
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                const std::size_t first = line.find_first_not_of(" \t");
                const std::size_t last = line.find_last_not_of(" \t");
                line = first == std::string::npos ? std::string() : line.substr(first, last - first + 1);
                if (line.find_first_of(" \t") != std::string::npos)
                    throw basic_error<char>() << "line " << (labels.size() + 1) << " of labels '" << path
                                              << "' has more than one field: give one label per line";
                for (const char c : line)
                    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                        throw basic_error<char>() << "line " << (labels.size() + 1) << " of labels '" << path
                                                  << "' has a control character: a label is text";
                labels.push_back(line);
            }
            if (in.bad())
                throw basic_error<char>() << "failed to read labels '" << path << "'";
            return labels;
        }
    };
}

#endif
