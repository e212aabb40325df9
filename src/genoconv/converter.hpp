/*
 * Converts PLINK, VCF/BCF or beagle genotypes into a matrix with individuals as rows and markers
 * as columns, plus a list of each. The output's extension picks the cell type: char codes for
 * .dgm, doubles in three blocks for .lgm. A reader for the input format hands over one marker at a
 * time, so columns collect in a spill and are turned into rows after the last marker. Helpers
 * overloaded on the cell type let both matrices share that path. With a reference list, its
 * markers decide the columns and their order.
 */
#ifndef TARN_GENOCONV_CONVERTER_HPP
#define TARN_GENOCONV_CONVERTER_HPP

#include <charconv>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "genoconv/beagle_reader.hpp"
#include "genoconv/call_rules.hpp"
#include "genoconv/column_spill.hpp"
#include "genoconv/marker.hpp"
#include "genoconv/plink_reader.hpp"
#include "genoconv/input_suffixes.hpp"
#include "genoconv/reference_markers.hpp"
#include "genoconv/vcf_reader.hpp"
#include "tarn/args.hpp"
#include "tarn/chromosome_names.hpp"
#include "tarn/error.hpp"
#include "tarn/result_file.hpp"

namespace tarn
{
    /// genoconv's command line: the options by name, then the input and
    /// output paths.
    template <typename TChar>
    class basic_converter_options
    {
    public:
        typedef std::basic_string<TChar> string_type;

        string_type input;
        string_type output;
        // Empty means not given: execute then guesses from the input's name. A given format wins
        // over the name.
        string_type format;
        // GL, PL or empty; when empty, _choose_field accepts a file that has either.
        string_type likelihoods;
        // Path of a marker list, or empty to keep the input's own markers in their own order.
        string_type reference;
        bool snps_only = false;
        bool pass_only = false;

        basic_converter_options() = default;

        explicit basic_converter_options(basic_args<TChar>& args)
        {
            // The named options are taken first, so that the two pops meet only the paths, input
            // before output. validate_empty has to come last, once everything expected has been
            // consumed.
            format = args.template read<string_type>("--format", "-f", string_type());
            likelihoods = args.template read<string_type>("--likelihoods", "-l", string_type());
            reference = args.template read<string_type>("--reference", "-r", string_type());
            snps_only = args.read_flag("--snps-only", "-so");
            pass_only = args.read_flag("--pass-only", "-po");
            input = args.template pop<string_type>();
            output = args.template pop<string_type>();
            args.validate_empty();
        }
    };

    /// Reads genotypes marker by marker and writes them as a .dgm or .lgm,
    /// with the marker and individual lists beside it. Nothing appears under
    /// the requested names unless the whole conversion succeeds.
    template <typename TChar>
    class basic_converter
    {
    public:
        typedef std::basic_string<TChar> string_type;

        /// What a conversion did, as reported on the log stream.
        struct summary
        {
            std::size_t individuals = 0;
            // Columns of the matrix, including those written with every call missing.
            std::size_t markers_written = 0;
            // Holds two sets of counters: those raised here while markers pass through, and the
            // reader's own, which _finish copies in at the end.
            basic_skip_counts<TChar> counts;
            string_type matrix_path;
            string_type markers_path;
            string_type individuals_path;
        };

