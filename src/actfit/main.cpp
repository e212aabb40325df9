/*
 * Fits Q and F as the command-line settings direct, with the active-set solver chosen at compile
 * time through execute's template argument.
 */
#include "actfit/improver.hpp"
#include "actfit/usage.hpp"
#include "qf/optimizer.hpp"
#include "qf/settings.hpp"
#include "tarn/entry.hpp"

int main(int argc, char** argv)
{
    return tarn::entry::main(argc, argv, "actfit", tarn::actfit_usage().c_str(), [](tarn::args& args) {
        tarn::basic_settings<double> settings(args);
        tarn::basic_optimizer<double>::execute<tarn::basic_active_set_improver<double>>(settings, settings.q, settings.f);
    });
}
