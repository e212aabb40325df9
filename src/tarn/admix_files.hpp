#ifndef TARN_FRONT_ADMIX_FILES_HPP
#define TARN_FRONT_ADMIX_FILES_HPP

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>

#include <unistd.h>

#include <vector>

#include "tarn/error.hpp"
#include "tarn/genotype_input.hpp"
#include "tarn/output_guard.hpp"
#include "tarn/marker_table.hpp"
#include "tarn/matrix.hpp"
#include "tarn/plain_matrix.hpp"
#include "tarn/result_file.hpp"

namespace tarn
{
    /// The files of one K: PREFIX.K.Q, PREFIX.K.P, PREFIX.K.markers and
    /// PREFIX.K.log, written as one result set, so a failure leaves the
    /// earlier set whole.
    template <typename T>
    class basic_admix_files
    {
    public:
        static std::string path(const std::string& prefix, std::size_t k, const char* extension)
        {
            return prefix + "." + std::to_string(k) + extension;
        }

        static std::string names(const std::string& prefix, std::size_t k)
        {
            return path(prefix, k, ".Q") + ", " + path(prefix, k, ".P") + ", " + path(prefix, k, ".markers") +
                   " and " + path(prefix, k, ".log");
        }

        /// The extensions of the files of one set, whichever of them a
        /// command writes: a set is replaced whole.
        static constexpr const char* extensions[] = {".Q", ".P", ".markers", ".log", ".json"};

        /// The files of the set of K under prefix; of a fit's PREFIX.K when
        /// k is 0.
        static std::vector<std::string> set_files(const std::string& prefix, std::size_t k)
        {
            std::vector<std::string> files;
            for (const char* extension : extensions)
                files.push_back(k == 0 ? prefix + extension : path(prefix, k, extension));
            return files;
        }

        /// Fails as writing the set would, before any fit starts.
        static void check_creatable(const std::string& prefix, std::size_t k)
        {
            for (const std::string& file : set_files(prefix, k))
                basic_result_file<char>::check_creatable(file, "result");
        }

        /// Refuses, before anything is read, a set of K that would land on a
        /// file of input's set or, under the prefix taken from input's name,
        /// replace results that another input of that name may have written
        /// (hm3.bcf beside hm3.vcf.gz); then fails as writing would.
        static void check_outputs(const std::string& prefix, std::size_t k, const std::string& input,
                                  bool default_prefix)
        {
            const std::vector<std::string> outputs = set_files(prefix, k);
            basic_output_guard<char>::check(outputs, basic_genotype_input<T>::files_of(input),
                                            "the input '" + input + "'");
            if (default_prefix)
                check_namesakes(outputs, input);
            check_creatable(prefix, k);
        }

        /// The refusal of results under a default prefix that two inputs share.
        static void check_namesakes(const std::vector<std::string>& outputs, const std::string& input)
        {
            const std::vector<std::string> others = basic_genotype_input<T>::namesakes(input);
            if (others.empty())
                return;
            for (const std::string& output : outputs)
                if (::access(output.c_str(), F_OK) == 0)
                    throw basic_error<char>() << "refusing to replace '" << output << "': '" << others.front()
                                              << "' beside '" << input
                                              << "' has the same default prefix, and its results may be these "
                                                 "(give --out to choose)";
        }

        static void write(const std::string& prefix, std::size_t k, const basic_matrix<T>& q,
                          const basic_matrix<T>& f, const basic_genotype_data<T>& data, const std::string& log)
        {
            basic_result_set<char> files;
            files.write(path(prefix, k, ".Q"), "result",
                        [&](std::ostream& out) { basic_plain_matrix<T>::write(q, false, out); });
            files.write(path(prefix, k, ".P"), "result",
                        [&](std::ostream& out) { basic_plain_matrix<T>::write(f, true, out); });
            files.write(path(prefix, k, ".markers"), "result", [&](std::ostream& out) {
                basic_marker_table<char>::write(data.markers, data.dropped, out);
            });
            files.write(path(prefix, k, ".log"), "result", [&](std::ostream& out) { out << log; });
            files.commit();
        }
    };
}

#endif
