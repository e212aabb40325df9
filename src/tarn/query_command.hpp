/*
 * Answers one question per call in plain text lines that another program can parse. run takes the
 * first word as the query, checks the number of the remaining words with _expect, and passes the
 * work to the CPU budget, the genotype input or the stopping rule, so the answer comes from those
 * classes and not from a second copy of their logic. Nothing is kept between calls: the answer
 * goes to the caller's stream, an answered query returns 0, and a malformed or unknown one leaves
 * as an exception.
 */
#ifndef TARN_FRONT_QUERY_COMMAND_HPP
#define TARN_FRONT_QUERY_COMMAND_HPP

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "genoconv/plink_reader.hpp"
#include "qf/stopping_rule.hpp"
#include "qf/options.hpp"
#include "tarn/args.hpp"
#include "tarn/cpu_budget.hpp"
#include "tarn/error.hpp"
#include "tarn/genotype_input.hpp"

namespace tarn
{
    /// `tarn query WHAT ...`: answers the suite's own tools (the Python
    /// ones) with the rules that live here, so that they never keep a copy
    /// of them. Not a user's command: its answers are plain lines meant for
    /// a program to read.
    template <typename TChar>
    class basic_query_command
    {
    public:
        static const TChar* usage()
        {
            return "Usage: tarn query WHAT [arguments]\n"
                   "\n"
                   "Answers the suite's tools with the rules tarn applies, one fact a line.\n"
                   "\n"
                   "  cpus [CGROUPS ROOT]       the number of threads tarn uses by default: the CPUs\n"
                   "                            of this process's affinity, capped by its control\n"
                   "                            groups' CPU quota (read from /proc/self/cgroup and\n"
                   "                            /sys/fs/cgroup, or from CGROUPS and ROOT)\n"
                   "  input INPUT               how tarn admix reads INPUT, as tab-separated lines:\n"
                   "                            kind (plink, vcf, beagle, dgm or lgm), prefix (the\n"
                   "                            default prefix of the results), file (the file read\n"
                   "                            for the genotypes), for a PLINK fileset fam (its\n"
                   "                            .fam), and for a .dgm or .lgm individuals (the IDs\n"
                   "                            genoconv writes beside it)\n"
                   "  converged DELTA EPSILON   yes when lemfit's and actfit's stopping rule, under\n"
                   "                            -e EPSILON, ends a run whose last iteration changed\n"
                   "                            the log-likelihood by DELTA, else no\n";
        }

        static int run(const std::vector<std::string>& words, std::ostream& out)
        {
            if (words.empty())
                throw basic_error<char>() << "missing WHAT (cpus, input or converged; see tarn query --help)";
            const std::string& what = words[0];
            // Taking begin() + 1 needs at least one word, which the check above guarantees; a lone
            // WHAT leaves rest empty.
            const std::vector<std::string> rest(words.begin() + 1, words.end());
            if (what == "--help" || what == "-h")
            {
                out << usage();
                return 0;
            }
            if (what == "cpus")
            {
                // With no arguments the budget finds its own sources. Otherwise both paths are
                // needed, so a single one is refused by _expect before rest[1] is touched.
                if (rest.empty())
                    out << basic_cpu_budget<TChar>::detect() << "\n";
                else
                {
                    _expect(what, rest, 2);
                    // The arguments replace only where the quota is read from. The affinity is
                    // still that of the running process, so the same CGROUPS and ROOT can give
                    // different answers under different affinities.
                    out << basic_cpu_budget<TChar>::combine(basic_cpu_budget<TChar>::affinity_count(),
                                                            basic_cpu_budget<TChar>::read_quota(rest[0], rest[1]))
                        << "\n";
                }
                return 0;
            }
            if (what == "input")
            {
                _expect(what, rest, 1);
                _input(rest[0], out);
                return 0;
            }
            if (what == "converged")
            {
                _expect(what, rest, 2);
                // Called only for its check: the value is dropped because _stops wants EPSILON as
                // text, to pass it through the option parser.
                _number(rest[1], "EPSILON");
                out << (_stops(_number(rest[0], "DELTA"), rest[1]) ? "yes" : "no") << "\n";
                return 0;
            }
            throw basic_error<char>() << "unknown query '" << what << "' (cpus, input or converged)";
        }

    private:
        static void _expect(const std::string& what, const std::vector<std::string>& rest, std::size_t count)
        {
            // Must run before any rest[i] is read, since the callers index without a check of
            // their own. For "input" with no argument the message reads "'input' takes 1 argument,
            // not 0".
            if (rest.size() != count)
                throw basic_error<char>() << "'" << what << "' takes " << count << " argument"
                                          << (count == 1 ? "" : "s") << ", not " << rest.size()
                                          << " (see tarn query --help)";
        }

        static double _number(const std::string& text, const char* name)
        {
            char* end = nullptr;
            // strtod leaves end at the first character it can't use, so "0.01x" stops at the x and
            // is refused below. An empty text leaves end at its start, which is also its end,
            // hence the separate test for it.
            const double value = std::strtod(text.c_str(), &end);
            // The designed table prints nan where a change has no value.
            if (text.empty() || end != text.c_str() + text.size())
                throw basic_error<char>() << "invalid " << name << " '" << text << "'";
            return value;
        }

        /// Whether the designed programs' rule, given -e epsilon as they read
        /// it, stops after an iteration that changed the log-likelihood by
        /// delta: the rule itself decides, so that it has one home.
        static bool _stops(double delta, const std::string& epsilon)
        {
            // Laid out like the arguments of main, so that EPSILON is parsed by the same options
            // class as a real -e. The count is taken from the array's size and follows it when an
            // entry is added.
            const char* argv[] = {"tarn query", "-e", epsilon.c_str(), "-k", "2"};
            basic_args<char> args(static_cast<int>(sizeof argv / sizeof argv[0]), argv);
            const basic_options<double> options(args);
            // is_converged takes two values; with 0.0 as the second, their difference is exactly
            // delta. A DELTA of 0.00005 is thus judged as the pair 0.00005 and 0.
            return basic_stopping_rule<double>::absolute(options.epsilon, options.max_iterations, options.max_time)
                .is_converged(delta, 0.0);
        }

        static void _input(const std::string& path, std::ostream& out)
        {
            // The kind decides which lines follow, so a reading program should look lines up by
            // their first field and not by their number: plink adds fam, dgm and lgm add
            // individuals, the others add nothing.
            const std::string kind = basic_genotype_input<double>::kind_of(path);
            out << "kind\t" << kind << "\n";
            out << "prefix\t" << basic_genotype_input<double>::base_of(path) << "\n";
            if (kind == "plink")
            {
                // The .bed and .fam names are built from the reader's own prefix of the path,
                // whereas the other kinds report the path as it was given.
                const std::string fileset = basic_plink_reader<char>::get_prefix(path);
                out << "file\t" << fileset << ".bed\n";
                out << "fam\t" << fileset << ".fam\n";
            }
            else
                out << "file\t" << path << "\n";
            // genoconv writes the IDs of a matrix's rows beside it.
            if (kind == "dgm" || kind == "lgm")
                out << "individuals\t" << basic_genotype_input<double>::base_of(path) << ".individuals\n";
        }
    };

    using query_command = basic_query_command<char>;
}

#endif
