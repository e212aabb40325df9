#ifndef QF_OPTIMIZER_HPP
#define QF_OPTIMIZER_HPP

#include <iomanip>
#include <ios>
#include <iostream>
#include <string>

#include "qf/local_plan.hpp"
#include "qf/qf_run.hpp"
#include "qf/settings.hpp"
#include "tarn/matrix.hpp"
#include "tarn/result_file.hpp"

namespace tarn
{
    // See basic_options for this namespace.
    inline namespace qf_frame {
    /// The driver of lemfit and actfit and of their MPI builds: takes over
    /// Q and F, runs the estimation (basic_qf_run) with the program's Newton
    /// steps (TImprover) and writes Q and F.
    template <typename T>
    class basic_optimizer
    {
    public:
        /// Takes over q and f (they are empty afterwards) and runs the whole
        /// estimation on them in this process.
        template <typename TImprover>
        static void execute(const basic_settings<T>& settings, basic_matrix<T>& q_in, basic_matrix<T>& f_in)
        {
            basic_local_plan<T> plan(settings.g->get_width());
            execute<TImprover>(settings, q_in, f_in, plan);
        }

        /// The same for settings loaded by plan, f_in being this process's
        /// columns of F; the process that the plan has write does so.
        template <typename TImprover, typename TPlan>
        static void execute(const basic_settings<T>& settings, basic_matrix<T>& q_in, basic_matrix<T>& f_in,
                            TPlan& plan)
        {
            const basic_options<T>& options = settings.options;
            plan.together([&]() {
                if (plan.writes())
                    check_output_paths(options);
            });

            basic_matrix<T> q;
            basic_matrix<T> f;
            q.swap(q_in);
            f.swap(f_in);
            basic_qf_run<T, TImprover, TPlan> run(settings, plan, q.get_width());
            run.execute(q, f);

            basic_matrix<T> gathered;
            const basic_matrix<T>& f_all = options.fixed_f ? f : plan.gather_f(f, gathered);
            plan.together([&]() {
                if (plan.writes())
                    _emit_results(options, q, f_all);
            });
        }

        /// A run can take hours; an output path that cannot be created fails
        /// it before the first iteration rather than after the last.
        static void check_output_paths(const basic_options<T>& options)
        {
            if (!options.fixed_q && !options.qout.empty())
                basic_result_file<char>::check_creatable(options.qout, "matrix");
            if (!options.fixed_f && !options.fout.empty())
                basic_result_file<char>::check_creatable(options.fout, "matrix");
        }

        /// Q and F are one set of results: a run that fails or is stopped
        /// while writing them leaves both earlier files, never a new Q
        /// beside an old F.
        static void _emit_results(const basic_options<T>& options, const basic_matrix<T>& q,
                                  const basic_matrix<T>& f)
        {
            basic_result_set<char> results;
            if (!options.quiet)
                std::cout << '\n';
            if (!options.fixed_q)
            {
                _emit_matrix(q, options.qout, options, "Q", results);
                if (!options.fixed_f && options.qout.empty())
                    std::cout << '\n';
            }
            if (!options.fixed_f)
                _emit_matrix(f, options.fout, options, "F", results);
            results.commit();
        }

        static void _emit_matrix(const basic_matrix<T>& matrix, const std::string& path,
                                 const basic_options<T>& options, const char* name, basic_result_set<char>& results)
        {
            if (!path.empty())
            {
                if (!options.quiet)
                    std::cout << "Writing " << name << " matrix to " << path << '\n';
                results.write(path, "matrix", [&matrix](std::ostream& out) {
                    out << std::scientific << std::setprecision(16);
                    matrix.write(out);
                });
                return;
            }
            std::cout << std::scientific << std::setprecision(16);
            std::cout << "[" << name << " Matrix]\n";
            matrix.write(std::cout);
        }
    };
    } // namespace qf_frame

    using optimizer = basic_optimizer<double>;
}

#endif
