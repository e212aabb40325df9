/*
 * Fits a tree, and then optional admixture events, to population frequencies and writes the
 * outcome as one set of files. run checks the options, builds the tree data from labelled
 * genotypes or from the .P, .Q and .markers of an earlier fit, searches for the best tree, roots
 * it, and adds events one at a time while they gain enough. From then on both sources follow the
 * same path. A single log stream is shared by the steps: _say sends a line to the screen and to
 * that log, which becomes the .treelog. Errors leave as exceptions, and the results are committed
 * only at the end.
 */
#ifndef TARN_FRONT_TREE_COMMAND_HPP
#define TARN_FRONT_TREE_COMMAND_HPP

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iomanip>
#include <ios>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tarn/gnu_args.hpp"
#include "tarn/error.hpp"
#include "tarn/genotype_input.hpp"
#include "tarn/marker_table.hpp"
#include "tarn/matrix.hpp"
#include "tarn/messages.hpp"
#include "tarn/plain_matrix.hpp"
#include "tarn/population_input.hpp"
#include "tarn/result_file.hpp"
#include "tarn/thread_option.hpp"
#include "popgen/event_search.hpp"
#include "popgen/genome_blocks.hpp"
#include "popgen/graph_fit.hpp"
#include "popgen/graph_residuals.hpp"
#include "popgen/graph_writer.hpp"
#include "popgen/population_graph.hpp"
#include "popgen/tree_data.hpp"
#include "popgen/tree_search.hpp"

