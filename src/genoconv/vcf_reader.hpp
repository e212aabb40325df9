#ifndef TARN_GENOCONV_VCF_READER_HPP
#define TARN_GENOCONV_VCF_READER_HPP

#include <htslib/bgzf.h>
#include <htslib/hts.h>
#include <htslib/kseq.h>
#include <htslib/vcf.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "genoconv/hts_handles.hpp"
#include "genoconv/marker.hpp"
#include "tarn/error.hpp"

namespace tarn
{
    /// Streams the sites of a VCF or BCF file (plain, bgzip-compressed or
    /// binary) through htslib. Only biallelic sites are kept; the counted
    /// allele is ALT. Hard calls come from GT, likelihoods from GL (log10)
    /// or PL (phred-scaled), scaled so that the likeliest genotype has
    /// likelihood 1: the raw values of a well-covered site would otherwise
    /// underflow to three zeros.
    template <typename TChar>
    class basic_vcf_reader
    {
    public:
        typedef std::basic_string<TChar> string_type;
        typedef basic_hts_handles<TChar> handles;

        /// Which sites to keep beyond the biallelic ones.
        struct site_options
        {
            bool snps_only = false;
            bool pass_only = false;
        };

        explicit basic_vcf_reader(const std::string& path, site_options options = site_options())
            : _path(path)
            , _options(options)
        {
            handles::silence();
            _file.reset(hts_open(path.c_str(), "r"));
            if (!_file)
            {
                // htslib refuses files it cannot classify as well as files
                // it cannot open; only the second kind is an opening failure.
                std::error_code ignored;
                if (std::filesystem::is_regular_file(path, ignored) && std::ifstream(path))
                    throw basic_error<char>() << "'" << path << "' is not a VCF or BCF file";
                throw basic_error<char>() << "failed to open '" << path << "'";
            }
            const htsExactFormat format = hts_get_format(_file.get())->format;
            if (format != vcf && format != bcf)
                throw basic_error<char>() << "'" << path << "' is not a VCF or BCF file";
            _header.reset(bcf_hdr_read(_file.get()));
            if (!_header)
            {
                basic_error<char> error;
                error << "failed to read the header of '" << path << "'";
                const std::string twice = _find_repeated_sample(path);
                if (!twice.empty())
                    error << ": sample '" << twice << "' is named twice";
                throw error;
            }
            _text = format == vcf;
            const int samples = bcf_hdr_nsamples(_header.get());
            if (samples <= 0)
                throw basic_error<char>() << "no samples in '" << path << "'";
            for (int s = 0; s < samples; ++s)
                _individuals.emplace_back(_header->samples[s]);
            _record.reset(bcf_init());
            if (!_record)
                throw std::bad_alloc();
        }

        const std::vector<string_type>& get_individuals() const { return _individuals; }
        const basic_skip_counts<TChar>& get_counts() const { return _counts; }

        /// A site passed over, and why.
        struct passed_over
        {
            basic_marker<TChar> marker;
            const char* reason;
        };

        /// Makes every site passed over from now on be added to sites (null
        /// to stop), besides being counted.
        void list_passed_over(std::vector<passed_over>* sites) { _passed_over = sites; }

        bool has_format_field(const char* name) const
        {
            const int id = bcf_hdr_id2int(_header.get(), BCF_DT_ID, name);
            return bcf_hdr_idinfo_exists(_header.get(), BCF_HL_FMT, id);
        }

        /// The next biallelic site with its GT calls as copies of ALT ('3'
        /// for missing); false after the last site.
        bool read(basic_marker<TChar>& marker, std::vector<char>& codes)
        {
            if (!_next_site(marker))
                return false;
            _read_gt(codes);
            return true;
        }