        // Throws on any problem. Conflicts between options and the extension are settled before
        // the outputs are opened; whether the input format can supply the wanted kind of cell is
        // checked afterwards, in the branch of that format.
        static summary execute(const basic_converter_options<TChar>& options, std::basic_ostream<TChar>& log)
        {
            const string_type format = options.format.empty() ? guess_format(options.input) : options.format;
            const string_type extension = get_extension(options.output);
            if (extension != ".dgm" && extension != ".lgm")
                throw basic_error<char>() << "unsupported output extension in '" << options.output
                                          << "'; use .dgm or .lgm";
            // From here on this flag stands for the cell type: true runs _run<double>, false
            // _run<char>.
            const bool likelihoods = extension == ".lgm";
            if (!options.likelihoods.empty() && options.likelihoods != "GL" && options.likelihoods != "PL")
                throw basic_error<char>() << "unknown likelihood field '" << options.likelihoods << "'; use GL or PL";
            // Reached with "vcf" only if the format was guessed or given as exactly that; BCF
            // files go by the same name, since the suffix table maps .bcf to "vcf".
            if (!options.likelihoods.empty() && !(format == "vcf" && likelihoods))
                throw basic_error<char>() << "--likelihoods applies only to VCF or BCF input written as .lgm";

            if ((options.snps_only || options.pass_only) && format != "vcf")
                throw basic_error<char>() << (options.snps_only ? "--snps-only" : "--pass-only")
                                          << " applies only to VCF or BCF input";
            // Loaded before the outputs are opened, so a reference list that cannot be used ends
            // the run first. The pointer stays null without --reference, which is how _run and
            // _report tell the two modes apart.
            std::unique_ptr<basic_reference_markers<TChar>> reference;
            if (!options.reference.empty())
                reference = std::make_unique<basic_reference_markers<TChar>>(options.reference);
            // Only the extension is cut: "out/a.dgm" has 9 characters, less 4 leaves "out/a", so
            // the lists become "out/a.markers" and "out/a.individuals".
            const string_type stem = options.output.substr(0, options.output.size() - extension.size());
            _outputs outputs(options.output, stem + ".markers", stem + ".individuals");
            summary result;
            if (format == "plink")
            {
                if (likelihoods)
                    throw basic_error<char>() << "PLINK files hold hard calls, not likelihoods; write a .dgm";
                basic_plink_reader<TChar> reader(basic_plink_reader<TChar>::get_prefix(options.input));
                // The lambda hides how each reader is called, so that _run sees one signature:
                // fill marker and cells, return false when there are no more markers.
                result = _run<char>(reader, outputs, options.input, reference.get(),
                                    [&](basic_marker<TChar>& m, std::vector<char>& c) { return reader.read(m, c); });
            }
            else if (format == "vcf")
            {
                // The site filters work inside the reader. What they drop never reaches _run and
                // shows up only in the reader's counters.
                typename basic_vcf_reader<TChar>::site_options sites;
                sites.snps_only = options.snps_only;
                sites.pass_only = options.pass_only;
                basic_vcf_reader<TChar> reader(options.input, sites);
                if (likelihoods)
                {
                    // Settled once before reading, so a file without a usable field fails at the
                    // start, and each read is given the same choice.
                    const string_type field = _choose_field(reader, options);
                    result = _run<double>(reader, outputs, options.input, reference.get(),
                                          [&](basic_marker<TChar>& m, std::vector<double>& c) {
                                              return reader.read(m, c, field);
                                          });
                }
                else
                {
                    if (!reader.has_format_field("GT"))
                        throw basic_error<char>() << "'" << options.input
                                                  << "' has no GT field; a .dgm needs hard calls";
                    result = _run<char>(reader, outputs, options.input, reference.get(),
                                        [&](basic_marker<TChar>& m, std::vector<char>& c) { return reader.read(m, c); });
                }
            }
            else if (format == "beagle")
            {
                if (!likelihoods)
                    throw basic_error<char>() << "beagle files hold likelihoods, not hard calls; write a .lgm";
                basic_beagle_reader<TChar> reader(options.input);
                result = _run<double>(reader, outputs, options.input, reference.get(),
                                      [&](basic_marker<TChar>& m, std::vector<double>& c) { return reader.read(m, c); });
            }
            else
                throw basic_error<char>() << "unknown input format '" << format << "'; use plink, vcf or beagle";
            // The options are passed only for VCF input; a null pointer makes _report leave out
            // the lines that concern VCF alone.
            _report(result, format == "vcf" ? &options : nullptr, reference != nullptr, log);
            return result;
        }

