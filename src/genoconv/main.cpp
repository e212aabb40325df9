/*
 * Passes tarn::entry::main the usage text and a callback that parses options, then converts,
 * logging to std::cerr.
 */
#include <iostream>

#include "genoconv/converter.hpp"
#include "genoconv/usage.hpp"
#include "tarn/entry.hpp"

int main(int argc, char** argv)
{
    return tarn::entry::main(argc, argv, "genoconv", tarn::genoconv_usage, [](tarn::args& args) {
        const tarn::converter_options options(args);
        tarn::converter::execute(options, std::cerr);
    });
}