        /// Whether the current site has a call in the field that is not being
        /// converted: GT when likelihoods are written, GL or PL when hard
        /// calls are. A site is dropped as empty only when both fields are,
        /// so that a .dgm and an .lgm of one file hold the same markers. The
        /// other field is only looked at: its faults and counts do not count.
        bool has_calls_elsewhere(bool writing_likelihoods)
        {
            const basic_skip_counts<TChar> saved = _counts;
            bool found = false;
            try
            {
                const std::size_t n = _individuals.size();
                if (writing_likelihoods)
                {
                    _read_gt(_other_codes);
                    for (const char c : _other_codes)
                        found = found || c != '3';
                }
                else
                {
                    _other_likelihoods.assign(3 * n, 1.0);
                    if (!_read_gl(_other_likelihoods))
                        _read_pl(_other_likelihoods);
                    for (std::size_t i = 0; i < n; ++i)
                        found = found || _other_likelihoods[i] != _other_likelihoods[n + i] ||
                                _other_likelihoods[n + i] != _other_likelihoods[2 * n + i];
                }
            }
            catch (const basic_error<char>&)
            {
                found = false;
            }
            _counts = saved;
            return found;
        }

    private:
        void _read_gt(std::vector<char>& codes)
        {
            const std::size_t n = _individuals.size();
            codes.assign(n, '3');
            _require_numbers("GT");
            const int count = bcf_get_genotypes(_header.get(), _record.get(), &_gt.data, &_gt.capacity);
            if (count <= 0)
                return;
            const std::size_t width = static_cast<std::size_t>(count) / n;
            for (std::size_t i = 0; i < n; ++i)
            {
                const int32_t* call = _gt.data + i * width;
                std::size_t ploidy = 0;
                bool missing = false;
                bool all_missing = true;
                for (; ploidy < width && call[ploidy] != bcf_int32_vector_end; ++ploidy)
                {
                    const bool absent = bcf_gt_is_missing(call[ploidy]) || call[ploidy] == bcf_int32_missing;
                    missing = missing || absent;
                    all_missing = all_missing && absent;
                }
                if (ploidy != 2)
                {
                    // A lone '.' is how many files write a missing diploid call.
                    if (!all_missing)
                        ++_counts.non_diploid_calls;
                    continue;
                }
                if (missing)
                    continue;
                const int first = bcf_gt_allele(call[0]);
                const int second = bcf_gt_allele(call[1]);
                // htslib does not check allele numbers against ALT.
                if (first >= _record->n_allele || second >= _record->n_allele)
                    throw _invalid("GT", i) << "allele " << std::max(first, second) << " does not exist";
                // A symbolic allele (<NON_REF>, <*>) stands for no base in
                // particular: a call with it says nothing about ALT.
                if ((first != 0 && first != _alt) || (second != 0 && second != _alt))
                    continue;
                codes[i] = static_cast<char>('0' + (first == _alt) + (second == _alt));
            }
        }

    public:

        /// The next biallelic site with likelihoods in three blocks of one
        /// value per individual: L(0), L(1), L(2) copies of ALT. field is
        /// "GL" or "PL", or empty for GL where a record has it and PL
        /// elsewhere. A missing call gets 1, 1, 1, which carries no
        /// information. False after the last site.
        bool read(basic_marker<TChar>& marker, std::vector<double>& likelihoods, const std::string& field)
        {
            if (!_next_site(marker))
                return false;
            likelihoods.assign(3 * _individuals.size(), 1.0);
            if (field == "PL")
                _read_pl(likelihoods);
            else if (!_read_gl(likelihoods) && field.empty())
                _read_pl(likelihoods);
            return true;
        }