namespace tarn
{
    /// `tarn tree INPUT --pops LABELS` or `tarn tree --from PREFIX.K`: the
    /// tree of the populations (or of a fit's components) that fits their
    /// frequencies best, then up to M admixture events, written as
    /// PREFIX.tree (Newick), PREFIX.edges (edge list), PREFIX.agi (for
    /// mvgfit --ain) and PREFIX.residuals, as one set.
    template <typename T>
    class basic_tree_command
    {
    public:
        // The order matters: options are taken from args first, then INPUT, then leftovers are
        // refused, and the output names are tested before the data is read, so that a typing
        // mistake or an unwritable prefix costs no computing time.
        static int run(basic_gnu_args<char>& args, const std::string& command_line)
        {
            const std::string pops = args.read<std::string>("--pops", nullptr, std::string());
            const std::string from = args.read<std::string>("--from", nullptr, std::string());
            std::string prefix = args.read<std::string>("--out", "-o", std::string());
            const long long events = args.read<long long>("--events", "-m", 0);
            if (events < 0 || events > 20)
                throw basic_error<char>() << "invalid value for --events option: " << events << " (0 to 20)";
            const T min_gain = args.read<T>("--min-gain", nullptr, T(0));
            // Written as a negated >= so that NaN, which fails every comparison, is refused too;
            // isfinite then refuses infinity, which no gain could exceed.
            if (!(min_gain >= T(0)) || !std::isfinite(min_gain))
                throw basic_error<char>() << "invalid value for --min-gain option: " << min_gain
                                          << " (a log-likelihood gain, at least 0)";
            const std::string root = args.read<std::string>("--root", nullptr, std::string());
            const long long starts = args.read<long long>("--starts", nullptr, 10);
            if (starts < 1 || starts > 10000)
                throw basic_error<char>() << "invalid value for --starts option: " << starts << " (1 to 10000)";
            const long long seed = args.read<long long>("--seed", "-s", 1);
            if (seed < 0)
                throw basic_error<char>() << "invalid value for --seed option: " << seed << " (at least 0)";
            const std::string search_kind = args.read<std::string>("--search", nullptr, "auto");
            if (search_kind != "auto" && search_kind != "exhaustive" && search_kind != "climb")
                throw basic_error<char>() << "invalid value for --search option: '" << search_kind
                                          << "' (auto, exhaustive or climb)";
            const std::string block_text = args.read<std::string>("--block-size", nullptr, std::string());
            const bool write_f = args.read_flag("--write-f", nullptr);
            const std::size_t threads = thread_option::read(args);

            std::string input;
            // An empty --from means that genotypes are the source, and then both INPUT and --pops
            // are required. With --from, INPUT isn't popped, so one given by mistake is left in
            // args for validate_empty to find.
            if (from.empty())
            {
                if (args.is_empty())
                    throw basic_error<char>("missing INPUT: tarn tree [options] INPUT --pops LABELS, or tarn tree "
                                            "--from PREFIX.K (see tarn tree --help)");
                input = _pop_word(args);
                if (pops.empty())
                    throw basic_error<char>("missing --pops LABELS: one population label per individual of INPUT");
            }
            else if (!pops.empty())
                throw basic_error<char>("--pops and --from cannot be given together: --from fits the components of "
                                        "an earlier fit");
            args.validate_empty();
            // With --from fit.3 and no --out, the results are named fit.3.tree, fit.3.edges and so
            // on, beside the fit they come from. This has to precede the check below, which tests
            // the final names.
            if (prefix.empty())
                prefix = from.empty() ? basic_genotype_input<T>::base_of(input) : from;
            for (const char* extension : _extensions(write_f))
                basic_result_file<char>::check_creatable(prefix + extension, "result");

            // The command line goes into the log alone; later lines pass through _say and reach
            // the screen as well.
            std::ostringstream log;
            log << command_line << '\n';
            basic_tree_data<T> data = from.empty() ? _read_populations(input, pops, block_text, log)
                                                   : _read_components(from, block_text, log);
            _say(log, _describe_data(data));
            // Tested before the search, so that a misspelt outgroup fails early. _rooted relies on
            // it: it turns the position of the name into an index without testing again. Names of
            // a --from fit are K1, K2 and so on, so --root takes those there.
            if (!root.empty() && std::find(data.names.begin(), data.names.end(), root) == data.names.end())
                throw basic_error<char>() << "--root names no population: '" << root << "'";

            const std::size_t blocks = data.moments.get_blocks();
            basic_tree_search<T> search(data.s(blocks), static_cast<T>(data.get_markers()), data.noise, threads);
            // Only an explicit exhaustive is refused here. The number of unrooted binary trees of
            // n populations is 1 x 3 x ... x (2n-5): 135,135 for 9, and 15 times as many,
            // 2,027,025, for 10.
            if (search_kind == "exhaustive" && data.get_populations() > exhaustive_limit)
                throw basic_error<char>() << "--search exhaustive fits every tree of at most " << exhaustive_limit
                                          << " populations, not " << data.get_populations()
                                          << " (there are 2,027,025 trees of 10)";
            // The casts to unsigned types can't wrap, because starts was held to 1 to 10000 and
            // seed to at least 0 above.
            const auto found = search_kind == "exhaustive" ? search.exhaustive()
                               : search_kind == "climb"
                                   ? search.climb(static_cast<std::size_t>(starts), static_cast<std::uint64_t>(seed))
                                   : search.run(static_cast<std::size_t>(starts), static_cast<std::uint64_t>(seed));
            // The report goes by what the search says it did and not by search_kind, since under
            // auto the choice is made inside run.
            if (found.exhaustive)
                _say(log, "search: every tree of " + std::to_string(data.get_populations()) + " populations (" +
                              std::to_string(found.trees_fitted) + " trees) fitted");
            else
                _say(log, "search: hill-climbs by subtree moves from " + std::to_string(found.starts) +
                              " stepwise-addition starts (seed " + std::to_string(seed) + "); " +
                              std::to_string(found.starts_reaching_best) + " of " + std::to_string(found.starts) +
                              " starts reached the best tree; " + std::to_string(found.trees_fitted) +
                              " distinct trees fitted");
            _say(log, "tree log likelihood = " + _number(data.log_likelihood(found.best.value)));

            basic_population_graph<T> graph = _rooted(found.best, data, root, log);
            const std::string newick = basic_graph_writer<T>::newick(graph, data.names);
            // The last character of the Newick text is cut off because _say ends the line itself;
            // the .tree file gets the whole text.
            _say(log, "tree: " + newick.substr(0, newick.size() - 1));

            basic_event_search<T> search_events(data, threads);
            // Refits the rooted graph to get the starting value against which the first event is
            // measured. After an accepted event the same variable carries that event's value, so
            // each gain is relative to the graph just before it.
            T value = search_events.fit(graph);
            std::vector<std::string> steps;
            for (long long e = 0; e < events; ++e)
            {
                // The event is tried on a copy, so a refused one leaves graph and value as they
                // were.
                basic_population_graph<T> next = graph;
                const auto step = search_events.add(next, value);
                // A negative source means that there is no event to add. The negated > also
                // refuses a NaN gain and one equal to the threshold: with the default of 0, a gain
                // of exactly 0 ends the loop.
                if (step.source < 0 || !(step.gain > min_gain))
                {
                    _say(log, "event " + std::to_string(e + 1) + ": none raises the log likelihood by more than " +
                                  _number(min_gain) + "; stopped");
                    // Later events aren't tried once one is refused. With --events 3 and a refusal
                    // at event 2, the results hold one event.
                    break;
                }
                graph = std::move(next);
                value = step.value;
                // graph already holds the accepted event here, and step's edge numbers are looked
                // up in it; describing them before the move would look them up in the graph
                // without the event.
                steps.push_back("event " + std::to_string(e + 1) + ": from the edge above {" +
                                graph.describe(step.source, data.names) + "} into the edge above {" +
                                graph.describe(step.target, data.names) + "}, log likelihood gain " +
                                _number(step.gain) + ", log likelihood " + _number(data.log_likelihood(value)));
                _say(log, steps.back());
            }
            // Weights exist only with events, so a plain tree skips the jackknife. errors is read
            // with the same index as graph.weights and must be in the same order.
            if (graph.events() != 0)
            {
                const std::vector<T> errors = search_events.weight_errors(graph);
                for (std::size_t w = 0; w < graph.weights.size(); ++w)
                    _say(log, "event " + std::to_string(w + 1) + " weight " + _number(graph.weights[w]) +
                                  " (block-jackknife standard error " + _number(errors[w]) + ")");
            }
            _say(log, "log likelihood = " + _number(data.log_likelihood(value)));

            basic_graph_fit<T> fitter(data.noise);
            basic_graph_model<T> model = graph.model();
            // The covariance is computed from the final graph's own parameters, so the residuals
            // and the variance explained describe the graph that is written, events included.
            const basic_matrix<T> v = fitter.covariance(model, graph.params());
            const basic_graph_residuals<T> residuals(data, v);
            _say(log, "variance explained = " + _number(residuals.explained));

            // The files take their names together at commit. A new output needs a write here and
            // its extension in _extensions, or its name won't be tested before the fit.
            basic_result_set<char> files;
            files.write(prefix + ".tree", "result", [&](std::ostream& out) { out << newick; });
            files.write(prefix + ".edges", "result",
                        [&](std::ostream& out) { out << basic_graph_writer<T>::edge_list(graph, data.names); });
            files.write(prefix + ".agi", "result",
                        [&](std::ostream& out) { out << basic_graph_writer<T>::agi(graph, data.names, data.noise); });
            files.write(prefix + ".residuals", "result",
                        [&](std::ostream& out) { out << residuals.table(data.names); });
            if (write_f)
                files.write(prefix + ".F", "result", [&](std::ostream& out) { _write_f(data, out); });
            // The log is turned into text here, so a line said after this point would reach the
            // screen but not the .treelog. That is why the closing "wrote" line goes straight to
            // std::cout.
            files.write(prefix + ".treelog", "result", [&](std::ostream& out) { out << log.str(); });
            files.commit();
            std::cout << "wrote " << prefix << ".tree, .edges, .agi, .residuals" << (write_f ? ", .F" : "")
                      << " and .treelog" << std::endl;
            return 0;
        }

