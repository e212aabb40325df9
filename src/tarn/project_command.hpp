#ifndef TARN_FRONT_PROJECT_COMMAND_HPP
#define TARN_FRONT_PROJECT_COMMAND_HPP

#include <cstddef>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tarn/admix_command.hpp"
#include "tarn/gnu_args.hpp"
#include "qf/local_plan.hpp"
#include "qf/stopping_rule.hpp"
#include "tarn/column_collector.hpp"
#include "tarn/error.hpp"
#include "tarn/fit_record.hpp"
#include "tarn/fit_runner.hpp"
#include "tarn/fit_settings.hpp"
#include "tarn/genotype_input.hpp"
#include "tarn/interrupt.hpp"
#include "tarn/marker_matching.hpp"
#include "tarn/marker_table.hpp"
#include "tarn/memory_budget.hpp"
#include "tarn/output_guard.hpp"
#include "tarn/plain_matrix.hpp"
#include "tarn/progress.hpp"
#include "tarn/result_file.hpp"

namespace tarn
{
    /// `tarn project INPUT --ref PREFIX.K`: Q of new individuals with the P
    /// of an earlier fit held fixed, on the markers both share.
    template <typename T>
    class basic_project_command
    {
    public:
        static constexpr std::size_t default_min_markers = 100;

        /// Returns the exit status: 0, or basic_admix_command's for an interrupt.
        static int run(basic_gnu_args<char>& args, const std::string& command_line)
        {
            basic_fit_settings<T> settings(args, true);
            if (settings.init == "svd")
                throw basic_error<char>("invalid use of --init svd with tarn project: the fit's allele frequencies "
                                        "are held fixed, so only Q is started, at random (--init random)");
            const std::string ref = args.read<std::string>("--ref", nullptr, std::string());
            std::string prefix = args.read<std::string>("--out", "-o", std::string());
            const long long min_markers =
                args.read<long long>("--min-markers", nullptr, static_cast<long long>(default_min_markers));
            if (min_markers < 1)
                throw basic_error<char>() << "invalid value for --min-markers option: " << min_markers;
            const bool drop_ambiguous = args.read_flag("--drop-ambiguous", nullptr);
            const bool keep_nonautosomal = args.read_flag("--keep-nonautosomal", nullptr);
            if (args.is_empty())
                throw basic_error<char>("missing INPUT: tarn project [options] INPUT --ref PREFIX.K");
            const std::string input = args.pop<std::string>();
            args.validate_empty();
            if (ref.empty())
                throw basic_error<char>("missing --ref PREFIX.K: the fit whose allele frequencies to use");
            if (prefix.empty())
                prefix = basic_genotype_input<T>::base_of(input) + ".projected";

            const basic_matrix<T> p = basic_plain_matrix<T>::read(ref + ".P", "allele frequencies");
            const std::vector<basic_marker<char>> reference = basic_marker_table<char>::read(ref + ".markers");
            if (reference.size() != p.get_height())
                throw basic_error<char>() << "'" << ref << ".markers' lists " << reference.size()
                                          << " markers, but '" << ref << ".P' has " << p.get_height() << " rows";
            const std::size_t k = p.get_width();
            const std::string q_path = prefix + "." + std::to_string(k) + ".Q";
            const std::string log_path = prefix + "." + std::to_string(k) + ".log";
            basic_result_file<char>::check_creatable(q_path, "result");
            basic_result_file<char>::check_creatable(log_path, "result");
            const std::string record_path = prefix + "." + std::to_string(k) + ".json";
            basic_result_file<char>::check_creatable(record_path, "result");
            const std::vector<std::string> outputs{q_path, log_path, record_path};
            basic_output_guard<char>::check(outputs, basic_admix_files<T>::set_files(ref, 0), "the fit '" + ref + "'");
            basic_output_guard<char>::check(outputs, basic_genotype_input<T>::files_of(input),
                                            "the input '" + input + "'");

            basic_genotype_data<T> data = basic_genotype_input<T>::read(input, keep_nonautosomal);
            const basic_marker_matching<char> matching(reference, data.markers, drop_ambiguous);
            std::ostringstream counts;
            counts << matching.describe();
            for (const std::string& note : matching.notes())
                counts << '\n' << note;
            if (data.non_autosomal != 0)
                counts << '\n' << basic_genotype_input<T>::describe_non_autosomal(data.non_autosomal);
            if (matching.pairs.size() < static_cast<std::size_t>(min_markers))
                throw basic_error<char>() << "too few markers match: " << matching.explain() << "; "
                                          << matching.describe() << "; at least " << min_markers
                                          << " are needed (--min-markers sets it)";

            std::unique_ptr<basic_genotype_matrix<T>> g = _select(*data.g, matching);
            data.g.reset();
            settings.decide_threads(g->get_height() * g->get_width());
            check_memory(k, g->get_height(), g->get_width(), settings, basic_memory_budget<char>::detect());
            basic_matrix<T> f(k, matching.pairs.size());
            for (std::size_t c = 0; c < matching.pairs.size(); ++c)
                for (std::size_t kk = 0; kk < k; ++kk)
                    f(kk, c) = p(matching.pairs[c].reference, kk);

            basic_interrupt<char> interrupt;
            basic_progress<char> progress(!settings.quiet);
            basic_local_plan<T> plan(g->get_width());
            basic_fit_runner<T> runner(settings, *g, k, plan, true);
            runner.set_f(f);
            runner.draw_start(settings.seed);
            const basic_fit_outcome<T> outcome = runner.run(interrupt, progress, "projection");
            const std::string line = "projection onto '" + ref + "': " + basic_fit_runner<T>::describe(outcome);

            std::ostringstream log;
            log << "tarn project\n"
                << "command: " << command_line << '\n'
                << "input: '" << input << "' (" << data.format << "), " << data.individuals.size()
                << " individuals\n"
                << "markers: " << counts.str() << '\n'
                << "K: " << k << '\n'
                << "method: " << settings.method_name() << ", extrapolation " << (settings.accelerate ? "on" : "off")
                << ", " << settings.describe_threads() << '\n'
                << "stopping rule: " << settings.rule.describe() << '\n'
                << line << '\n'
                << "result: " << basic_stopping_rule<T>::describe(outcome.end) << '\n';
            if (outcome.end == fit_end::interrupted)
                log << "INTERRUPTED: these are the results of the fit when Ctrl-C came\n";

            basic_fit_record<T> record("project", command_line, settings);
            record.k = k;
            record.add_genotypes(input);
            record.inputs.push_back(basic_fit_record<T>::describe_input("reference P", ref + ".P"));
            record.inputs.push_back(basic_fit_record<T>::describe_input("reference markers", ref + ".markers"));
            record.individuals = data.individuals.size();
            record.markers = matching.pairs.size();
            record.markers_left_out = data.markers.size() - matching.pairs.size();
            record.runs.push_back({settings.seed, outcome});
            record.files = {{"Q", q_path}, {"log", log_path}, {"record", record_path}};

            basic_result_set<char> files;
            files.write(q_path, "result",
                        [&](std::ostream& out) { basic_plain_matrix<T>::write(runner.get_q(), false, out); });
            files.write(log_path, "result", [&](std::ostream& out) { out << log.str(); });
            files.write(record_path, "result", [&](std::ostream& out) { out << record.json(); });
            files.commit();
            if (!settings.quiet)
                std::cout << "markers: " << counts.str() << '\n'
                          << line << '\n'
                          << "wrote " << q_path << ", " << log_path << " and " << record_path
                          << (outcome.end == fit_end::interrupted ? " (interrupted)" : "") << std::endl;
            return outcome.end == fit_end::interrupted ? basic_admix_command<T>::interrupted_status : 0;
        }