    private:
        /// False when the record has no GL.
        bool _read_gl(std::vector<double>& likelihoods)
        {
            _require_numbers("GL");
            const int count = bcf_get_format_float(_header.get(), _record.get(), "GL", &_gl.data, &_gl.capacity);
            if (count == -2)
                throw basic_error<char>() << "the GL field of '" << _path << "' is not of type Float";
            if (count <= 0)
                return false;
            const std::size_t n = _individuals.size();
            const std::size_t width = static_cast<std::size_t>(count) / n;
            for (std::size_t i = 0; i < n; ++i)
            {
                const float* call = _gl.data + i * width;
                double values[3] = {0.0, 0.0, 0.0};
                std::size_t size = 0;
                bool missing = false;
                for (; size < width && !bcf_float_is_vector_end(call[size]); ++size)
                {
                    if (bcf_float_is_missing(call[size]))
                        missing = true;
                    else if (!std::isfinite(call[size]))
                        throw _invalid("GL", i) << call[size];
                    else
                        _pick(size, static_cast<double>(call[size]), values);
                }
                _store(values, size, missing, i, likelihoods);
            }
            return true;
        }

        void _read_pl(std::vector<double>& likelihoods)
        {
            _require_numbers("PL");
            const int count = bcf_get_format_int32(_header.get(), _record.get(), "PL", &_pl.data, &_pl.capacity);
            if (count == -2)
                throw basic_error<char>() << "the PL field of '" << _path << "' is not of type Integer";
            if (count <= 0)
                return;
            const std::size_t n = _individuals.size();
            const std::size_t width = static_cast<std::size_t>(count) / n;
            for (std::size_t i = 0; i < n; ++i)
            {
                const int32_t* call = _pl.data + i * width;
                double values[3] = {0.0, 0.0, 0.0};
                std::size_t size = 0;
                bool missing = false;
                for (; size < width && call[size] != bcf_int32_vector_end; ++size)
                {
                    if (call[size] == bcf_int32_missing)
                        missing = true;
                    else if (call[size] < 0)
                        throw _invalid("PL", i) << call[size];
                    else
                        _pick(size, -static_cast<double>(call[size]) / 10.0, values);
                }
                _store(values, size, missing, i, likelihoods);
            }
        }

        /// Keeps the genotypes REF/REF, REF/ALT and ALT/ALT of a diploid call,
        /// whose entries are ordered j <= k at k (k + 1) / 2 + j; the others
        /// involve a symbolic allele.
        void _pick(std::size_t entry, double value, double (&values)[3]) const
        {
            const std::size_t a = static_cast<std::size_t>(_alt);
            const std::size_t het = a * (a + 1) / 2;
            if (entry == 0)
                values[0] = value;
            else if (entry == het)
                values[1] = value;
            else if (entry == het + a)
                values[2] = value;
        }

        /// values are log10 likelihoods of one call with size entries; a
        /// diploid call has one per pair of the site's alleles.
        void _store(const double* values, std::size_t size, bool missing, std::size_t i,
                    std::vector<double>& likelihoods)
        {
            if (missing || size == 0)
                return;
            if (size != _diploid_size)
            {
                ++_counts.non_diploid_calls;
                return;
            }
            const std::size_t n = _individuals.size();
            const double top = std::max(values[0], std::max(values[1], values[2]));
            for (std::size_t g = 0; g < 3; ++g)
                likelihoods[g * n + i] = std::pow(10.0, values[g] - top);
        }

