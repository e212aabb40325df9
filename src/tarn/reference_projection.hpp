#ifndef TARN_FRONT_REFERENCE_PROJECTION_HPP
#define TARN_FRONT_REFERENCE_PROJECTION_HPP

#include <cstddef>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "qf/stopping_rule.hpp"
#include "tarn/column_collector.hpp"
#include "tarn/error.hpp"
#include "tarn/fit_record.hpp"
#include "tarn/fit_runner.hpp"
#include "tarn/genotype_input.hpp"
#include "tarn/marker_matching.hpp"
#include "tarn/marker_table.hpp"
#include "tarn/matrix.hpp"
#include "tarn/plain_matrix.hpp"
#include "tarn/project_request.hpp"
#include "tarn/result_file.hpp"

namespace tarn
{
    /// What a projection fits and what it writes, whichever door runs it:
    /// the input's markers that match the fit's, in the fit's order and
    /// counting its allele, with the fit's allele frequencies for them,
    /// which the run holds fixed; then Q, the log and the record as one set.
    template <typename T>
    class basic_reference_projection
    {
    public:
        /// The fit's component count, known before the input is read.
        std::size_t k = 0;
        /// The input as read; its G holds the matched markers only.
        basic_genotype_data<T> data;
        /// The fit's allele frequencies of the matched markers [K x matched].
        basic_matrix<T> f;
        std::size_t matched = 0;

        /// Reads the fit's P and its markers.
        explicit basic_reference_projection(const basic_project_request<T>& request)
            : _request(&request)
        {
            const std::string& ref = request.ref;
            _p = basic_plain_matrix<T>::read(ref + ".P", "allele frequencies");
            _reference = basic_marker_table<char>::read(ref + ".markers");
            if (_reference.size() != _p.get_height())
                throw basic_error<char>() << "'" << ref << ".markers' lists " << _reference.size() << " markers, but '"
                                          << ref << ".P' has " << _p.get_height() << " rows";
            k = _p.get_width();
        }

        /// Reads the input and matches its markers to the fit's; refuses
        /// fewer matches than the request's minimum, saying why.
        void read_input()
        {
            const basic_project_request<T>& request = *_request;
            data = basic_genotype_input<T>::read(request.input, request.keep_nonautosomal);
            const basic_marker_matching<char> matching(_reference, data.markers, request.drop_ambiguous);
            std::ostringstream counts;
            counts << matching.describe();
            for (const std::string& note : matching.notes())
                counts << '\n' << note;
            if (data.non_autosomal != 0)
                counts << '\n' << basic_genotype_input<T>::describe_non_autosomal(data.non_autosomal);
            _counts = counts.str();
            if (matching.pairs.size() < request.min_markers)
                throw basic_error<char>() << "too few markers match: " << matching.explain() << "; "
                                          << matching.describe() << "; at least " << request.min_markers
                                          << " are needed (--min-markers sets it)";
            data.g = _select(*data.g, matching);
            matched = matching.pairs.size();
            f = basic_matrix<T>(k, matched);
            for (std::size_t c = 0; c < matched; ++c)
                for (std::size_t kk = 0; kk < k; ++kk)
                    f(kk, c) = _p(matching.pairs[c].reference, kk);
            _p = basic_matrix<T>();
        }

        /// Writes Q, the log and the record of a run that ended in outcome
        /// as one set; threads names who did the work. Returns the report
        /// for the screen.
        std::string write(const basic_fit_outcome<T>& outcome, const basic_matrix<T>& q, const std::string& threads,
                          const std::string& command_line) const
        {
            const basic_project_request<T>& request = *_request;
            const basic_fit_settings<T>& settings = request.settings;
            const std::string line = "projection onto '" + request.ref + "': " + basic_fit_runner<T>::describe(outcome);
            const bool interrupted = outcome.end == fit_end::interrupted;

            std::ostringstream log;
            log << "tarn project\n"
                << "command: " << command_line << '\n'
                << "input: '" << request.input << "' (" << data.format << "), " << data.individuals.size()
                << " individuals\n"
                << "markers: " << _counts << '\n'
                << "K: " << k << '\n'
                << "method: " << settings.method_name() << ", extrapolation " << (settings.accelerate ? "on" : "off")
                << ", " << threads << '\n'
                << "stopping rule: " << settings.rule.describe() << '\n'
                << line << '\n'
                << "result: " << basic_stopping_rule<T>::describe(outcome.end) << '\n';
            if (interrupted)
                log << "INTERRUPTED: these are the results of the fit when Ctrl-C came\n";

            const std::vector<std::string> paths = request.outputs(k);
            basic_fit_record<T> record("project", command_line, settings);
            record.k = k;
            record.add_genotypes(request.input);
            record.inputs.push_back(basic_fit_record<T>::describe_input("reference P", request.ref + ".P"));
            record.inputs.push_back(basic_fit_record<T>::describe_input("reference markers", request.ref + ".markers"));
            record.individuals = data.individuals.size();
            record.markers = matched;
            record.markers_left_out = data.markers.size() - matched;
            record.runs.push_back({settings.seed, outcome});
            record.files = {{"Q", paths[0]}, {"log", paths[1]}, {"record", paths[2]}};

            basic_result_set<char> files;
            files.write(paths[0], "result", [&](std::ostream& out) { basic_plain_matrix<T>::write(q, false, out); });
            files.write(paths[1], "result", [&](std::ostream& out) { out << log.str(); });
            files.write(paths[2], "result", [&](std::ostream& out) { out << record.json(); });
            files.commit();
            return "markers: " + _counts + '\n' + line + '\n' + "wrote " + paths[0] + ", " + paths[1] + " and " +
                   paths[2] + (interrupted ? " (interrupted)" : "");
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

        const basic_project_request<T>* _request;
        basic_matrix<T> _p;
        std::vector<basic_marker<char>> _reference;
        std::string _counts;
    };
}

#endif
