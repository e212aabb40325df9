#ifndef TARN_FRONT_RESULT_SET_HPP
#define TARN_FRONT_RESULT_SET_HPP

#include <cstddef>
#include <memory>
#include <string>

#include "tarn/genotype_input.hpp"
#include "tarn/marker_table.hpp"
#include "tarn/matrix.hpp"
#include "tarn/plain_matrix.hpp"
#include "tarn/result_file.hpp"

namespace tarn
{
    /// The files of one K: PREFIX.K.Q, PREFIX.K.P, PREFIX.K.markers and
    /// PREFIX.K.log, written as one set: every file is complete in its
    /// temporary form before any takes its name, so a failure leaves the
    /// earlier set whole.
    template <typename T>
    class basic_result_set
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

        /// Fails as writing the set would, before any fit starts.
        static void check_creatable(const std::string& prefix, std::size_t k)
        {
            for (const char* extension : {".Q", ".P", ".markers", ".log"})
                basic_result_file<char>::check_creatable(path(prefix, k, extension), "result");
        }

        static void write(const std::string& prefix, std::size_t k, const basic_matrix<T>& q,
                          const basic_matrix<T>& f, const basic_genotype_data<T>& data, const std::string& log)
        {
            basic_result_file<char> q_file(path(prefix, k, ".Q"), "result");
            basic_result_file<char> p_file(path(prefix, k, ".P"), "result");
            basic_result_file<char> markers_file(path(prefix, k, ".markers"), "result");
            basic_result_file<char> log_file(path(prefix, k, ".log"), "result");
            basic_plain_matrix<T>::write(q, false, q_file.stream());
            basic_plain_matrix<T>::write(f, true, p_file.stream());
            basic_marker_table<char>::write(data.markers, data.dropped, markers_file.stream());
            log_file.stream() << log;
            q_file.close();
            p_file.close();
            markers_file.close();
            log_file.close();
            markers_file.commit();
            p_file.commit();
            log_file.commit();
            q_file.commit();
        }
    };
}

#endif
