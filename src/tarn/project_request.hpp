#ifndef TARN_FRONT_PROJECT_REQUEST_HPP
#define TARN_FRONT_PROJECT_REQUEST_HPP

#include <cstddef>
#include <string>
#include <vector>

#include "tarn/admix_files.hpp"
#include "tarn/error.hpp"
#include "tarn/fit_settings.hpp"
#include "tarn/genotype_input.hpp"
#include "tarn/gnu_args.hpp"
#include "tarn/output_guard.hpp"
#include "tarn/result_file.hpp"

namespace tarn
{
    /// What a projection was asked: its options and words, read the one way
    /// every door reads them (tarn project, tarn-mpi project), and the result
    /// files they name.
    template <typename T>
    class basic_project_request
    {
    public:
        static constexpr std::size_t default_min_markers = 100;

        basic_fit_settings<T> settings;
        /// PREFIX.K of the fit projected onto.
        std::string ref;
        std::string prefix;
        std::string input;
        std::size_t min_markers = default_min_markers;
        bool drop_ambiguous = false;
        bool keep_nonautosomal = false;

        /// name ("tarn project") is the command the messages point to.
        basic_project_request(basic_gnu_args<char>& args, const std::string& name)
            : settings(args, true)
        {
            if (settings.init == "svd")
                throw basic_error<char>() << "invalid use of --init svd with " << name
                                          << ": the fit's allele frequencies are held fixed, so only Q is started, "
                                             "at random (--init random)";
            ref = args.read<std::string>("--ref", nullptr, std::string());
            prefix = args.read<std::string>("--out", "-o", std::string());
            const long long given_min =
                args.read<long long>("--min-markers", nullptr, static_cast<long long>(default_min_markers));
            if (given_min < 1)
                throw basic_error<char>() << "invalid value for --min-markers option: " << given_min;
            min_markers = static_cast<std::size_t>(given_min);
            drop_ambiguous = args.read_flag("--drop-ambiguous", nullptr);
            keep_nonautosomal = args.read_flag("--keep-nonautosomal", nullptr);
            if (args.is_empty())
                throw basic_error<char>() << "missing INPUT: " << name << " [options] INPUT --ref PREFIX.K";
            input = args.pop<std::string>();
            args.validate_empty();
            if (ref.empty())
                throw basic_error<char>("missing --ref PREFIX.K: the fit whose allele frequencies to use");
            if (prefix.empty())
                prefix = basic_genotype_input<T>::base_of(input) + ".projected";
        }

        /// PREFIX.K.Q, .log and .json, in that order.
        std::vector<std::string> outputs(std::size_t k) const
        {
            const std::string base = prefix + "." + std::to_string(k);
            return {base + ".Q", base + ".log", base + ".json"};
        }

        /// Refuses result files that cannot be made, or that would replace
        /// a file of the fit or of the input.
        void check_outputs(std::size_t k) const
        {
            const std::vector<std::string> paths = outputs(k);
            for (const std::string& path : paths)
                basic_result_file<char>::check_creatable(path, "result");
            basic_output_guard<char>::check(paths, basic_admix_files<T>::set_files(ref, 0), "the fit '" + ref + "'");
            basic_output_guard<char>::check(paths, basic_genotype_input<T>::files_of(input),
                                            "the input '" + input + "'");
        }
    };
}

#endif