        /// Reads records up to the next biallelic site and describes it;
        /// other sites are counted and passed over.
        bool _next_site(basic_marker<TChar>& marker)
        {
            for (;;)
            {
                const std::size_t number = _counts.markers_read + 1;
                const int status = _read_record(number);
                if (status == -1)
                    return false;
                // A contig or tag missing from the header is only an
                // incomplete header; htslib adds it and reads on.
                const int serious = _record->errcode & ~(BCF_ERR_CTG_UNDEF | BCF_ERR_TAG_UNDEF);
                if (status < -1 || serious != 0 ||
                    static_cast<std::size_t>(_record->n_sample) != _individuals.size())
                    throw basic_error<char>() << "failed to read site " << number << " of '" << _path
                                              << "': the record is malformed or the file is truncated";
                if (bcf_unpack(_record.get(), BCF_UN_STR | BCF_UN_FLT) != 0)
                    throw basic_error<char>() << "failed to read site " << number << " of '" << _path
                                              << "': the record is malformed";
                ++_counts.markers_read;
                if (_record->n_allele < 2)
                {
                    _pass_over(_counts.no_alternate, "no alternate allele");
                    continue;
                }
                // Symbolic alleles (<NON_REF>, <*>, *) name no sequence: they
                // are no alternative allele to count.
                int real = 0;
                for (int a = 1; a < _record->n_allele; ++a)
                    if (!_is_symbolic(_record->d.allele[a]))
                    {
                        ++real;
                        _alt = a;
                    }
                if (real > 1)
                {
                    _pass_over(_counts.multiallelic, "multi-allelic");
                    continue;
                }
                if (real == 0)
                {
                    _pass_over(_counts.symbolic_only, "only symbolic alternate alleles");
                    continue;
                }
                if (_record->n_allele > 2)
                    ++_counts.symbolic_ignored;
                if (_options.snps_only && !(_is_base(_record->d.allele[0]) && _is_base(_record->d.allele[_alt])))
                {
                    _pass_over(_counts.not_snp, "not a SNP");
                    continue;
                }
                if (_options.pass_only && !_passes())
                {
                    _pass_over(_counts.not_pass, "FILTER not PASS");
                    continue;
                }
                const std::size_t alleles = static_cast<std::size_t>(_record->n_allele);
                _diploid_size = alleles * (alleles + 1) / 2;
                marker.id = _record->d.id;
                marker.chromosome = bcf_seqname_safe(_header.get(), _record.get());
                marker.position = std::to_string(static_cast<long long>(_record->pos) + 1);
                marker.allele = _record->d.allele[_alt];
                marker.other_allele = _record->d.allele[0];
                return true;
            }
        }

        /// Counts a site passed over and lists it where asked: its alleles
        /// are REF and every ALT, comma-separated.
        void _pass_over(std::size_t& counter, const char* reason)
        {
            ++counter;
            if (_passed_over == nullptr)
                return;
            passed_over site;
            site.marker.id = _record->d.id;
            site.marker.chromosome = bcf_seqname_safe(_header.get(), _record.get());
            site.marker.position = std::to_string(static_cast<long long>(_record->pos) + 1);
            site.marker.other_allele = _record->n_allele > 0 ? _record->d.allele[0] : ".";
            site.marker.allele = _record->n_allele > 1 ? "" : ".";
            for (int a = 1; a < _record->n_allele; ++a)
                site.marker.allele += (a > 1 ? "," : "") + string_type(_record->d.allele[a]);
            site.reason = reason;
            _passed_over->push_back(site);
        }

        /// bcf_read, except that a text record with more sample columns
        /// than the header names is refused: htslib drops the surplus.
        int _read_record(std::size_t number)
        {
            if (!_text)
                return bcf_read(_file.get(), _header.get(), _record.get());
            const int status = hts_getline(_file.get(), KS_SEP_LINE, _line.get());
            if (status < 0)
                return status;
            const char* text = _line.data();
            std::size_t columns = 1;
            for (std::size_t i = 0; i < _line.size(); ++i)
                columns += text[i] == '\t';
            const std::size_t samples = _individuals.size();
            if (columns > _fixed_columns + samples)
                throw basic_error<char>() << "failed to read site " << number << " (line " << _file->lineno << ") of '"
                                          << _path << "': it has " << columns - _fixed_columns
                                          << " sample columns, but the header names " << samples << " samples";
            return vcf_parse(_line.get(), _header.get(), _record.get());
        }

