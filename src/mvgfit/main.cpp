#include "tarn/entry.hpp"
#include "mvgfit/usage.hpp"

int main(int argc, char** argv)
{
    return tarn::entry::main(argc, argv, "mvgfit", tarn::mvgfit_usage, [](tarn::args& args) {
        (void)args;
        throw tarn::error("mvgfit: fitting is not available in this build yet");
    });
}
