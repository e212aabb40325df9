#ifndef QF_IMPROVER_HPP
#define QF_IMPROVER_HPP

#include "tarn/matrix.hpp"

namespace tarn
{
    template <typename T>
    class basic_genotype_matrix;

    template <typename T>
    class basic_forced_grouping;

    /// The Newton steps on Q and on F, the one place where lemfit and actfit
    /// differ. The shared driver only declares them; each program defines both
    /// members for double in its own improver.cpp, and the linker joins them.
    /// The inputs are left unchanged and the result replaces q (resp. f)
    /// wholesale; the driver recomputes fb, qfa and qfb and bounds F itself.
    template <typename T>
    class basic_improver
    {
    public:
        /// forced_grouping is null without --force; the result has the shape of q.
        static basic_matrix<T> improve_q(const basic_genotype_matrix<T>& g, const basic_matrix<T>& q,
                                         const basic_matrix<T>& f, const basic_matrix<T>& fb,
                                         const basic_matrix<T>& qfa, const basic_matrix<T>& qfb,
                                         const basic_forced_grouping<T>* forced_grouping);

        /// fin_force is null without --fin-force; the result has the shape of f.
        static basic_matrix<T> improve_f(const basic_genotype_matrix<T>& g, const basic_matrix<T>& q,
                                         const basic_matrix<T>& f, const basic_matrix<T>& fb,
                                         const basic_matrix<T>& qfa, const basic_matrix<T>& qfb,
                                         const basic_matrix<T>* fin_force, bool frequency_bounds);
    };

    // The programs specialise these for double; declaring the specialisations
    // here lets the shared driver call them before their definitions are seen.
    template <>
    basic_matrix<double> basic_improver<double>::improve_q(
        const basic_genotype_matrix<double>& g, const basic_matrix<double>& q, const basic_matrix<double>& f,
        const basic_matrix<double>& fb, const basic_matrix<double>& qfa, const basic_matrix<double>& qfb,
        const basic_forced_grouping<double>* forced_grouping);

    template <>
    basic_matrix<double> basic_improver<double>::improve_f(
        const basic_genotype_matrix<double>& g, const basic_matrix<double>& q, const basic_matrix<double>& f,
        const basic_matrix<double>& fb, const basic_matrix<double>& qfa, const basic_matrix<double>& qfb,
        const basic_matrix<double>* fin_force, bool frequency_bounds);

    using improver = basic_improver<double>;
}

#endif