        /// The input format from the input's name; a bare PLINK prefix is
        /// recognised by its .bed file.
        static string_type guess_format(const string_type& path)
        {
            // A matrix (.dgm, .lgm) is genoconv's output, not an input format.
            const typename basic_input_suffixes<TChar>::entry* named = basic_input_suffixes<TChar>::find(path);
            // A path such as "a.dgm" is found in the table but refused here. It goes on to the
            // .bed test below, as "a.dgm.bed", and normally ends in the error.
            if (named != nullptr && _is_input_format(named->kind))
                return named->kind;
            // With an error_code the test does not throw: a path that cannot be examined counts as
            // no .bed file and leads to the error below. For "data/geno" the file looked for is
            // "data/geno.bed".
            std::error_code ignored;
            if (std::filesystem::is_regular_file(path + ".bed", ignored))
                return "plink";
            throw basic_error<char>() << "cannot tell the format of '" << path
                                      << "' from its name; give --format plink, vcf or beagle";
        }

        /// X, Y, XY and the mitochondria: the programs model every marker as
        /// diploid, which these are not in every individual.
        static bool is_non_autosomal(const string_type& chromosome)
        {
            return !basic_chromosome_names<TChar>::is_autosome(chromosome);
        }

        /// The text from the last '.' of the file name on, or nothing.
        static string_type get_extension(const string_type& path)
        {
            // A dot before the last slash belongs to a directory: in "run.v2/geno" the dot is at 3
            // and the slash at 6, so there is no extension. Only the last suffix counts, so
            // "x.vcf.gz" gives ".gz".
            const std::size_t dot = path.find_last_of('.');
            const std::size_t slash = path.find_last_of('/');
            if (dot == string_type::npos || (slash != string_type::npos && dot < slash))
                return string_type();
            return path.substr(dot);
        }

    private:
        /// The three outputs, one set of results: the matrix is opened
        /// first, so that a path problem names it first, and takes its name
        /// last.
        struct _outputs
        {
            typedef basic_result_set<TChar, output_file_messages> set_type;

            _outputs(const string_type& matrix_path, const string_type& markers_path,
                     const string_type& individuals_path)
                : matrix(files.open(matrix_path, "file"))
                , markers(files.open(markers_path, "file"))
                , individuals(files.open(individuals_path, "file"))
            {
            }

            // Must be declared before the references: members are initialised in declaration
            // order, and each reference is bound to what files.open returns. The order of the
            // references is likewise the order in which the files are opened.
            set_type files;
            typename set_type::file_type& matrix;
            typename set_type::file_type& markers;
            typename set_type::file_type& individuals;
        };

        static bool _is_input_format(const char* kind)
        {
            const std::string name(kind);
            return name == "plink" || name == "vcf" || name == "beagle";
        }

        // Returns the field the user named, after checking that the file has it. If none was
        // named, one of GL and PL must exist, and the empty name is handed on to reader.read.
        static string_type _choose_field(const basic_vcf_reader<TChar>& reader,
                                         const basic_converter_options<TChar>& options)
        {
            if (!options.likelihoods.empty())
            {
                if (!reader.has_format_field(options.likelihoods.c_str()))
                    throw basic_error<char>() << "'" << options.input << "' has no " << options.likelihoods << " field";
                return options.likelihoods;
            }
            if (reader.has_format_field("GL") || reader.has_format_field("PL"))
                return string_type();
            throw basic_error<char>() << "'" << options.input
                                      << "' has neither GL nor PL; a .lgm needs genotype likelihoods";
        }

        /// A marker without a single call carries nothing: every code is
        /// missing, or every individual's three likelihoods are equal.
        static bool _is_all_missing(const std::vector<char>& codes, std::size_t)
        {
            return !basic_call_rules<double>::has_call(codes);
        }

        // Here n is needed to find an individual's three values, which lie n apart: i, n + i and 2
        // * n + i. The overload for codes ignores it.
        static bool _is_all_missing(const std::vector<double>& likelihoods, std::size_t n)
        {
            return !basic_call_rules<double>::has_information(likelihoods, n);
        }

        // Hard calls hold no likelihoods to mend; this empty overload lets the reading loops call
        // it for either cell type.
        static void _mend_zero_calls(std::vector<char>&, std::size_t, summary&)
        {
        }

        // Changes the column in place and adds the number of calls mended. The loops call it
        // straight after reading, so that every later test and the written column see the mended
        // values. Calls are counted even if their marker is then left out.
        static void _mend_zero_calls(std::vector<double>& likelihoods, std::size_t n, summary& result)
        {
            result.counts.zero_likelihood_calls += basic_call_rules<double>::mend_zero_calls(likelihoods, n);
        }

