/*
 * Hands the tarn entry point a callback that throws, so no fit runs.
 */
#include "tarn/entry.hpp"
#include "lemfit/usage.hpp"

int main(int argc, char** argv)
{
    return tarn::entry::main(argc, argv, "lemfit", tarn::lemfit_usage, [](tarn::args& args) {
        (void)args;
        throw tarn::error("lemfit: fitting is not available in this build yet");
    });
}
