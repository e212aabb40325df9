/*
 * Computes f-statistics with block jackknife errors from a genotype input and a label file, and
 * writes them as tables with a log. run checks options, --f4 syntax and output paths before the
 * long read, then resolves names to indices, cuts the markers into blocks and computes the
 * statistics. Lists of populations and lists of results travel as parallel vectors: entry s of one
 * belongs to entry s of the other, and the table writers rely on it. Files are committed before
 * anything is printed on the screen.
 */
#ifndef TARN_FRONT_FSTATS_COMMAND_HPP
#define TARN_FRONT_FSTATS_COMMAND_HPP

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iomanip>
#include <iostream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "popgen/f_statistics.hpp"
#include "popgen/genome_blocks.hpp"
#include "tarn/args.hpp"
#include "tarn/error.hpp"
#include "tarn/genotype_input.hpp"
#include "tarn/messages.hpp"
#include "tarn/population_input.hpp"
#include "tarn/result_file.hpp"

namespace tarn
{
    /// `tarn fstats INPUT --pops LABELS`: f2 of every pair of populations,
    /// f3 of every target with every pair of others, f4 and D of the
    /// quartets asked for, each with its block jackknife error, as
    /// tab-separated tables OUT.f2.tsv, OUT.f3.tsv and OUT.f4.tsv, and a log
    /// OUT.fstats.log.
    template <typename T>
    class basic_fstats_command
    {
    public:
        typedef basic_f_statistics<T> statistics_type;
        // Its array p holds indices into the frequencies' names. A pair uses the first two, a
        // triple the first three with the target at 0, and a quartet all four.
        typedef typename statistics_type::populations populations;
        typedef typename statistics_type::result result;

        /// Significant negative f3 listed on the screen; the table has all.
        static constexpr std::size_t screen_lines = 20;

