#ifndef TARN_FRONT_ADMIX_FILES_HPP
#define TARN_FRONT_ADMIX_FILES_HPP

#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tarn/error.hpp"
#include "tarn/fit_record.hpp"
#include "tarn/genotype_input.hpp"
#include "tarn/output_guard.hpp"
#include "tarn/marker_table.hpp"
#include "tarn/matrix.hpp"
#include "tarn/plain_matrix.hpp"
#include "tarn/result_file.hpp"

namespace tarn
{
    /// The files of one K: PREFIX.K.Q, PREFIX.K.P, PREFIX.K.markers,
    /// PREFIX.K.log and the fit record PREFIX.K.json, written as one result
    /// set, so a failure leaves the earlier set whole.
    ///
    /// An interrupted fit never replaces a set whose record says it
    /// converged (nor one without a record, which may have): it goes beside
    /// it as PREFIX.K.interrupted.*, and says so. Over a set that did not
    /// converge, or none, it is written as PREFIX.K.* like any other.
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
            return _names(path(prefix, k, ""));
        }

        /// The infix of a set an interrupted fit writes beside a converged one.
        static constexpr const char* interrupted_infix = ".interrupted";

        /// PREFIX.K, or PREFIX.K.interrupted where an interrupted fit must
        /// not replace the set there: the files of the set are this and an
        /// extension. Decided from the files on disk, under the prefix's lock.
        static std::string stem(const std::string& prefix, std::size_t k, bool interrupted)
        {
            const std::string usual = path(prefix, k, "");
            if (!interrupted || !_worth_keeping(usual))
                return usual;
            return usual + interrupted_infix;
        }

        /// The "files" of the fit record: the set's files by their role.
        static std::vector<std::pair<std::string, std::string>> record_files(const std::string& prefix, std::size_t k,
                                                                             bool interrupted)
        {
            const std::string at = stem(prefix, k, interrupted);
            return {{"Q", at + ".Q"}, {"P", at + ".P"}, {"markers", at + ".markers"}, {"log", at + ".log"},
                    {"record", at + ".json"}};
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

        /// Returns the sentence of what was written.
        static std::string write(const std::string& prefix, std::size_t k, const basic_matrix<T>& q,
                                 const basic_matrix<T>& f, const basic_genotype_data<T>& data, const std::string& log,
                                 const std::string& record, bool interrupted)
        {
            const std::string at = stem(prefix, k, interrupted);
            const bool beside = at != path(prefix, k, "");
            // Said in the log as on the screen: the log is read without the screen.
            const std::string kept = beside ? "; the set " + path(prefix, k, ".*") +
                                                  ", which an interrupted fit does not replace, was kept"
                                            : std::string();
            basic_result_set<char> files;
            files.write(at + ".Q", "result", [&](std::ostream& out) { basic_plain_matrix<T>::write(q, false, out); });
            files.write(at + ".P", "result", [&](std::ostream& out) { basic_plain_matrix<T>::write(f, true, out); });
            files.write(at + ".markers", "result", [&](std::ostream& out) {
                basic_marker_table<char>::write(data.markers, data.dropped, out);
            });
            files.write(at + ".log", "result", [&](std::ostream& out) {
                out << log;
                if (beside)
                    out << "written beside the earlier results" << kept << '\n';
            });
            files.write(at + ".json", "result", [&](std::ostream& out) { out << record; });
            files.commit();
            return "wrote " + _names(at) + (interrupted ? " (interrupted" + kept + ")" : "");
        }

    private:
        static std::string _names(const std::string& at)
        {
            return at + ".Q, " + at + ".P, " + at + ".markers, " + at + ".log and " + at + ".json";
        }

        /// Whether the set at stem holds results an interrupted fit must
        /// keep: any of its files, unless its record says it did not converge.
        static bool _worth_keeping(const std::string& at)
        {
            bool any = false;
            for (const char* extension : extensions)
                any = any || ::access((at + extension).c_str(), F_OK) == 0;
            if (!any)
                return false;
            std::ifstream in(at + ".json");
            if (!in)
                return true;
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            return !basic_fit_record<T>::says_not_converged(text);
        }
    };
}

#endif
