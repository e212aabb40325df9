#ifndef TARN_MVGFIT_DIAGNOSTICS_HPP
#define TARN_MVGFIT_DIAGNOSTICS_HPP

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <iomanip>
#include <ios>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "tarn/error.hpp"
#include "tarn/matrix.hpp"
#include "tarn/result_file.hpp"
#include "tarn/symmetric.hpp"
#include "mvgfit/controller.hpp"
#include "mvgfit/identification.hpp"
#include "mvgfit/jackknife.hpp"
#include "mvgfit/moments.hpp"
#include "mvgfit/reported_parameter.hpp"
#include "mvgfit/residuals.hpp"
#include "mvgfit/settings.hpp"

namespace tarn
{
    /// What --residuals and --jackknife add after a fit's results. Nothing at
    /// all happens without them, so a run without them prints what it always
    /// printed.
    template <typename T>
    class basic_diagnostics
    {
    public:
        typedef typename basic_identification<T>::verdict verdict;

        /// Blocks for S's standard errors when --jackknife does not give them.
        static constexpr std::size_t default_blocks = 100;

        static void emit(const basic_settings<T>& settings, basic_controller<T>& controller,
                         const std::vector<T>& best, basic_result_set<char>& results)
        {
            const basic_options<T>& opts = settings.options;
            if (opts.residuals.empty() && opts.jackknife == 0)
                return;

            const std::size_t markers = settings.rf.get_width();
            const std::size_t blocks =
                opts.jackknife != 0 ? static_cast<std::size_t>(opts.jackknife) : std::min(default_blocks, markers);
            const basic_moments<T> moments(settings.rf, settings.mu, blocks);
            const std::vector<reported_parameter> reported = controller.report_parameters(best.size());
            basic_refit<T> refit(controller, moments);
            const basic_matrix<T> fitted_c = refit.c_of(best);

            if (!opts.residuals.empty())
            {
                const std::vector<T> errors = s_errors(moments);
                basic_matrix<T> s;
                moments.leave_out(blocks, s);
                const basic_residuals<T> residuals(s, fitted_c, errors);
                std::vector<std::string> notes;
                for (const reported_parameter& entry : reported)
                    if (!entry.members.empty())
                        notes.push_back(entry.name + " = " + entry.members);
                std::cout << "Writing residuals to " << opts.residuals << std::endl;
                _write_file(opts.residuals, residuals.text(notes), results);
            }

            if (opts.jackknife != 0)
                _emit_jackknife(settings, refit, moments, reported, best, fitted_c, results);
        }

        struct jackknife_result
        {
            /// The refit on all markers, which every block's refit starts at.
            std::vector<T> centre;
            /// Each reported parameter's value at centre and its error.
            std::vector<T> values;
            std::vector<T> errors;
            /// Errors of C's lower-triangle cells, row by row.
            std::vector<T> c_errors;
            /// Whether each error stands: a quantity held at a bound or not
            /// identified by the data has none (see identification.hpp).
            std::vector<verdict> verdicts;
            std::vector<verdict> c_verdicts;
        };

        /// Every refit starts at the optimum of the same refit on all
        /// markers rather than at the fit's own best point: the jackknife
        /// weighs differences between the two many times over, so both must
        /// come out of one procedure.
        static jackknife_result jackknife(basic_refit<T>& refit, const basic_moments<T>& moments,
                                          const std::vector<reported_parameter>& reported,
                                          const std::vector<T>& start)
        {
            jackknife_result result;
            const std::size_t blocks = moments.get_blocks();
            result.centre = refit.fit(blocks, start);

            std::vector<std::vector<T>> values(blocks);
            std::vector<std::vector<T>> cells(blocks);
            for (std::size_t b = 0; b < blocks; ++b)
            {
                const std::vector<T> params = refit.fit(b, result.centre);
                values[b] = _values(reported, params);
                cells[b] = basic_symmetric<T>::lower_cells(refit.c_of(params));
            }
            const std::vector<std::size_t> counts = _counts(moments);
            const std::size_t markers = moments.get_markers();
            result.values = _values(reported, result.centre);
            result.errors = basic_jackknife<T>::standard_errors(result.values, values, counts, markers);
            const std::vector<T> centre_cells = basic_symmetric<T>::lower_cells(refit.c_of(result.centre));
            result.c_errors = basic_jackknife<T>::standard_errors(centre_cells, cells, counts, markers);
            _judge(refit, moments, reported, result);
            return result;
        }

        /// What the table and the .se matrix hold in place of the error of a
        /// quantity that has none, and why.
        static const char* note(verdict v)
        {
            return v == verdict::at_bound ? "at bound" : v == verdict::not_identified ? "not identified" : "";
        }