        /// args: the command line after the subcommand, read through the
        /// calls of basic_args (and read_all for the repeated --f4).
        template <typename TArgs>
        static int run(TArgs& args, const std::string& command_line)
        {
            // Options are read before INPUT is popped, because the first word left over is taken
            // as INPUT.
            const std::string labels = args.template read<std::string>("--pops", nullptr, std::string());
            std::string prefix = args.template read<std::string>("--out", "-o", std::string());
            const std::string size_text = args.template read<std::string>("--block-size", nullptr, std::string());
            const std::vector<std::string> f4_texts = args.template read_all<std::string>("--f4", nullptr);
            const bool quiet = args.read_flag("--quiet", "-q");
            if (args.is_empty())
                throw basic_error<char>("missing INPUT: tarn fstats [options] INPUT --pops LABELS");
            const std::string input = args.template pop<std::string>();
            // A word that still starts with a dash here is an option that no read above claimed. A
            // lone "-" has size 1 and passes as an input name.
            if (input.size() > 1 && input[0] == '-')
                throw basic_messages<char>::unexpected_option(input);
            args.validate_empty();
            if (labels.empty())
                throw basic_error<char>("missing --pops LABELS: a file with one population label per individual");
            // Checked before the long read; the default depends on the markers.
            if (!size_text.empty())
                basic_block_size<char>::parse(size_text);
            // The syntax of --f4 is settled before the data are read, so a malformed quartet fails
            // at once. Whether its names exist can only be known once the labels are loaded.
            const bool all_quartets = _wants_all(f4_texts);
            std::vector<std::vector<std::string>> quartet_names;
            if (!all_quartets)
                for (const std::string& text : f4_texts)
                    quartet_names.push_back(_split_quartet(text));
            if (prefix.empty())
                prefix = basic_genotype_input<T>::base_of(input);
            // True for "all" as well as for named quartets; it decides whether the f4 table is
            // checked, written and mentioned.
            const bool with_f4 = !f4_texts.empty();
            const std::string f2_path = prefix + ".f2.tsv";
            const std::string f3_path = prefix + ".f3.tsv";
            const std::string f4_path = prefix + ".f4.tsv";
            const std::string log_path = prefix + ".fstats.log";
            // An output that cannot be created is reported now rather than after the whole
            // computation. The f4 path is tested only when that table will be written.
            for (const std::string& path : {f2_path, f3_path, log_path})
                basic_result_file<char>::check_creatable(path, "result");
            if (with_f4)
                basic_result_file<char>::check_creatable(f4_path, "result");

            const basic_population_data<T> data = basic_population_input<T>::read(input, labels);
            const basic_population_frequencies<T>& f = data.frequencies;
            const std::size_t n = f.get_population_count();
            // One target and two different sources make three populations, the least that gives a
            // single f3 row.
            if (n < 3)
                throw basic_error<char>() << "f3 needs at least 3 populations, but labels '" << labels << "' name " << n
                                          << " (" << _join(f.get_names(), ", ") << ")";
            std::vector<populations> quartets;
            if (all_quartets)
            {
                if (n < 4)
                    throw basic_error<char>() << "--f4 all needs at least 4 populations, but labels '" << labels
                                              << "' name " << n;
                quartets = statistics_type::all_quartets(n);
            }
            // quartet_names has one entry per --f4 text in the same order, so q indexes both, and
            // the text serves the error messages. Under "all" it is empty and the loop does
            // nothing.
            for (std::size_t q = 0; q < quartet_names.size(); ++q)
                quartets.push_back(_find_quartet(f, quartet_names[q], f4_texts[q]));

            // The size text is parsed a second time here; the first pass only validated it. The
            // default has to wait for the marker positions.
            const basic_block_size<char> size = size_text.empty()
                                                    ? basic_block_size<char>::of_default_for(f.get_positions())
                                                    : basic_block_size<char>::parse(size_text);
            const basic_genome_blocks<char> blocks(f.get_chromosomes(), f.get_positions(), size);
            // The jackknife measures how the estimate moves when a block is left out. With a
            // single block nothing would remain, so there would be no error to compute.
            if (blocks.get_count() < 2)
                throw basic_error<char>() << "the block jackknife needs at least 2 blocks, but the "
                                          << f.get_marker_count() << " markers make " << blocks.get_count()
                                          << " block of " << size.describe() << ": give a smaller --block-size";

            const std::vector<populations> pairs = statistics_type::all_pairs(n);
            const std::vector<populations> triples = statistics_type::all_triples(n);
            const std::vector<result> f2 = statistics_type::f2(f, blocks, pairs);
            const std::vector<result> f3 = statistics_type::f3(f, blocks, triples);
            // Without --f4 the quartet list is empty, and so f4 and D have nothing to compute.
            // Both use the same list, which lets one table row hold the two.
            const std::vector<result> f4 = statistics_type::f4(f, blocks, quartets);
            const std::vector<result> d = statistics_type::d(f, blocks, quartets);

            // Holds positions in triples and f3, not population indices. It gives the count in the
            // summary and the rows shown on the screen, by the same test that fills the admixed
            // column of the f3 table.
            std::vector<std::size_t> admixed;
            for (std::size_t s = 0; s < f3.size(); ++s)
                if (statistics_type::shows_admixture(f3[s].estimate))
                    admixed.push_back(s);

            // Built once as text so that the log and the screen report the same figures. The log
            // adds the command line in front.
            std::ostringstream summary;
            summary << _describe_input(data, input, labels) << '\n'
                    << "populations: " << _describe_populations(f) << '\n'
                    << _describe_small(f)
                    << _describe_blocks(blocks, size.describe()) << '\n'
                    << "f2: " << pairs.size() << " pairs; f3: " << triples.size() << " triples, " << admixed.size()
                    << " with f3 < 0 at Z < " << statistics_type::admixture_z << " (evidence of admixture)";
            if (with_f4)
                summary << "; f4 and D: " << quartets.size() << " quartets";
            summary << '\n';
            std::ostringstream log;
            log << "tarn fstats\n"
                << "command: " << command_line << '\n'
                << summary.str();

            // The files form one set: commit comes after the last write, so an exception from an
            // earlier writer means that it is not reached.
            basic_result_set<char> files;
            files.write(f2_path, "result", [&](std::ostream& out) { _write_f2(out, f, pairs, f2); });
            files.write(f3_path, "result", [&](std::ostream& out) { _write_f3(out, f, triples, f3); });
            if (with_f4)
                files.write(f4_path, "result", [&](std::ostream& out) { _write_f4(out, f, quartets, f4, d); });
            files.write(log_path, "result", [&](std::ostream& out) { out << log.str(); });
            files.commit();

            // --quiet silences only the screen; the log keeps the summary either way.
            if (!quiet)
            {
                std::cout << summary.str();
                _summarise(std::cout, f, triples, f3, admixed, f3_path);
                std::cout << "wrote " << f2_path << ", " << f3_path << (with_f4 ? ", " + f4_path : std::string())
                          << " and " << log_path << std::endl;
            }
            return 0;
        }

