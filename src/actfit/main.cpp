#include "tarn/entry.hpp"
#include "actfit/usage.hpp"

int main(int argc, char** argv)
{
    return tarn::entry::main(argc, argv, "actfit", tarn::actfit_usage, [](tarn::args& args) {
        (void)args;
        throw tarn::error("actfit: fitting is not available in this build yet");
    });
}
