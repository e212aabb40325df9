// Whole lemfit or actfit runs (TARN_FUZZ_ACTIVE_SET chooses actfit's steps) on
// fuzzed genotype files: the first byte chooses the kind (.dgm or .lgm), K
// (2 or 3) and whether frequency bounds apply; the rest is the file. A run
// either fails with the suite's error or reports only finite numbers, with Q
// rows on the simplex and F inside [fe, 1 - fe]: no NaN is reported as a
// result.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "actfit/improver.hpp"
#include "args_support.hpp"
#include "lemfit/improver.hpp"
#include "qf/optimizer.hpp"
#include "qf/settings.hpp"

namespace
{
#ifdef TARN_FUZZ_ACTIVE_SET
    typedef tarn::basic_active_set_improver<double> improver;
#else
    typedef tarn::basic_lemke_improver<double> improver;
#endif

    /// Standard output goes to a string while it lives.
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

    tarn::basic_matrix<double> read_result(const char* name)
    {
        tarn::basic_matrix<double> m;
        tarn::fuzz::check(tarn::fuzz::attempt([&] { m.read(name); }, "reading a result"),
                          std::string("a written result does not read back: ") + name);
        return m;
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    tarn::fuzz::enter_scratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using tarn::fuzz::check;
    if (size < 2)
        return 0;
    const bool likelihoods = (data[0] & 1) != 0;
    const std::string k = (data[0] & 2) != 0 ? "3" : "2";
    const bool bounds = (data[0] & 4) != 0;
    const std::string file = likelihoods ? "g.lgm" : "g.dgm";
    tarn::fuzz::scratch::write(file, data + 1, size - 1);
    std::remove("q.out");
    std::remove("f.out");

    std::vector<std::string> args = {"-k", k, "-s", "1", "-mi", "3", "-qo", "q.out", "-fo", "f.out", file};
    if (bounds)
        args.push_back("-frb");
    const tarn::fuzz::argv_holder argv("lemfit", args);
    tarn::basic_args<char> reader(argv.argc(), argv.argv());

    std::unique_ptr<tarn::basic_settings<double>> settings;
    if (!tarn::fuzz::attempt([&] { settings = std::make_unique<tarn::basic_settings<double>>(reader); },
                             "Q/F settings"))
        return 0;
    // Keep each run short: the model's cost grows with the cells of G.
    if (settings->g->get_height() * settings->g->get_width() > 256)
        return 0;

    std::string output;
    bool ok = false;
    {
        const capture out;
        ok = tarn::fuzz::attempt(
            [&] { tarn::basic_optimizer<double>::execute<improver>(*settings, settings->q, settings->f); }, "Q/F run");
        output = out.str();
    }
    if (!ok)
        return 0;
    check(!tarn::fuzz::prints_non_finite(output),
          "a successful run printed a number that is not finite:\n" + output);

    const tarn::basic_matrix<double> q = read_result("q.out");
    const tarn::basic_matrix<double> f = read_result("f.out");
    const double fe = 1e-6;
    for (std::size_t i = 0; i < q.get_height(); ++i)
    {
        double sum = 0;
        for (std::size_t c = 0; c < q.get_width(); ++c)
        {
            check(q(i, c) >= -1e-9 && q(i, c) <= 1 + 1e-9, "a Q cell left [0, 1]");
            sum += q(i, c);
        }
        check(std::fabs(sum - 1) <= 1e-6, "a Q row does not sum to 1");
    }
    for (std::size_t n = 0; n < f.get_length(); ++n)
        check(f[n] >= fe && f[n] <= 1 - fe, "an F cell left [fe, 1 - fe]");
    return 0;
}
