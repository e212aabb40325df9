// lemfit's and actfit's command line: arbitrary argument vectors through the
// shared options and settings, with a few small input files to name. Settings
// that are built must hold a start the driver can use: Q rows on the simplex,
// F inside its bounds, and shapes that agree with G and with each other.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "args_support.hpp"
#include "qf/settings.hpp"
#include "tarn/args.hpp"

namespace
{
    void write_inputs()
    {
        using tarn::fuzz::scratch;
        scratch::write("g.dgm", "4 5\n0 1 2 1 0\n1 1 0 2 2\n2 0 1 1 3\n1 2 1 0 1\n");
        scratch::write("g.lgm", "2 2\n1 0 0 1\n2 2\n0 1 0 0\n2 2\n0 0 1 0\n");
        scratch::write("e.dgm", "0 0\n");
        scratch::write("q.txt", "4 2\n0.5 0.5\n1 0\n0.25 0.75\n0 1\n");
        scratch::write("q3.txt", "4 3\n0.2 0.3 0.5\n1 0 0\n0 1 0\n0.1 0.1 0.8\n");
        scratch::write("f.txt", "2 5\n0.5 0.4 0.6 0.3 0.55\n0.6 0.35 0.7 0.4 0.5\n");
        scratch::write("f3.txt", "3 5\n0.5 0.4 0.6 0.3 0.55\n0.6 0.35 0.7 0.4 0.5\n0.45 0.5 0.65 0.2 0.6\n");
        scratch::write("ff.txt", "1 5\n0.5 0.4 0.6 0.3 0.55\n");
        scratch::write("fg.txt", "# groups\n4 2\n0 0 1 1\n4 1 0.2 0 1 0.8\n4 1 0 0.5 0.5 1\n");
        scratch::write("bad.txt", "2 2\n0.5 x\n");
        scratch::write("zero.txt", "2 5\n0 0.4 0.6 0.3 0.55\n0.6 0.35 0.7 0.4 1\n");
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    tarn::fuzz::enter_scratch();
    write_inputs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using tarn::fuzz::check;
    const std::vector<std::string> args = tarn::fuzz::split_arguments(data, size);

    const tarn::fuzz::argv_holder argv("lemfit", args);

    // K becomes the size of Q and F; a --ksize beyond what the fuzzer's memory
    // limit grants is not a reading fault, unless it is so large that no G
    // could be started with it, which the settings must refuse before they
    // allocate. It is read by the options themselves, in their order, since
    // an earlier option may take the word that follows "--ksize" as its own
    // value.
    {
        std::unique_ptr<tarn::basic_options<double>> options;
        if (tarn::fuzz::attempt(
                [&] {
                    tarn::basic_args<char> probe(argv.argc(), argv.argv());
                    options = std::make_unique<tarn::basic_options<double>>(probe);
                },
                "basic_options") &&
            options->ksize != tarn::basic_options<double>::not_given && options->ksize > 64 &&
            tarn::basic_settings<double>::fits_in_memory(options->ksize, 1, 1))
            return 0;
    }

    std::unique_ptr<tarn::basic_args<char>> reader;
    if (!tarn::fuzz::attempt([&] { reader = std::make_unique<tarn::basic_args<char>>(argv.argc(), argv.argv()); },
                             "basic_args"))
        return 0;

    std::unique_ptr<tarn::basic_settings<double>> settings;
    if (!tarn::fuzz::attempt([&] { settings = std::make_unique<tarn::basic_settings<double>>(*reader); },
                             "Q/F basic_settings"))
        return 0;

    check(reader->is_empty(), "settings were built with arguments left over");
    const auto& s = *settings;
    const std::size_t height = s.g->get_height();
    const std::size_t width = s.g->get_width();
    const std::size_t k_size = s.q.get_width();
    check(height > 0 && width > 0, "settings accepted an empty G");
    check(s.q.get_height() == height, "Q height differs from G");
    check(s.f.get_width() == width, "F width differs from G");
    check(s.f.get_height() == k_size, "F height differs from Q width");
    check(k_size >= 1, "K is zero");
    for (std::size_t i = 0; i < height; ++i)
    {
        double sum = 0;
        for (std::size_t k = 0; k < k_size; ++k)
        {
            check(s.q(i, k) >= 0 && s.q(i, k) <= 1, "a Q cell outside [0, 1]");
            sum += s.q(i, k);
        }
        check(std::fabs(sum - 1) <= 1e-6, "a Q row does not sum to 1");
    }
    for (std::size_t n = 0; n < s.f.get_length(); ++n)
        check(s.f[n] >= 1e-6 && s.f[n] <= 0.999999, "an F cell outside its bounds");
    if (s.forced_grouping)
        check(tarn::fuzz::attempt([&] { s.forced_grouping->validate_q(s.q); }, "validate_q"),
              "the start breaks the forced grouping");
    if (s.fin_force_matrix)
        for (std::size_t r = 0; r < s.fin_force_matrix->get_height(); ++r)
            for (std::size_t j = 0; j < width; ++j)
                check(s.f(r, j) == (*s.fin_force_matrix)(r, j), "F does not start with the --fin-force rows");
    check(s.options.f_epsilon > 0 && s.options.f_epsilon < 0.1, "--f-epsilon outside (0, 0.1) was accepted");
    check(!s.options.has_epsilon() || s.options.epsilon >= 0, "a negative --epsilon was accepted");
    check(!s.options.has_max_time() || s.options.max_time >= 0, "a negative --max-time was accepted");
    return 0;
}
