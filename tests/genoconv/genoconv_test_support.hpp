#ifndef TARN_TESTS_GENOCONV_SUPPORT_HPP
#define TARN_TESTS_GENOCONV_SUPPORT_HPP

#include <htslib/bgzf.h>
#include <htslib/hts.h>
#include <htslib/vcf.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/run_program.hpp"

namespace tarn::test
{
    inline run_result run_genoconv(const std::vector<std::string>& args, const std::string& cwd)
    {
        return run_program(TARN_GENOCONV_PATH, args, cwd);
    }

    /// The names in a directory, hidden ones included, so that a leftover
    /// temporary file shows up.
    inline std::set<std::string> list_dir(const std::string& path)
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path))
            names.insert(entry.path().filename().string());
        return names;
    }

    /// A PLINK fileset of five individuals and four markers whose .bed bytes
    /// were worked out by hand from the calls (copies of A1 per marker):
    ///   rs1: 2 1 0 3 0   rs2: all missing   rs3: 0 0 2 2 1   rs4: 1 3 2 1 2
    /// Two bits per individual, lowest first: 00 two copies, 01 missing,
    /// 10 one copy, 11 none. The unused high bits of each second byte are
    /// set in places to show that they are ignored.
    inline std::string tiny_bed()
    {
        const unsigned char bytes[] = {0x6c, 0x1b, 0x01, 0x78, 0xA3, 0x55, 0x01, 0x0F, 0x02, 0x86, 0xFC};
        return std::string(reinterpret_cast<const char*>(bytes), sizeof(bytes));
    }

    inline const char* tiny_fam()
    {
        return "F1 I1 0 0 1 -9\nF1 I2 0 0 2 -9\nF2 I3 0 0 1 1\nF3 I4 I1 I2 2 2\nF4 I5 0 0 0 -9\n";
    }

    inline const char* tiny_bim()
    {
        return "1\trs1\t0\t100\tA\tG\n1 rs2 0 200 C T\n2\trs3\t0.5\t300\tG\tA\n22\trs4\t0\t400\tT\tC\n";
    }

    inline void write_tiny_plink(const temp_dir& dir, const std::string& prefix = "tiny")
    {
        dir.write(prefix + ".bed", tiny_bed());
        dir.write(prefix + ".fam", tiny_fam());
        dir.write(prefix + ".bim", tiny_bim());
    }

    /// text compressed as BGZF, which is also valid gzip.
    inline void write_bgzf(const std::string& path, const std::string& text)
    {
        BGZF* out = bgzf_open(path.c_str(), "w");
        if (out == nullptr)
            throw std::runtime_error("cannot write " + path);
        const bool good = bgzf_write(out, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        if (bgzf_close(out) != 0 || !good)
            throw std::runtime_error("cannot write " + path);
    }

    /// The VCF text at vcf_path rewritten as BCF at bcf_path by htslib.
    inline void write_bcf(const std::string& vcf_path, const std::string& bcf_path)
    {
        htsFile* in = hts_open(vcf_path.c_str(), "r");
        htsFile* out = hts_open(bcf_path.c_str(), "wb");
        if (in == nullptr || out == nullptr)
            throw std::runtime_error("cannot convert " + vcf_path);
        bcf_hdr_t* header = bcf_hdr_read(in);
        bcf1_t* record = bcf_init();
        if (header == nullptr || bcf_hdr_write(out, header) != 0)
            throw std::runtime_error("cannot convert the header of " + vcf_path);
        while (bcf_read(in, header, record) == 0)
            if (bcf_write(out, header, record) != 0)
                throw std::runtime_error("cannot write " + bcf_path);
        bcf_destroy(record);
        bcf_hdr_destroy(header);
        hts_close(in);
        hts_close(out);
    }

    /// All numbers of a matrix text file, the size lines included.
    inline std::vector<double> read_numbers(const std::string& text)
    {
        std::istringstream in(text);
        std::vector<double> values;
        double value = 0;
        while (in >> value)
            values.push_back(value);
        if (!in.eof())
            throw std::runtime_error("not a number in matrix text");
        return values;
    }
}

#endif
