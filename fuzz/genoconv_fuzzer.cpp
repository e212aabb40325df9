// genoconv's text readers, for the format named by TARN_FUZZ_FORMAT
// ("beagle" or "vcf"). The bytes are written to a scratch file of that
// extension and read marker by marker. Every marker must come with one code
// per individual among 0, 1, 2 and 3 (missing), or three likelihoods per
// individual that are finite and not negative (for VCF scaled so that the
// likeliest is 1, and 1, 1, 1 for a missing call).

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "genoconv/beagle_reader.hpp"
#include "genoconv/vcf_reader.hpp"

namespace
{
    const std::size_t marker_limit = 256;

    void check_likelihoods(const std::vector<double>& likelihoods, std::size_t n, bool scaled)
    {
        using tarn::fuzz::check;
        check(likelihoods.size() == 3 * n, "likelihoods are not three per individual");
        for (std::size_t i = 0; i < n; ++i)
        {
            double top = 0;
            for (std::size_t g = 0; g < 3; ++g)
            {
                const double value = likelihoods[g * n + i];
                check(std::isfinite(value) && value >= 0, "a likelihood is negative or not finite");
                top = value > top ? value : top;
            }
            if (scaled)
                check(top == 1.0, "a call's likeliest genotype is not scaled to 1");
        }
    }

    void read_beagle(const std::string& path)
    {
        tarn::basic_beagle_reader<char> reader(path);
        const std::size_t n = reader.get_individuals().size();
        tarn::fuzz::check(n >= 1, "a beagle header without individuals was accepted");
        tarn::basic_marker<char> marker;
        std::vector<double> likelihoods;
        for (std::size_t m = 0; m < marker_limit && reader.read(marker, likelihoods); ++m)
            check_likelihoods(likelihoods, n, false);
    }

    void read_vcf(const std::string& path, int mode)
    {
        tarn::basic_vcf_reader<char> reader(path);
        const std::size_t n = reader.get_individuals().size();
        tarn::fuzz::check(n >= 1, "a VCF without samples was accepted");
        tarn::basic_marker<char> marker;
        std::vector<char> codes;
        std::vector<double> likelihoods;
        static const char* const fields[] = {"", "GL", "PL"};
        for (std::size_t m = 0; m < marker_limit; ++m)
        {
            if (mode == 0)
            {
                if (!reader.read(marker, codes))
                    break;
                tarn::fuzz::check(codes.size() == n, "not one code per individual");
                for (const char c : codes)
                    tarn::fuzz::check(c >= '0' && c <= '3', "a code other than 0, 1, 2 and 3");
            }
            else
            {
                if (!reader.read(marker, likelihoods, fields[mode - 1]))
                    break;
                check_likelihoods(likelihoods, n, true);
            }
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string format = TARN_FUZZ_FORMAT;
    const std::string path = tarn::fuzz::scratch::write("g." + format, data, size);
    if (format == "beagle")
        tarn::fuzz::attempt([&] { read_beagle(path); }, "beagle reader");
    else
        for (int mode = 0; mode < 4; ++mode)
            tarn::fuzz::attempt([&] { read_vcf(path, mode); }, "vcf reader");
    return 0;
}
