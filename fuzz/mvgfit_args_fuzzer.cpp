// mvgfit's command line: arbitrary argument vectors through its options and
// settings, with a few small input files to name. Settings that are built
// must hold what the controllers rely on: F inside its bounds, RF and C of
// K - 1 rows, mu inside [fe, 1 - fe], a valid C with --cin and a reader whose
// K matches F with --ain.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "args_support.hpp"
#include "mvgfit/settings.hpp"
#include "tarn/args.hpp"
#include "tarn/verification.hpp"

namespace
{
    // Checks that whatever mvgfit settings can be built from a fuzzed command line obey the rules
    // later code needs. Fixed input files are written once, before the first input; each input is
    // then split into arguments, parsed, and turned into settings. A refusal at either step ends
    // the run quietly, and settings that do get built are tested field by field, starting with the
    // shape of F, from which the expected shapes of the others follow.
    void write_inputs()
    {
        using tarn::fuzz::scratch;
        scratch::write("g.dgm", "4 5\n0 1 2 1 0\n1 1 0 2 2\n2 0 1 1 3\n1 2 1 0 1\n");
        // Has one column, so it pairs with fj.txt, while g.dgm and g.lgm have the five columns of
        // f.txt and f1.txt.
        scratch::write("g1.dgm", "2 1\n0 1\n");
        scratch::write("g.lgm", "1 5\n1 0 0 1 0.5\n1 5\n0 1 0 0 0.2\n1 5\n0 0 1 0 0.3\n");
        scratch::write("f.txt", "3 5\n0.5 0.4 0.6 0.3 0.55\n0.6 0.35 0.7 0.4 0.5\n0.45 0.5 0.65 0.2 0.6\n");
        scratch::write("f1.txt", "1 5\n0.5 0.4 0.6 0.3 0.55\n");
        scratch::write("fj.txt", "3 1\n0.5\n0.6\n0.45\n");
        // Order 2 fits the three rows of f.txt, as C has K - 1 rows. c3.txt has order 3 and does
        // not fit, and cs.txt has the right order but is singular.
        scratch::write("c.txt", "2 2\n0.02 0.01\n0.01 0.03\n");
        scratch::write("c3.txt", "3 3\n1 0 0\n0 1 0\n0 0 1\n");
        scratch::write("cs.txt", "2 2\n1 1\n1 1\n");
        scratch::write("t.nwk", "(0:0.1,1:0.1,2:0.1);\n");
        scratch::write("a.agi", "d c\np\n3\nd\n(1 - p) * d\n(1 - p) * (1 - p) * d + c\n");
        scratch::write("a4.agi", "a b c\n\n4\na\na\na + b\na\na\na + c\n");
        scratch::write("bad.txt", "2 2\n0.5 x\n");
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Entered before the files are written, so that bare names such as f.txt in an argument list
    // can find them.
    tarn::fuzz::enter_scratch();
    write_inputs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using tarn::fuzz::check;
    const std::vector<std::string> args = tarn::fuzz::split_arguments(data, size);

    // Declared before the reader so that the argument array outlives it.
    const tarn::fuzz::argv_holder argv("mvgfit", args);
    std::unique_ptr<tarn::basic_args<char>> reader;
    if (!tarn::fuzz::attempt([&] { reader = std::make_unique<tarn::basic_args<char>>(argv.argc(), argv.argv()); },
                             "basic_args"))
        return 0;

    std::unique_ptr<tarn::basic_settings<double>> settings;
    if (!tarn::fuzz::attempt([&] { settings = std::make_unique<tarn::basic_settings<double>>(*reader); },
                             "mvgfit basic_settings"))
        return 0;

    // Building the settings has to consume the arguments; a leftover one would mean that an option
    // or operand was silently ignored.
    check(reader->is_empty(), "settings were built with arguments left over");
    const auto& s = *settings;
    const auto& o = s.options;
    const std::size_t k_size = s.f.get_height();
    const std::size_t width = s.f.get_width();
    // Must come before the shape tests: with no rows, the unsigned k_size - 1 below would wrap to
    // a huge number.
    check(k_size >= 1 && width >= 1, "an empty F was accepted");
    for (std::size_t n = 0; n < s.f.get_length(); ++n)
        check(s.f[n] >= 1e-6 && s.f[n] <= 0.999999, "an F cell outside its bounds");
    check(s.rf.get_height() == k_size - 1 && s.rf.get_width() == width, "RF has the wrong shape");
    // Row k of RF belongs to component k + 1. With f.txt, RF(1, 0) is 0.45 - 0.5. For K = 1 the
    // loop does not run.
    for (std::size_t k = 0; k + 1 < k_size; ++k)
        for (std::size_t j = 0; j < width; ++j)
            check(s.rf(k, j) == s.f(k + 1, j) - s.f(0, j), "RF is not F rooted at component 0");
    check(s.mu.get_height() == width && s.mu.get_width() == 1, "mu has the wrong shape");
    for (std::size_t j = 0; j < width; ++j)
        check(s.mu[j] >= o.f_epsilon && s.mu[j] <= 1 - o.f_epsilon, "mu outside [fe, 1 - fe]");
    check(s.c.get_height() == k_size - 1 && s.c.get_width() == k_size - 1, "C has the wrong shape");
    const int modes = int(!o.ain.empty()) + int(!o.cin.empty()) + int(!o.tin.empty());
    check(modes <= 1, "more than one of --ain, --cin and --tin was accepted");
    check(o.tout.empty() || !o.tin.empty(), "--tout without --tin was accepted");
    check(o.max_iterations > 0, "--max-iterations 0 was accepted");
    check(o.f_epsilon > 0 && o.f_epsilon < 0.1, "--f-epsilon outside (0, 0.1) was accepted");
    check((s.agi != nullptr) == !o.ain.empty(), "the AGI reader does not match --ain");
    // With --tin none of these branches tests the values of C; its shape has been tested above.
    if (!o.cin.empty())
        check(tarn::fuzz::attempt([&] { tarn::basic_verification<double>::validate_c(s.c); }, "validate_c"),
              "an invalid --cin C was accepted");
    else if (!o.ain.empty())
        check(s.agi->get_k() == k_size, "the AGI file's K differs from F");
    else if (o.tin.empty())
        for (std::size_t n = 0; n < s.c.get_length(); ++n)
            check(std::isfinite(s.c[n]), "the default C has a non-finite cell");
    return 0;
}