        static void _format(char code, std::string& line)
        {
            line += code;
        }

        /// The shortest text that reads back as the same double.
        static void _format(double value, std::string& line)
        {
            // The longest shortest-form double, such as -1.7976931348623157e+308, takes 24
            // characters, so 32 always suffice and the error code needs no look. to_chars writes
            // no terminating zero, hence the append up to result.ptr.
            char text[32];
            const std::to_chars_result result = std::to_chars(text, text + sizeof(text), value);
            line.append(text, result.ptr);
        }

        // Fallback for readers other than the VCF one: there is no second field to ask about, so a
        // marker without calls is dropped.
        template <typename TReader>
        static bool _has_calls_elsewhere(TReader&, bool)
        {
            return false;
        }

        // Being no template, this overload is preferred for a VCF reader. Turning it into a
        // template or changing its parameter types could silently hand the call to the fallback
        // above.
        static bool _has_calls_elsewhere(basic_vcf_reader<TChar>& reader, bool writing_likelihoods)
        {
            return reader.has_calls_elsewhere(writing_likelihoods);
        }

        /// Counts the other allele: 2 - copies, missing stays missing.
        static void _flip(std::vector<char>& codes, std::size_t)
        {
            for (char& c : codes)
                if (c == '0')
                    c = '2';
                else if (c == '2')
                    c = '0';
        }

        // Swaps the first and third blocks and leaves the middle one, the heterozygotes, alone.
        // With n = 2, {a0, a1, b0, b1, c0, c1} becomes {c0, c1, b0, b1, a0, a1}.
        static void _flip(std::vector<double>& likelihoods, std::size_t n)
        {
            for (std::size_t i = 0; i < n; ++i)
                std::swap(likelihoods[i], likelihoods[2 * n + i]);
        }

        // The unnamed second parameter only selects the overload; the caller passes TCell(). Three
        // equal likelihoods of 1.0 favour no genotype, the counterpart of code '3'.
        static std::vector<char> _missing_column(std::size_t n, char) { return std::vector<char>(n, '3'); }
        static std::vector<double> _missing_column(std::size_t n, double) { return std::vector<double>(3 * n, 1.0); }

        // Keeps the input's order and streams: one column is in memory here at a time, the rest go
        // to the spill. TCell is named by the caller and must match the vector that read fills.
        template <typename TCell, typename TReader, typename TRead>
        static summary _run(TReader& reader, _outputs& outputs, const string_type& input,
                            const basic_reference_markers<TChar>* reference, TRead read)
        {
            if (reference != nullptr)
                return _run_against<TCell>(reader, outputs, input, *reference, read);
            const std::vector<string_type>& individuals = reader.get_individuals();
            const std::size_t n = individuals.size();
            const std::size_t blocks = std::is_same<TCell, double>::value ? 3 : 1;
            // A spilled column holds all blocks of one marker: for 100 individuals, 100 codes or
            // 300 doubles. Every append must supply exactly that many cells.
            basic_column_spill<TCell> spill(_outputs::set_type::file_type::get_directory(outputs.matrix.get_path()),
                                            blocks * n);
            summary result;
            basic_marker<TChar> marker;
            std::vector<TCell> cells;
            while (read(marker, cells))
            {
                _mend_zero_calls(cells, n, result);
                if (_is_all_missing(cells, n))
                {
                    // A marker empty in the field being written is still kept if the other field
                    // has calls for it. The question names no marker, so it has to be asked before
                    // the next read.
                    if (!_has_calls_elsewhere(reader, blocks == 3))
                    {
                        ++result.counts.all_missing;
                        continue;
                    }
                    ++result.counts.kept_for_other_field;
                }
                // The append and the marker line belong together: column j of the matrix is
                // described by line j of the list. A marker that is skipped must skip both.
                spill.append(cells.data());
                marker.write(outputs.markers.stream());
                result.counts.non_autosomal += is_non_autosomal(marker.chromosome);
            }
            return _finish<TCell>(reader, outputs, input, spill, result);
        }