    private:
        static std::string _join(const std::vector<std::string>& names, const char* separator)
        {
            std::string out;
            for (const std::string& name : names)
                out += (out.empty() ? "" : separator) + name;
            return out;
        }

        // An empty list gives false, so a run without --f4 takes the path of named quartets with
        // none to add. "all" must be the only --f4, and giving it twice is refused too.
        static bool _wants_all(const std::vector<std::string>& texts)
        {
            if (std::find(texts.begin(), texts.end(), "all") == texts.end())
                return false;
            if (texts.size() > 1)
                throw basic_error<char>("--f4 all takes every quartet: give no other --f4");
            return true;
        }

        // Cuts at every comma and keeps empty pieces, so that "A,B,,D" yields four names with the
        // third empty and is refused, as is "A,B,C," for its empty last name. Spaces are not
        // trimmed: "A, B,C,D" asks for a population called " B".
        static std::vector<std::string> _split_quartet(const std::string& text)
        {
            std::vector<std::string> names;
            std::size_t start = 0;
            for (;;)
            {
                const std::size_t comma = text.find(',', start);
                // Without a further comma the length is npos, which makes substr take the rest of
                // the text.
                names.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
                if (comma == std::string::npos)
                    break;
                start = comma + 1;
            }
            const bool empty_name =
                std::any_of(names.begin(), names.end(), [](const std::string& name) { return name.empty(); });
            if (names.size() != 4 || empty_name)
                throw basic_error<char>() << "invalid --f4 '" << text
                                          << "': give four population names separated by commas (A,B,C,D), or all";
            return names;
        }

        // Turns four names into indices, keeping their order, since the order of the populations
        // determines the sign of f4. The first unknown or repeated name throws.
        static populations _find_quartet(const basic_population_frequencies<T>& f,
                                         const std::vector<std::string>& names, const std::string& text)
        {
            populations q{};
            for (std::size_t k = 0; k < 4; ++k)
            {
                q.p[k] = f.find(names[k]);
                if (q.p[k] == basic_population_frequencies<T>::npos)
                    throw basic_error<char>() << "unknown population '" << names[k] << "' in --f4 '" << text
                                              << "' (the populations: " << _join(f.get_names(), ", ") << ")";
                // Compares with filled slots only. The slots not yet reached are 0, which is also
                // a valid index, so looking at them could report a false repeat. For A,B,A,C the
                // clash is found at k = 2 against slot 0.
                for (std::size_t before = 0; before < k; ++before)
                    if (q.p[before] == q.p[k])
                        throw basic_error<char>() << "--f4 '" << text << "' names population '" << names[k]
                                                  << "' twice: f4 is of four different populations";
            }
            return q;
        }

