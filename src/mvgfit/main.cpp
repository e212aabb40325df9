/*
 * Fits the model in double precision, turning the command-line arguments into settings first and
 * then running the optimizer on them.
 */
#include "tarn/entry.hpp"
#include "mvgfit/optimizer.hpp"
#include "mvgfit/settings.hpp"
#include "mvgfit/usage.hpp"

int main(int argc, char** argv)
{
    return tarn::entry::main(argc, argv, "mvgfit", tarn::mvgfit_usage, [](tarn::args& args) {
        const tarn::basic_settings<double> settings(args);
        tarn::basic_optimizer<double>::execute(settings);
    });
}
