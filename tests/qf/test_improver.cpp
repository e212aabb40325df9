#include "test_improver.hpp"

namespace tarn::test
{
    std::function<matrix(const improver_call&)> test_improver::on_q;
    std::function<matrix(const improver_call&)> test_improver::on_f;
    std::vector<improver_call> test_improver::q_calls;
    std::vector<improver_call> test_improver::f_calls;
}

namespace tarn
{
    template <>
    basic_matrix<double> basic_improver<double>::improve_q(const basic_genotype_matrix<double>& g,
                                                           const basic_matrix<double>& q, const basic_matrix<double>& f,
                                                           const basic_matrix<double>& fb,
                                                           const basic_forced_grouping<double>* forced_grouping,
                                                           basic_workspace<double>* workspace)
    {
        (void)workspace;
        using test::test_improver;
        test::improver_call call;
        call.g = &g;
        call.q = q;
        call.f = f;
        call.fb = fb;
        call.grouping = forced_grouping;
        test_improver::q_calls.push_back(call);
        return test_improver::on_q ? test_improver::on_q(call) : q;
    }

    template <>
    basic_matrix<double> basic_improver<double>::improve_f(const basic_genotype_matrix<double>& g,
                                                           const basic_matrix<double>& q, const basic_matrix<double>& f,
                                                           const basic_matrix<double>& fb,
                                                           const basic_matrix<double>* fin_force, bool frequency_bounds,
                                                           basic_workspace<double>* workspace)
    {
        (void)workspace;
        using test::test_improver;
        test::improver_call call;
        call.g = &g;
        call.q = q;
        call.f = f;
        call.fb = fb;
        call.fin_force = fin_force;
        call.frequency_bounds = frequency_bounds;
        test_improver::f_calls.push_back(call);
        return test_improver::on_f ? test_improver::on_f(call) : f;
    }
}
