#ifndef TARN_FRONT_ADMIX_FILES_HPP
#define TARN_FRONT_ADMIX_FILES_HPP

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>

#include "tarn/genotype_input.hpp"
#include "tarn/marker_table.hpp"
#include "tarn/matrix.hpp"
#include "tarn/plain_matrix.hpp"
#include "tarn/result_file.hpp"

namespace tarn
{
    /// The files of one K: PREFIX.K.Q, PREFIX.K.P, PREFIX.K.markers,
    /// PREFIX.K.log and the fit record PREFIX.K.json, written as one result
    /// set, so a failure leaves the earlier set whole.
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
                   ", " + path(prefix, k, ".log") + " and " + path(prefix, k, ".json");
        }

        /// Fails as writing the set would, before any fit starts.
        static void check_creatable(const std::string& prefix, std::size_t k)
        {
            for (const char* extension : {".Q", ".P", ".markers", ".log", ".json"})
                basic_result_file<char>::check_creatable(path(prefix, k, extension), "result");
        }

        /// Returns the sentence of what was written.
        static std::string write(const std::string& prefix, std::size_t k, const basic_matrix<T>& q,
                                 const basic_matrix<T>& f, const basic_genotype_data<T>& data, const std::string& log,
                                 const std::string& record, bool interrupted)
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
            files.write(path(prefix, k, ".json"), "result", [&](std::ostream& out) { out << record; });
            files.commit();
            return "wrote " + names(prefix, k) + (interrupted ? " (interrupted)" : "");
        }
    };
}

#endif
