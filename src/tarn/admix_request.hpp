#ifndef TARN_FRONT_ADMIX_REQUEST_HPP
#define TARN_FRONT_ADMIX_REQUEST_HPP

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "qf/randomizer.hpp"
#include "tarn/error.hpp"
#include "tarn/fit_settings.hpp"
#include "tarn/genotype_input.hpp"
#include "tarn/gnu_args.hpp"
#include "tarn/k_values.hpp"
#include "tarn/messages.hpp"

namespace tarn
{
    /// What an admix command was asked: its options and words, read the one
    /// way every door reads them (tarn admix, tarn-mpi admix), and the lines
    /// of its report and log that depend on them alone.
    template <typename T>
    class basic_admix_request
    {
    public:
        basic_fit_settings<T> settings;
        std::string prefix;
        /// Whether prefix was taken from the input's name.
        bool default_prefix = false;
        std::size_t runs = 1;
        /// The seed of each run, distinct.
        std::vector<std::uint32_t> seeds;
        bool keep_nonautosomal = false;
        /// 0: no cross-validation.
        std::size_t folds = 0;
        std::string force;
        std::string supervised;
        std::string input;
        std::vector<std::size_t> ks;

        /// name ("tarn admix") is the command the messages point to.
        basic_admix_request(basic_gnu_args<char>& args, const std::string& name)
            : settings(args, true)
        {
            prefix = args.read<std::string>("--out", "-o", std::string());
            const long long given_runs = args.read<long long>("--runs", "-r", 1);
            if (given_runs < 1 || given_runs > 100000)
                throw basic_error<char>() << "invalid value for --runs option: " << given_runs << " (1 to 100000)";
            keep_nonautosomal = args.read_flag("--keep-nonautosomal", nullptr);
            const long long given_folds = args.read<long long>("--cv", "-c", 0);
            if (given_folds < 0 || given_folds == 1 || given_folds > 1000)
                throw basic_error<char>() << "invalid value for --cv option: " << given_folds
                                          << " (0 for none, or 2 to 1000 folds)";
            force = args.read<std::string>("--force", nullptr, std::string());
            supervised = args.read<std::string>("--supervised", nullptr, std::string());
            if (!force.empty() && !supervised.empty())
                throw basic_error<char>("invalid use of --force with --supervised: give one of them");
            if (settings.init == "svd" && !(force.empty() && supervised.empty()))
                throw basic_error<char>("invalid use of --init svd with --force or --supervised");
            if (args.is_empty())
                throw basic_error<char>() << "missing INPUT and K: " << name << " [options] INPUT K... (see " << name
                                          << " --help)";
            input = _pop_word(args);
            while (!args.is_empty())
                basic_k_values<char>::parse(_pop_word(args), ks);
            if (ks.empty())
                throw basic_error<char>("missing K: give one value (3), a list (2,4,6) or a range (2-8)");
            seeds = basic_randomizer<T>::distinct_seeds(settings.seed, static_cast<std::size_t>(given_runs));
            if (seeds.size() != static_cast<std::size_t>(given_runs))
                throw basic_error<char>() << "invalid value for --runs option: " << given_runs << " runs from seed "
                                          << settings.seed << " pass the largest seed, 4294967295";
            runs = static_cast<std::size_t>(given_runs);
            folds = static_cast<std::size_t>(given_folds);
            default_prefix = prefix.empty();
            if (default_prefix)
                prefix = basic_genotype_input<T>::base_of(input);
        }

        /// Refuses what asks for hard calls of an input of likelihoods.
        void check_kind(const basic_genotype_data<T>& data) const
        {
            if (data.g->as_dgm() != nullptr)
                return;
            if (folds != 0)
                throw basic_error<char>() << "--cv needs hard calls, but '" << input << "' holds genotype likelihoods";
            if (settings.init == "svd")
                throw basic_error<char>() << "--init svd needs hard calls, but '" << input
                                          << "' holds genotype likelihoods";
        }

        /// "input: 'hm3.bed' (bed), 1184 individuals, ..." on the screen and
        /// in every log.
        std::string describe_input(const basic_genotype_data<T>& data) const
        {
            std::ostringstream out;
            out << "input: '" << input << "' (" << data.format << "), " << data.individuals.size()
                << " individuals, " << data.markers.size() << " markers fitted";
            const std::size_t left_out = data.dropped.size();
            if (left_out != 0)
                out << ", " << left_out << " left out (listed in the .markers files)";
            if (data.non_autosomal != 0)
                out << "; " << basic_genotype_input<T>::describe_non_autosomal(data.non_autosomal);
            if (data.mended_calls != 0)
                out << "; " << data.mended_calls << " calls with every likelihood 0 read as missing";
            return out.str();
        }

        /// The log's lines before the runs of K; threads names who did the
        /// work (the settings' threads, and the processes where several).
        void write_log_head(std::ostream& log, const std::string& command_line, const std::string& input_line,
                            std::size_t k, const std::string& threads) const
        {
            log << "tarn admix\n"
                << "command: " << command_line << '\n'
                << input_line << '\n'
                << "K: " << k << '\n'
                << "method: " << settings.method_name() << ", extrapolation " << (settings.accelerate ? "on" : "off")
                << ", " << threads << '\n'
                << "start: " << settings.init << '\n'
                << "stopping rule: " << settings.rule.describe() << '\n';
        }

    private:
        /// A positional argument; an option no command knows is reported as such.
        static std::string _pop_word(basic_gnu_args<char>& args)
        {
            const bool positional = args.next_is_positional();
            const std::string word = args.pop<std::string>();
            if (!positional && word.size() > 1 && word[0] == '-')
                throw basic_messages<char>::unexpected_option(word);
            return word;
        }
    };
}

#endif