        /// The first sample named twice in the #CHROM line of path, which
        /// htslib refuses without saying why; empty when there is none or
        /// the header cannot be read.
        static std::string _find_repeated_sample(const std::string& path)
        {
            typename handles::file_ptr file(hts_open(path.c_str(), "r"));
            if (!file)
                return std::string();
            std::string header;
            if (hts_get_format(file.get())->format == bcf)
            {
                // Magic "BCF", two version bytes, the text's length, the text.
                char magic[5];
                std::uint32_t length = 0;
                BGZF* stream = file->fp.bgzf;
                if (bgzf_read(stream, magic, 5) != 5 || bgzf_read(stream, &length, 4) != 4 ||
                    length > (1u << 30))
                    return std::string();
                header.resize(length);
                if (bgzf_read(stream, header.data(), length) != static_cast<ssize_t>(length))
                    return std::string();
            }
            else
            {
                typename handles::line line;
                while (hts_getline(file.get(), KS_SEP_LINE, line.get()) >= 0 && line.size() > 0 &&
                       line.data()[0] == '#')
                    header.append(line.data(), line.size()).push_back('\n');
            }
            const std::size_t at = header.find("#CHROM");
            if (at == std::string::npos)
                return std::string();
            const std::string row = header.substr(at, header.find('\n', at) - at);
            std::set<std::string> names;
            std::size_t column = 0;
            for (std::size_t begin = 0; begin <= row.size(); ++column)
            {
                std::size_t end = row.find('\t', begin);
                if (end == std::string::npos)
                    end = row.size();
                const std::string name = row.substr(begin, end - begin);
                if (column >= _fixed_columns && !names.insert(name).second)
                    return name;
                begin = end + 1;
            }
            return std::string();
        }

        static bool _is_symbolic(const char* allele)
        {
            return allele[0] == '<' || (allele[0] == '*' && allele[1] == '\0');
        }

        static bool _is_base(const char* allele)
        {
            return allele[0] != '\0' && allele[1] == '\0' && std::strchr("ACGTacgt", allele[0]) != nullptr;
        }

        /// FILTER is PASS; '.' (filters not applied) does not pass.
        bool _passes() const
        {
            const int pass = bcf_hdr_id2int(_header.get(), BCF_DT_ID, "PASS");
            return _record->d.n_flt == 1 && _record->d.flt[0] == pass;
        }

        /// The library ends the process when it is asked to read numbers from
        /// a field a record stored in some other type (a GT written before
        /// the header defines it, for example), so that is refused first.
        void _require_numbers(const char* field)
        {
            bcf_unpack(_record.get(), BCF_UN_FMT);
            const bcf_fmt_t* values = bcf_get_fmt(_header.get(), _record.get(), field);
            if (values == nullptr)
                return;
            switch (values->type)
            {
            case BCF_BT_INT8:
            case BCF_BT_INT16:
            case BCF_BT_INT32:
            case BCF_BT_FLOAT:
                return;
            default:
                throw basic_error<char>() << "invalid " << field << " field at site " << _counts.markers_read
                                          << " of '" << _path << "': its values are not numbers";
            }
        }

        basic_error<char> _invalid(const std::string& field, std::size_t individual) const
        {
            return basic_error<char>() << "invalid " << field << " value at site " << _counts.markers_read
                                       << ", sample '" << _individuals[individual] << "' of '" << _path << "': ";
        }

        /// CHROM to FORMAT, before the samples' columns.
        static constexpr std::size_t _fixed_columns = 9;

        std::string _path;
        site_options _options;
        bool _text = false;
        typename handles::line _line;
        std::vector<char> _other_codes;
        std::vector<double> _other_likelihoods;
        int _alt = 1;
        std::size_t _diploid_size = 3;
        typename handles::file_ptr _file;
        typename handles::header_ptr _header;
        typename handles::record_ptr _record;
        typename handles::template array<int32_t> _gt;
        typename handles::template array<int32_t> _pl;
        typename handles::template array<float> _gl;
        std::vector<string_type> _individuals;
        basic_skip_counts<TChar> _counts;
        std::vector<passed_over>* _passed_over = nullptr;
    };

    using vcf_reader = basic_vcf_reader<char>;
}

#endif
