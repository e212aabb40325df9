#ifndef TARN_FRONT_FIT_RECORD_HPP
#define TARN_FRONT_FIT_RECORD_HPP

#include <sys/stat.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iomanip>
#include <ios>
#include <limits>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "qf/stopping_rule.hpp"
#include "tarn/fit_settings.hpp"
#include "tarn/genotype_input.hpp"
#include "tarn/side_lists.hpp"
#include "tarn/sha256.hpp"
#include "tarn/version.hpp"

namespace tarn
{
    /// The one machine-readable record of a fit, PREFIX.K.json beside the
    /// result files: the sweep and every other tool read it, never the log's
    /// sentences. One JSON object, keys in a fixed order, doubles with 17
    /// significant digits (they read back to the same value). Readers ignore
    /// keys they do not know; "version" changes only when a key changes
    /// meaning.
    template <typename T>
    class basic_fit_record
    {
    public:
        static constexpr int version = 1;

        struct input
        {
            std::string role;
            std::string path;
            std::uint64_t bytes = 0;
            std::string sha256;
        };

        struct run
        {
            std::uint32_t seed = 0;
            basic_fit_outcome<T> outcome;
        };

        /// Cross-validation's result; complete is false when a Ctrl-C ended it.
        struct cv_result
        {
            std::size_t folds = 0;
            T error = T();
            std::size_t held_out_calls = 0;
            std::vector<T> fold_errors;
            std::vector<std::size_t> fold_held_out_calls;
            bool complete = false;
        };

        std::string command;
        std::string command_line;
        std::size_t k = 0;
        std::string method;
        std::string init;
        bool accelerate = true;
        basic_stopping_rule<T> rule;
        std::vector<input> inputs;
        std::size_t individuals = 0;
        std::size_t markers = 0;
        std::size_t markers_left_out = 0;
        std::vector<run> runs;
        std::size_t best_run = 0;
        bool has_cv = false;
        cv_result cv;
        /// ("Q", path), ("P", path), ...: the files of the result set.
        std::vector<std::pair<std::string, std::string>> files;

        /// An input file, with its size and digest.
        static input describe_input(const std::string& role, const std::string& path)
        {
            input in;
            in.role = role;
            in.path = path;
            struct stat status;
            if (::stat(path.c_str(), &status) == 0)
                in.bytes = static_cast<std::uint64_t>(status.st_size);
            in.sha256 = basic_sha256<char>::of_file(path);
            return in;
        }

        /// The fields that the command's settings decide.
        basic_fit_record(const std::string& command_, const std::string& command_line_,
                         const basic_fit_settings<T>& settings)
            : command(command_)
            , command_line(command_line_)
            , method(settings.method_name())
            , init(settings.init)
            , accelerate(settings.accelerate)
            , rule(settings.rule)
        {
        }

        /// Every file a genotype input is read from: a PLINK fileset's
        /// three, a matrix and its side lists, or the one file.
        void add_genotypes(const std::string& path)
        {
            const std::string kind = basic_genotype_input<T>::kind_of(path);
            if (kind != "plink")
            {
                inputs.push_back(describe_input("genotypes", path));
                // A matrix's side lists name its rows and columns when they
                // are there (then they were read): role "markers" or
                // "individuals", after the list.
                if (kind == "dgm" || kind == "lgm")
                    for (const std::string& list : basic_side_lists<char>::files(path))
                    {
                        std::error_code ignored;
                        if (std::filesystem::is_regular_file(list, ignored))
                            inputs.push_back(describe_input(list.substr(list.rfind('.') + 1), list));
                    }
                return;
            }
            const std::string base = basic_genotype_input<T>::base_of(path);
            inputs.push_back(describe_input("genotypes", base + ".bed"));
            inputs.push_back(describe_input("bim", base + ".bim"));
            inputs.push_back(describe_input("fam", base + ".fam"));
        }

        /// What `tarn --version` names.
        static std::string tarn_version()
        {
            typedef basic_version<char> v;
            std::ostringstream out;
            out << v::major << '.' << v::minor << '.' << v::build << '.' << v::revision;
            return out.str();
        }