    private:
        static std::vector<const char*> _extensions(bool write_f)
        {
            // Has to match the names run writes: .F joins the list only when --write-f asks for
            // it, so an unwritable .F doesn't stop a run that wouldn't write one.
            std::vector<const char*> out{".tree", ".edges", ".agi", ".residuals", ".treelog"};
            if (write_f)
                out.push_back(".F");
            return out;
        }

        static std::string _pop_word(basic_gnu_args<char>& args)
        {
            const std::string word = args.pop<std::string>();
            // Options known to run have been taken by now, so a word with a leading dash is a
            // mistyped or unknown option and is reported as such, not as a file that can't be
            // found. A lone "-" passes, as its size is 1.
            if (word.size() > 1 && word[0] == '-')
                throw basic_messages<char>::unexpected_option(word);
            return word;
        }

        static void _say(std::ostringstream& log, const std::string& line)
        {
            // std::endl flushes, so progress shows while a long search or event step is still
            // running, even when the output is piped. The log needs no flush, being held in memory
            // until the files are written.
            std::cout << line << std::endl;
            log << line << '\n';
        }

        static std::string _number(T value)
        {
            std::ostringstream out;
            // Ten significant digits, not ten decimals, and no padding with zeros: 0.25 stays
            // "0.25" and 0.0000001 becomes "1e-07", where std::to_string would give "0.000000".
            out << std::setprecision(10) << value;
            return out.str();
        }

