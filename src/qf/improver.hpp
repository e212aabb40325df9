#ifndef QF_IMPROVER_HPP
#define QF_IMPROVER_HPP

#include "tarn/matrix.hpp"

namespace tarn
{
    template <typename T>
    class basic_genotype_matrix;

    template <typename T>
    class basic_forced_grouping;

    template <typename T>
    class basic_workspace;

    /// The Newton steps on Q and on F, the one place where lemfit and actfit
    /// differ. The shared driver only declares them; each program defines both
    /// members for double in its own improver.cpp, and the linker joins them.
    /// The inputs are left unchanged and the result replaces q (resp. f)
    /// wholesale; the driver recomputes fb and bounds F itself.
    template <typename T>
    class basic_improver
    {
    public:
        /// forced_grouping is null without --force; the result has the shape of
        /// q. The rows run on the workspace's threads, or on the calling
        /// thread alone when it is null; the result is the same.
        static basic_matrix<T> improve_q(const basic_genotype_matrix<T>& g, const basic_matrix<T>& q,
                                         const basic_matrix<T>& f, const basic_matrix<T>& fb,
                                         const basic_forced_grouping<T>* forced_grouping,
                                         basic_workspace<T>* workspace = nullptr);

        /// fin_force is null without --fin-force; the result has the shape of f.
        static basic_matrix<T> improve_f(const basic_genotype_matrix<T>& g, const basic_matrix<T>& q,
                                         const basic_matrix<T>& f, const basic_matrix<T>& fb,
                                         const basic_matrix<T>* fin_force, bool frequency_bounds,
                                         basic_workspace<T>* workspace = nullptr);
    };

    // The programs specialise these for double; declaring the specialisations
    // here lets the shared driver call them before their definitions are seen.
    template <>
    basic_matrix<double> basic_improver<double>::improve_q(const basic_genotype_matrix<double>& g,
                                                           const basic_matrix<double>& q, const basic_matrix<double>& f,
                                                           const basic_matrix<double>& fb,
                                                           const basic_forced_grouping<double>* forced_grouping,
                                                           basic_workspace<double>* workspace);

    template <>
    basic_matrix<double> basic_improver<double>::improve_f(const basic_genotype_matrix<double>& g,
                                                           const basic_matrix<double>& q, const basic_matrix<double>& f,
                                                           const basic_matrix<double>& fb,
                                                           const basic_matrix<double>* fin_force, bool frequency_bounds,
                                                           basic_workspace<double>* workspace);

    using improver = basic_improver<double>;
}

#endif