        std::string json() const
        {
            std::ostringstream out;
            out << "{\n";
            out << "  \"record\": \"tarn-fit\",\n";
            out << "  \"version\": " << version << ",\n";
            out << "  \"command\": " << quote(command) << ",\n";
            out << "  \"command_line\": " << quote(command_line) << ",\n";
            out << "  \"tarn_version\": " << quote(tarn_version()) << ",\n";
            out << "  \"k\": " << k << ",\n";
            out << "  \"method\": " << quote(method) << ",\n";
            out << "  \"init\": " << quote(init) << ",\n";
            out << "  \"accelerate\": " << (accelerate ? "true" : "false") << ",\n";
            out << "  \"stopping_rule\": {\"tolerance\": "
                << number(rule.has_tolerance() ? rule.tolerance : T(0)) << ", \"max_iterations\": "
                << (rule.has_max_iterations() ? rule.max_iterations : 0) << ", \"max_seconds\": "
                << number(rule.has_max_time() ? rule.max_time : T(0)) << "},\n";
            out << "  \"inputs\": [";
            for (std::size_t n = 0; n < inputs.size(); ++n)
                out << (n == 0 ? "\n" : ",\n") << "    {\"role\": " << quote(inputs[n].role)
                    << ", \"path\": " << quote(inputs[n].path) << ", \"bytes\": " << inputs[n].bytes
                    << ", \"sha256\": " << quote(inputs[n].sha256) << "}";
            out << (inputs.empty() ? "],\n" : "\n  ],\n");
            out << "  \"individuals\": " << individuals << ",\n";
            out << "  \"markers\": " << markers << ",\n";
            out << "  \"markers_left_out\": " << markers_left_out << ",\n";
            out << "  \"runs\": [";
            for (std::size_t n = 0; n < runs.size(); ++n)
                out << (n == 0 ? "\n" : ",\n") << "    " << _run_fields(runs[n]);
            out << (runs.empty() ? "],\n" : "\n  ],\n");
            out << "  \"best_run\": " << best_run << ",\n";
            if (best_run < runs.size())
            {
                const run& best = runs[best_run];
                out << "  \"seed\": " << best.seed << ", \"iterations\": " << best.outcome.iterations
                    << ", \"log_likelihood\": " << number(best.outcome.lle) << ",\n";
                out << "  \"end\": " << quote(basic_stopping_rule<T>::word(best.outcome.end)) << ",\n";
                out << _converged_key << (best.outcome.end == fit_end::converged ? "true" : "false") << ",\n";
            }
            out << "  \"cv\": " << _cv_fields() << ",\n";
            out << "  \"files\": {";
            for (std::size_t n = 0; n < files.size(); ++n)
                out << (n == 0 ? "" : ", ") << quote(files[n].first) << ": " << quote(files[n].second);
            out << "}\n}\n";
            return out.str();
        }

        /// Whether a record's text, as write() made it, says its result did
        /// not converge: what the result files' keeper needs, without a
        /// second reader of the format.
        static bool says_not_converged(const std::string& text)
        {
            return text.find(std::string(_converged_key) + "false") != std::string::npos;
        }

        /// A JSON string.
        static std::string quote(const std::string& text)
        {
            std::string out = "\"";
            for (const char c : text)
            {
                const unsigned char u = static_cast<unsigned char>(c);
                if (c == '"' || c == '\\')
                    out += std::string("\\") + c;
                else if (c == '\n')
                    out += "\\n";
                else if (c == '\t')
                    out += "\\t";
                else if (u < 0x20)
                {
                    static const char digits[] = "0123456789abcdef";
                    out += "\\u00";
                    out += digits[u >> 4];
                    out += digits[u & 0xF];
                }
                else
                    out += c;
            }
            return out + "\"";
        }

        /// A JSON number that reads back to the same double; null for what
        /// JSON cannot hold.
        static std::string number(T value)
        {
            if (!std::isfinite(value))
                return "null";
            std::ostringstream out;
            out << std::setprecision(17) << static_cast<double>(value);
            return out.str();
        }

    private:
        /// The record's one top-level "converged" line, as written.
        static constexpr const char* _converged_key = "  \"converged\": ";

        static std::string _run_fields(const run& r)
        {
            std::ostringstream out;
            out << "{\"seed\": " << r.seed << ", \"iterations\": " << r.outcome.iterations
                << ", \"log_likelihood\": " << number(r.outcome.lle) << ", \"end\": "
                << quote(basic_stopping_rule<T>::word(r.outcome.end)) << ", \"seconds\": " << number(r.outcome.seconds)
                << "}";
            return out.str();
        }

        std::string _cv_fields() const
        {
            if (!has_cv)
                return "null";
            std::ostringstream out;
            out << "{\"folds\": " << cv.folds << ", \"error\": " << (cv.complete ? number(cv.error) : "null")
                << ", \"held_out_calls\": " << cv.held_out_calls << ", \"fold_errors\": [";
            for (std::size_t n = 0; n < cv.fold_errors.size(); ++n)
                out << (n == 0 ? "" : ", ") << number(cv.fold_errors[n]);
            out << "], \"fold_held_out_calls\": [";
            for (std::size_t n = 0; n < cv.fold_held_out_calls.size(); ++n)
                out << (n == 0 ? "" : ", ") << cv.fold_held_out_calls[n];
            out << "], \"complete\": " << (cv.complete ? "true" : "false") << "}";
            return out.str();
        }
    };

    using fit_record = basic_fit_record<double>;
}

#endif