        /// The blocks of --block-size, or by default those of the block
        /// size's default for these markers.
        static basic_genome_blocks<char> _blocks(const std::vector<std::string>& chromosomes,
                                                 const std::vector<std::string>& positions,
                                                 const std::string& block_text)
        {
            // An empty text stands for an absent --block-size. The default is derived from the
            // positions, so it may differ from one input to another.
            const basic_block_size<char> size = block_text.empty() ? basic_block_size<char>::of_default_for(positions)
                                                                   : basic_block_size<char>::parse(block_text);
            return basic_genome_blocks<char>(chromosomes, positions, size);
        }

        /// The most populations --search exhaustive takes: 135,135 trees.
        static constexpr std::size_t exhaustive_limit = 9;

        static std::vector<std::size_t> _begins(const basic_genome_blocks<char>& blocks)
        {
            std::vector<std::size_t> begins;
            for (std::size_t b = 0; b < blocks.get_count(); ++b)
                begins.push_back(blocks.get_begin(b));
            // Closes the list with the end of the last block, so n blocks give n + 1 entries and
            // entry b + 1 bounds block b. Blocks 0 to 500 and 500 to 800 give 0, 500, 800. Without
            // blocks the list is a single 0, and the test keeps get_count() - 1 from wrapping
            // below zero.
            begins.push_back(blocks.get_count() == 0 ? 0 : blocks.get_end(blocks.get_count() - 1));
            return begins;
        }

        static basic_tree_data<T> _read_populations(const std::string& input, const std::string& pops,
                                                    const std::string& block_text, std::ostringstream& log)
        {
            const basic_population_data<T> read = basic_population_input<T>::read(input, pops);
            const basic_population_frequencies<T>& f = read.frequencies;
            // The blocks are cut from the chromosomes and positions of the same frequencies object
            // that is passed to make below, so their column numbers fit the frequency matrix.
            const basic_genome_blocks<char> blocks = _blocks(f.get_chromosomes(), f.get_positions(), block_text);
            std::ostringstream line;
            line << "input: '" << input << "' (" << read.format << "), " << read.individuals.size() << " individuals in "
                 << f.get_population_count() << " populations";
            for (std::size_t p = 0; p < f.get_population_count(); ++p)
                line << (p == 0 ? ": " : ", ") << f.get_names()[p] << " " << f.get_size(p);
            _say(log, line.str());
            // The noise shrinks as a population grows: at p = 0.5, n = 13 gives 0.25 / 25 = 0.01,
            // and n = 63 gives 0.25 / 125 = 0.002.
            _say(log, "model: each population's sampling noise (its frequency's variance about its population's, "
                      "p(1-p)/(2n-1) per marker) is added to the fitted covariance as a fixed term");
            return basic_tree_data<T>::make(f.get_names(), f.get_frequencies(), f.get_mu(),
                                            basic_tree_data<T>::sampling_noise(f), _begins(blocks));
        }