        // Gives two lines, input and labels, without a final newline, which the caller adds. The
        // counts of left-out markers and unlabelled individuals appear only when they are not
        // zero.
        static std::string _describe_input(const basic_population_data<T>& data, const std::string& input,
                                           const std::string& labels)
        {
            const basic_population_frequencies<T>& f = data.frequencies;
            std::ostringstream out;
            out << "input: '" << input << "' (" << data.format << "), " << data.individuals.size()
                << " individuals, " << f.get_marker_count() << " markers";
            if (!data.dropped.empty())
                out << " (" << data.dropped.size() << " more left out by the input's reader)";
            out << "\nlabels: '" << labels << "', " << f.get_population_count() << " populations";
            if (f.get_unlabelled() != 0)
                out << ", " << f.get_unlabelled() << " individuals in none";
            return out.str();
        }

        // Lists names with their sizes in index order: A with 12 individuals and B with 30 give "A
        // 12, B 30".
        static std::string _describe_populations(const basic_population_frequencies<T>& f)
        {
            std::ostringstream out;
            for (std::size_t p = 0; p < f.get_population_count(); ++p)
                out << (p == 0 ? "" : ", ") << f.get_names()[p] << ' ' << f.get_size(p);
            return out.str();
        }

        /// Populations too small for the corrected statistics, which are
        /// then nan in the tables.
        static std::string _describe_small(const basic_population_frequencies<T>& f)
        {
            std::vector<std::string> small;
            for (std::size_t p = 0; p < f.get_population_count(); ++p)
                if (f.get_size(p) < statistics_type::min_corrected)
                    small.push_back(f.get_names()[p]);
            // Returns either nothing or a full line with its own newline, so the caller adds none
            // and no blank line appears when every population is large enough.
            if (small.empty())
                return std::string();
            return "with one individual, so without f2 or f3 as target (nan): " + _join(small, ", ") + "\n";
        }

        // Needs at least one block, because the smallest and largest sizes are dereferenced
        // without a check; run has already refused fewer than two.
        static std::string _describe_blocks(const basic_genome_blocks<char>& blocks, const std::string& size)
        {
            const std::vector<std::size_t> sizes = blocks.get_sizes();
            std::ostringstream out;
            out << "jackknife: " << blocks.get_count() << " blocks of " << size
                << " (never across chromosomes), " << *std::min_element(sizes.begin(), sizes.end()) << " to "
                << *std::max_element(sizes.begin(), sizes.end()) << " markers each";
            return out.str();
        }

        /// Six significant digits, as the other tables of the front command.
        static void _start(std::ostream& out) { out << std::setprecision(6); }

        /// A number, or "nan" where there is none (no marker, or no error to
        /// divide by), whatever sign the system gives a NaN.
        static void _number(std::ostream& out, T value)
        {
            if (std::isnan(value))
                out << "nan";
            else
                out << value;
        }

        // Writes three columns with tabs between them but none at either end, so callers supply
        // the tab that follows. A missing value still fills its column as "nan", which keeps the
        // rows aligned.
        static void _estimate(std::ostream& out, const result& r)
        {
            _number(out, r.estimate.value);
            out << '\t';
            _number(out, r.estimate.standard_error);
            out << '\t';
            _number(out, r.estimate.z);
        }

        /// The first n populations of a row, each followed by a tab.
        static void _names(std::ostream& out, const basic_population_frequencies<T>& f, const populations& s,
                           std::size_t n)
        {
            // n must not exceed the slots that the list's kind fills; a larger n would print
            // whatever population the unused slots point to.
            for (std::size_t k = 0; k < n; ++k)
                out << f.get_names()[s.p[k]] << '\t';
        }

        // Each row has the header's six columns: two names, three from _estimate and the marker
        // count. A column added here must be added to the header as well.
        static void _write_f2(std::ostream& out, const basic_population_frequencies<T>& f,
                              const std::vector<populations>& list, const std::vector<result>& results)
        {
            _start(out);
            out << "pop_a\tpop_b\tf2\tse\tz\tmarkers\n";
            for (std::size_t s = 0; s < list.size(); ++s)
            {
                _names(out, f, list[s], 2);
                _estimate(out, results[s]);
                out << '\t' << results[s].markers << '\n';
            }
        }