        /// Refuses, before the fit allocates, a projection whose Q, F and
        /// work space will not fit in the available bytes (0: unknown); the
        /// fit's F is kept beside the run's.
        static void check_memory(std::size_t k, std::size_t individuals, std::size_t markers,
                                 const basic_fit_settings<T>& settings, std::uint64_t available_bytes)
        {
            basic_admix_command<T>::check_memory(k, individuals, markers, settings, 1, available_bytes);
        }

    private:
        /// The matched columns of g in the fit's order, flipped where the
        /// input counts the other allele.
        static std::unique_ptr<basic_genotype_matrix<T>> _select(const basic_genotype_matrix<T>& g,
                                                                 const basic_marker_matching<char>& matching)
        {
            const std::size_t n = g.get_height();
            basic_column_collector<T> collector(n);
            if (const basic_discrete_genotype_matrix<T>* calls = g.as_dgm())
            {
                std::vector<char> codes(n);
                for (const auto& pair : matching.pairs)
                {
                    calls->get_packed().decode_column(pair.input, 0, n, codes.data());
                    if (pair.flipped)
                        for (char& c : codes)
                            c = c == '0' ? '2' : (c == '2' ? '0' : c);
                    collector.add_calls(codes);
                }
                return collector.finish_calls();
            }
            const basic_likelihood_genotype_matrix<T>* likelihoods = g.as_lgm();
            std::vector<double> column(3 * n);
            for (const auto& pair : matching.pairs)
            {
                for (std::size_t i = 0; i < n; ++i)
                {
                    const std::size_t j = pair.input;
                    column[i] = static_cast<double>(likelihoods->get_g0()(i, j));
                    column[n + i] = static_cast<double>(likelihoods->get_g1()(i, j));
                    column[2 * n + i] = static_cast<double>(likelihoods->get_g2()(i, j));
                    if (pair.flipped)
                        std::swap(column[i], column[2 * n + i]);
                }
                collector.add_likelihoods(column);
            }
            return collector.finish_likelihoods();
        }
    };
}

#endif