        /// The components of PREFIX.K: frequencies from .P, and mu the
        /// fit's own allele frequency, sum_k qbar_k P_jk with qbar the mean
        /// of .Q's rows; the components have no sample of their own, so no
        /// noise.
        static basic_tree_data<T> _read_components(const std::string& from, const std::string& block_text,
                                                   std::ostringstream& log)
        {
            const basic_matrix<T> p = basic_plain_matrix<T>::read(from + ".P", "allele frequencies");
            const basic_matrix<T> q = basic_plain_matrix<T>::read(from + ".Q", "ancestry proportions");
            const std::vector<basic_marker<char>> markers = basic_marker_table<char>::read(from + ".markers");
            // P has one row per marker and one column per component, so its height counts the
            // markers and its width gives K.
            const std::size_t width = p.get_height();
            const std::size_t k = p.get_width();
            // The three files are read separately and could stem from different fits. This check
            // and the next keep the loops below, which index markers by P's rows and mean by P's
            // columns, within bounds.
            if (markers.size() != width)
                throw basic_error<char>() << "'" << from << ".markers' lists " << markers.size() << " markers, but '"
                                          << from << ".P' has " << width << " rows";
            if (q.get_width() != k)
                throw basic_error<char>() << "'" << from << ".Q' has " << q.get_width() << " columns, but '" << from
                                          << ".P' has " << k;
            // Each individual adds its share divided by the number of rows, so the sums end as
            // column means. Rows (0.2, 0.8) and (0.6, 0.4) give (0.4, 0.6). The division sits
            // inside the loop, so a Q without rows never divides by zero.
            std::vector<T> mean(k, T(0));
            for (std::size_t i = 0; i < q.get_height(); ++i)
                for (std::size_t c = 0; c < k; ++c)
                    mean[c] += q(i, c) / static_cast<T>(q.get_height());
            basic_matrix<T> frequencies(k, width);
            basic_matrix<T> mu(width, 1);
            std::vector<std::string> chromosomes;
            std::vector<std::string> positions;
            for (std::size_t j = 0; j < width; ++j)
            {
                T sum = T(0);
                for (std::size_t c = 0; c < k; ++c)
                {
                    // Transposes P: the tree data takes populations as rows and markers as
                    // columns, the opposite of the file.
                    frequencies(c, j) = p(j, c);
                    sum += mean[c] * p(j, c);
                }
                // With mean ancestries (0.4, 0.6) and a P row of (0.5, 0.1), mu is 0.4 x 0.5 + 0.6
                // x 0.1 = 0.26.
                mu[j] = sum;
                chromosomes.push_back(markers[j].chromosome);
                positions.push_back(markers[j].position);
            }
            std::vector<std::string> names;
            // Numbered from 1, so column 0 of P is K1. These names appear in the output files.
            for (std::size_t c = 0; c < k; ++c)
                names.push_back("K" + std::to_string(c + 1));
            _say(log, "input: the " + std::to_string(k) + " components of '" + from + "' (named K1 .. K" +
                          std::to_string(k) + "), mu = the fit's allele frequency (mean ancestry times P); no "
                                              "sampling noise");
            const basic_genome_blocks<char> blocks = _blocks(chromosomes, positions, block_text);
            // The empty matrix stands for no noise, in the place where _read_populations passes
            // the sampling noise.
            return basic_tree_data<T>::make(names, frequencies, mu, basic_matrix<T>(), _begins(blocks));
        }

        static std::string _describe_data(const basic_tree_data<T>& data)
        {
            // The count is taken from the finished tree data and not from the input, so it covers
            // the markers that were kept.
            std::ostringstream out;
            out << data.get_markers() << " markers used (polymorphic and called in every population), "
                << data.moments.get_blocks() << " jackknife blocks";
            return out.str();
        }

        /// Rooted at --root's population, or at the midpoint.
        static basic_population_graph<T> _rooted(const typename basic_tree_search<T>::result& best,
                                                 const basic_tree_data<T>& data, const std::string& root,
                                                 std::ostringstream& log)
        {
            // Both branches tell the log how the root was placed, since the reader of the tree
            // needs to know whether it rests on a named outgroup or only on path lengths.
            if (root.empty())
            {
                _say(log, "root: at the midpoint of the longest path between two populations (--root names an "
                          "outgroup); the root's two edges are given as one length");
                return basic_population_graph<T>::midpoint(best.tree, best.params);
            }
            // run has made sure that the name is present, so at is never the end. The index is its
            // place in data.names, which must be the order the search numbered the populations in.
            const auto at = std::find(data.names.begin(), data.names.end(), root);
            _say(log, "root: on the edge of the outgroup " + root + "; the root's two edges are given as one length");
            return basic_population_graph<T>::outgroup(best.tree, best.params,
                                                       static_cast<int>(at - data.names.begin()));
        }

        /// F for mvgfit: the populations' frequencies at the markers used,
        /// rows in the order of the .agi file.
        static void _write_f(const basic_tree_data<T>& data, std::ostream& out)
        {
            const std::size_t k = data.get_populations();
            const std::size_t j_size = data.get_markers();
            basic_matrix<T> f(k, j_size);
            for (std::size_t j = 0; j < j_size; ++j)
            {
                // The tree data keeps the first population's frequencies as they are and the
                // others as differences from it, so row p - 1 of rf belongs to population p. A
                // first frequency of 0.3 with differences 0.2 and -0.1 gives back 0.3, 0.5 and
                // 0.2.
                f(0, j) = data.frequencies0[j];
                for (std::size_t p = 1; p < k; ++p)
                    f(p, j) = data.frequencies0[j] + data.rf(p - 1, j);
            }
            // Sixteen digits after the point make 17 significant ones, enough for a double to be
            // read back unchanged.
            out << std::scientific << std::setprecision(16);
            f.write(out);
        }
    };
}

#endif