        // Rows have eight columns, target first. Every triple is listed, admixed or not, in the
        // order of the list; only the screen summary sorts and filters.
        static void _write_f3(std::ostream& out, const basic_population_frequencies<T>& f,
                              const std::vector<populations>& list, const std::vector<result>& results)
        {
            _start(out);
            out << "target\tsource_a\tsource_b\tf3\tse\tz\tmarkers\tadmixed\n";
            for (std::size_t s = 0; s < list.size(); ++s)
            {
                _names(out, f, list[s], 3);
                _estimate(out, results[s]);
                out << '\t' << results[s].markers << '\t'
                    << (statistics_type::shows_admixture(results[s].estimate) ? "yes" : "no") << '\n';
            }
        }

        // Rows have eleven columns: four names, three for f4, three for D and one marker count,
        // taken from the f4 result. f4 and d must therefore come from the same list.
        static void _write_f4(std::ostream& out, const basic_population_frequencies<T>& f,
                              const std::vector<populations>& list, const std::vector<result>& f4,
                              const std::vector<result>& d)
        {
            _start(out);
            out << "pop_a\tpop_b\tpop_c\tpop_d\tf4\tse\tz\td\td_se\td_z\tmarkers\n";
            for (std::size_t s = 0; s < list.size(); ++s)
            {
                _names(out, f, list[s], 4);
                _estimate(out, f4[s]);
                out << '\t';
                _estimate(out, d[s]);
                out << '\t' << f4[s].markers << '\n';
            }
        }

        /// The significant negative f3, most significant first.
        static void _summarise(std::ostream& out, const basic_population_frequencies<T>& f,
                               const std::vector<populations>& list, const std::vector<result>& f3,
                               std::vector<std::size_t> admixed, const std::string& f3_path)
        {
            // The most negative Z comes first, so -12.5 stands before -3.1, and equal Z keep the
            // order of the triples. admixed is a copy, so sorting it leaves the caller's vector
            // alone.
            std::stable_sort(admixed.begin(), admixed.end(),
                             [&f3](std::size_t a, std::size_t b) { return f3[a].estimate.z < f3[b].estimate.z; });
            if (admixed.empty())
            {
                out << "no f3 is below 0 at Z < " << statistics_type::admixture_z << ": no evidence of admixture\n";
                return;
            }
            out << "f3(target; source_a, source_b) < 0 at Z < " << statistics_type::admixture_z
                << ", evidence that the target is admixed:\n";
            // The stream is the caller's, here std::cout, so its format is saved and put back
            // after the rows.
            const std::ios::fmtflags flags = out.flags();
            const std::streamsize precision = out.precision();
            for (std::size_t k = 0; k < std::min(admixed.size(), screen_lines); ++k)
            {
                const populations& s = list[admixed[k]];
                out << "  f3(" << f.get_names()[s.p[0]] << "; " << f.get_names()[s.p[1]] << ", "
                    << f.get_names()[s.p[2]] << ") = " << std::setprecision(4) << f3[admixed[k]].estimate.value
                    << ", Z = " << std::fixed << std::setprecision(1) << f3[admixed[k]].estimate.z << '\n';
                // Undoes std::fixed before the next row. The estimate is meant to have four
                // significant digits, so -0.012346 prints as -0.01235; with fixed still set it
                // would print four decimals, -0.0123.
                out.flags(flags);
            }
            out.precision(precision);
            // The test also keeps the unsigned subtraction from wrapping. With 27 significant
            // triples, 20 are shown and the line says 7 more.
            if (admixed.size() > screen_lines)
                out << "  ... and " << admixed.size() - screen_lines << " more in " << f3_path << '\n';
        }
    };

    using fstats_command = basic_fstats_command<double>;
}

#endif
