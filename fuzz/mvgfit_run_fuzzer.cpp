// Whole mvgfit runs in the tree and admixture-graph modes on fuzzed model
// files: the first byte chooses the mode, the rest is the Newick or AGI file;
// G and F are fixed (K = 3). A run either fails with the suite's error or
// reports only finite numbers: no NaN is reported as a result.

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "args_support.hpp"
#include "mvgfit/optimizer.hpp"
#include "mvgfit/settings.hpp"

namespace
{
    class capture
    {
    public:
        capture() : _old(std::cout.rdbuf(_text.rdbuf())) {}
        ~capture()
        {
            std::cout.rdbuf(_old);
            std::cout.copyfmt(std::ios(nullptr));
            std::cout.clear();
        }
        std::string str() const { return _text.str(); }

    private:
        std::ostringstream _text;
        std::streambuf* _old;
    };
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    tarn::fuzz::enter_scratch();
    tarn::fuzz::scratch::write("g.dgm", "6 5\n0 1 2 1 0\n1 1 0 2 2\n2 0 1 1 3\n1 2 1 0 1\n0 0 1 2 2\n2 1 1 0 0\n");
    tarn::fuzz::scratch::write("f.txt", "3 5\n0.5 0.4 0.6 0.3 0.55\n0.6 0.35 0.7 0.4 0.5\n0.45 0.5 0.65 0.2 0.6\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using tarn::fuzz::check;
    if (size < 1)
        return 0;
    const bool tree = (data[0] & 1) == 0;
    const std::string file = tree ? "model.nwk" : "model.agi";
    tarn::fuzz::scratch::write(file, data + 1, size - 1);
    std::remove("c.out");

    std::vector<std::string> args = {tree ? "--tin" : "--ain", file, "-mi", "12", "-co", "c.out", "g.dgm", "f.txt"};
    const tarn::fuzz::argv_holder argv("mvgfit", args);
    tarn::basic_args<char> reader(argv.argc(), argv.argv());
    std::unique_ptr<tarn::basic_settings<double>> settings;
    if (!tarn::fuzz::attempt([&] { settings = std::make_unique<tarn::basic_settings<double>>(reader); },
                             "mvgfit settings"))
        return 0;

    std::string output;
    bool ok = false;
    {
        const capture out;
        ok = tarn::fuzz::attempt([&] { tarn::basic_optimizer<double>::execute(*settings); }, "mvgfit run");
        output = out.str();
    }
    if (!ok)
        return 0;
    check(output.find("log likelihood = ") != std::string::npos, "a successful run printed no log-likelihood");
    check(!tarn::fuzz::prints_non_finite(output),
          "a successful run printed a number that is not finite:\n" + output);
    tarn::basic_matrix<double> c;
    check(tarn::fuzz::attempt([&] { c.read("c.out"); }, "reading C"), "the written C does not read back");
    check(tarn::fuzz::attempt([&] { tarn::basic_verification<double>::validate_c(c); }, "validate_c"),
          "the fitted C is not a valid C");
    return 0;
}