        /// Standard errors of S's lower-triangle cells, row by row.
        /// NaN with fewer than two blocks (a single marker), where leaving
        /// one out leaves nothing.
        static std::vector<T> s_errors(const basic_moments<T>& moments)
        {
            const std::size_t blocks = moments.get_blocks();
            if (blocks < 2)
                return std::vector<T>(moments.get_cells(), std::numeric_limits<T>::quiet_NaN());
            std::vector<std::vector<T>> left_out;
            for (std::size_t b = 0; b < blocks; ++b)
                left_out.push_back(basic_jackknife<T>::s_cells(moments, b));
            return basic_jackknife<T>::standard_errors(basic_jackknife<T>::s_cells(moments, blocks), left_out,
                                                       _counts(moments), moments.get_markers());
        }

    private:
        /// Judged at the refit on all markers, where the refits start: that
        /// is where they stay when nothing pulls them away.
        static void _judge(basic_refit<T>& refit, const basic_moments<T>& moments,
                           const std::vector<reported_parameter>& reported, jackknife_result& result)
        {
            refit.select(moments.get_blocks());
            const basic_identification<T> identification(
                [&refit](const std::vector<T>& params) { return refit.value_at(params); },
                [&refit](const std::vector<T>& params) { return refit.c_of(params); }, result.centre,
                basic_controller<T>::refused, moments.get_markers());
            for (std::size_t p = 0; p < reported.size(); ++p)
            {
                std::vector<T> gradient(result.centre.size(), T(0));
                for (const std::size_t i : reported[p].indices)
                    gradient[i] = T(1);
                result.verdicts.push_back(identification.judge(gradient, result.errors[p], moments.get_blocks()));
            }
            const std::size_t rk = moments.get_rk();
            const std::size_t blocks = moments.get_blocks();
            std::size_t n = 0;
            for (std::size_t i = 0; i < rk; ++i)
                for (std::size_t k = 0; k <= i; ++k, ++n)
                    result.c_verdicts.push_back(
                        identification.judge(identification.cell_gradient(i, k), result.c_errors[n], blocks));
        }

        static std::vector<std::size_t> _counts(const basic_moments<T>& moments)
        {
            std::vector<std::size_t> counts;
            for (std::size_t b = 0; b < moments.get_blocks(); ++b)
                counts.push_back(moments.get_count(b));
            return counts;
        }

        static std::vector<T> _values(const std::vector<reported_parameter>& reported, const std::vector<T>& params)
        {
            std::vector<T> values;
            for (const reported_parameter& entry : reported)
                values.push_back(entry.value(params));
            return values;
        }

        static void _emit_jackknife(const basic_settings<T>& settings, basic_refit<T>& refit,
                                    const basic_moments<T>& moments, const std::vector<reported_parameter>& reported,
                                    const std::vector<T>& best, const basic_matrix<T>& fitted_c,
                                    basic_result_set<char>& results)
        {
            const basic_options<T>& opts = settings.options;
            const jackknife_result result = jackknife(refit, moments, reported, best);
            const std::vector<T>& errors = result.errors;
            std::vector<T> c_errors = result.c_errors;
            for (std::size_t n = 0; n < c_errors.size(); ++n)
                if (result.c_verdicts[n] != verdict::estimated)
                    c_errors[n] = std::numeric_limits<T>::quiet_NaN();

            std::ostringstream table;
            table << std::scientific << std::setprecision(6);
            table << "parameter\tvalue\tstandard error\n";
            const std::vector<T> fitted = _values(reported, best);
            for (std::size_t p = 0; p < reported.size(); ++p)
            {
                table << reported[p].name << '\t' << fitted[p] << '\t';
                if (result.verdicts[p] == verdict::estimated)
                    table << errors[p] << '\n';
                else
                    table << std::numeric_limits<T>::quiet_NaN() << '\t' << note(result.verdicts[p]) << '\n';
            }
            std::cout << "\n[Jackknife Standard Errors]\n" << table.str() << std::flush;

            if (!opts.cout.empty())
            {
                const basic_matrix<T> m = basic_symmetric<T>::from_lower_cells(c_errors, fitted_c.get_height());
                std::ostringstream text;
                text << std::scientific << std::setprecision(16);
                m.write(text);
                const std::string path = opts.cout + ".se";
                std::cout << "Writing C matrix standard errors to " << path << std::endl;
                _write_file(path, text.str(), results);
            }
            if (!opts.tout.empty())
            {
                const std::string path = opts.tout + ".se";
                std::cout << "Writing tree standard errors to " << path << std::endl;
                _write_file(path, table.str(), results);
            }
        }

        /// The one place these outputs are written, into the run's set of
        /// results.
        static void _write_file(const std::string& path, const std::string& text, basic_result_set<char>& results)
        {
            results.write(path, "file", [&text](std::ostream& out) { out << text; });
        }
    };
}

#endif