        /// The reference's markers in its order: each found in the input is
        /// copied, flipped where the input counts the other allele; one that
        /// is absent, or whose alleles do not include the reference's, is
        /// written as missing. Input markers the reference lacks are left out.
        template <typename TCell, typename TReader, typename TRead>
        static summary _run_against(TReader& reader, _outputs& outputs, const string_type& input,
                                    const basic_reference_markers<TChar>& reference, TRead read)
        {
            const std::size_t n = reader.get_individuals().size();
            const std::size_t blocks = std::is_same<TCell, double>::value ? 3 : 1;
            const std::vector<basic_marker<TChar>>& wanted = reference.get_markers();
            // Columns wait in memory, because the input may list markers in another order than the
            // reference. An entry left empty stands for a missing column. For 1,000 individuals a
            // matched marker costs 1,000 bytes as codes, or 24,000 as doubles.
            std::vector<std::vector<TCell>> columns(wanted.size());
            std::vector<bool> seen(wanted.size(), false);
            summary result;
            basic_marker<TChar> marker;
            std::vector<TCell> cells;
            while (read(marker, cells))
            {
                _mend_zero_calls(cells, n, result);
                // The index found here addresses wanted, columns and seen alike.
                const std::size_t at = reference.find(marker);
                if (at == basic_reference_markers<TChar>::npos)
                {
                    ++result.counts.not_in_reference;
                    continue;
                }
                // The first record of a marker wins, even if its alleles did not fit: seen is set
                // before they are compared, so a later record with fitting alleles still counts as
                // a duplicate.
                if (seen[at])
                {
                    ++result.counts.duplicate_in_input;
                    continue;
                }
                seen[at] = true;
                if (marker.allele == wanted[at].allele)
                    columns[at] = cells;
                else if (marker.other_allele == wanted[at].allele)
                {
                    // Both cells and reference must count copies of the same allele. If the input
                    // counts A with other allele G and the reference counts G, code '0' becomes
                    // '2', and '1' and '3' stay.
                    _flip(cells, n);
                    columns[at] = cells;
                    ++result.counts.flipped;
                }
                else
                    ++result.counts.allele_mismatch;
            }
            basic_column_spill<TCell> spill(_outputs::set_type::file_type::get_directory(outputs.matrix.get_path()),
                                            blocks * n);
            const std::vector<TCell> missing = _missing_column(n, TCell());
            for (std::size_t j = 0; j < wanted.size(); ++j)
            {
                // Tests seen, not the empty column: a marker whose alleles differed is also
                // written as missing but was already counted under allele_mismatch.
                if (!seen[j])
                    ++result.counts.missing_from_input;
                spill.append(columns[j].empty() ? missing.data() : columns[j].data());
                // Swapping with an empty temporary gives the memory back at once; clear() would
                // keep the capacity.
                std::vector<TCell>().swap(columns[j]);
                wanted[j].write(outputs.markers.stream());
                result.counts.non_autosomal += is_non_autosomal(wanted[j].chromosome);
            }
            return _finish<TCell>(reader, outputs, input, spill, result);
        }

        // Shared end of both modes, to be called once reading is over, since the reader's counters
        // are final only then. It writes the matrix and the individuals, commits, and fills in the
        // rest of result.
        template <typename TCell, typename TReader>
        static summary _finish(TReader& reader, _outputs& outputs, const string_type& input,
                               basic_column_spill<TCell>& spill, summary& result)
        {
            const std::vector<string_type>& individuals = reader.get_individuals();
            const std::size_t n = individuals.size();
            const std::size_t blocks = std::is_same<TCell, double>::value ? 3 : 1;
            const basic_skip_counts<TChar>& counts = reader.get_counts();
            // Copied one by one, because assigning the whole object would wipe what the loops
            // counted themselves, such as all_missing, flipped and zero_likelihood_calls.
            result.counts.markers_read = counts.markers_read;
            result.counts.multiallelic = counts.multiallelic;
            result.counts.no_alternate = counts.no_alternate;
            result.counts.non_diploid_calls = counts.non_diploid_calls;
            result.counts.symbolic_only = counts.symbolic_only;
            result.counts.symbolic_ignored = counts.symbolic_ignored;
            result.counts.not_snp = counts.not_snp;
            result.counts.not_pass = counts.not_pass;
            const std::size_t markers = spill.get_count();
            // Thrown before the commit. With a reference this depends on the length of its list,
            // since each of its markers gets a column even if the input has none of them.
            if (markers == 0)
                throw basic_error<char>() << "no markers left to write from '" << input << "'";

            // One byte per cell of the result is all the memory the
            // transposition may use, whatever the cell type.
            const std::size_t budget = n * markers;
            std::basic_ostream<TChar>& matrix = outputs.matrix.stream();
            // Each block repeats the size line and then has n rows. With 3 individuals and 5
            // markers a .lgm has "3 5" three times, its blocks starting at spill rows 0, 3 and 6;
            // the budget is 15 bytes, though the cells take 3 * 15 * 8 = 360.
            for (std::size_t b = 0; b < blocks; ++b)
            {
                matrix << n << ' ' << markers << '\n';
                spill.write_rows(b * n, n, budget, matrix,
                                 [](const TCell& cell, std::string& line) { _format(cell, line); });
            }
            // Same order as the matrix rows, so line i names row i of every block.
            for (const string_type& id : individuals)
                outputs.individuals.stream() << id << '\n';

            // Must follow the last write to all three streams; an exception thrown earlier skips
            // it.
            outputs.files.commit();

            result.individuals = n;
            result.markers_written = markers;
            result.matrix_path = outputs.matrix.get_path();
            result.markers_path = outputs.markers.get_path();
            result.individuals_path = outputs.individuals.get_path();
            return result;
        }

        // vcf is null for other input formats; otherwise it also tells which filters were on, so a
        // filter's line appears only if it was asked for, even when its count is 0.
        static void _report(const summary& s, const basic_converter_options<TChar>* vcf, bool against_reference,
                            std::basic_ostream<TChar>& log)
        {
            log << "individuals: " << s.individuals << '\n'
                << "markers read: " << s.counts.markers_read << '\n'
                << "skipped, multi-allelic: " << s.counts.multiallelic << '\n'
                << "skipped, no alternate allele: " << s.counts.no_alternate << '\n';
            if (vcf != nullptr)
            {
                log << "kept with every call missing, as the other field has calls: "
                    << s.counts.kept_for_other_field << '\n'
                    << "skipped, only symbolic alternate alleles: " << s.counts.symbolic_only << '\n'
                    << "kept, symbolic alleles beside ALT ignored: " << s.counts.symbolic_ignored << '\n';
                if (vcf->snps_only)
                    log << "skipped, not a SNP: " << s.counts.not_snp << '\n';
                if (vcf->pass_only)
                    log << "skipped, FILTER not PASS: " << s.counts.not_pass << '\n';
            }
            log
                << "skipped, every call missing: " << s.counts.all_missing << '\n'
                << "non-diploid calls set to missing: " << s.counts.non_diploid_calls << '\n'
                << "calls with all likelihoods 0 set to missing: " << s.counts.zero_likelihood_calls << '\n'
                << "non-autosomal markers, kept as diploid: " << s.counts.non_autosomal << '\n';
            // These counters are raised only by _run_against and would be zero in a plain run.
            if (against_reference)
                log << "flipped to the reference's allele: " << s.counts.flipped << '\n'
                    << "left out, not in the reference: " << s.counts.not_in_reference << '\n'
                    << "left out, repeated in the input: " << s.counts.duplicate_in_input << '\n'
                    << "written as missing, not in the input: " << s.counts.missing_from_input << '\n'
                    << "written as missing, alleles differ from the reference: " << s.counts.allele_mismatch
                    << '\n';
            log << "markers written: " << s.markers_written << '\n'
                << "wrote '" << s.matrix_path << "', '" << s.markers_path << "' and '" << s.individuals_path
                << "'" << std::endl;
        }
    };

    using converter_options = basic_converter_options<char>;
    using converter = basic_converter<char>;
}

#endif
