/*
 * Maps the first word of the command line to the code that handles it and returns the exit status.
 * The native subcommands run inside _run, which builds their argument reader, answers help and
 * version requests and turns exceptions into a message and status 1. The Python tools get their
 * words untouched, and a word that matches nothing and has no leading dash is tried as a separate
 * program named after it. No state is kept between these steps: the words are copied once and
 * handed down by reference.
 */
#ifndef TARN_FRONT_FRONT_HPP
#define TARN_FRONT_FRONT_HPP

#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "tarn/admix_command.hpp"
#include "tarn/error.hpp"
#include "tarn/external_command.hpp"
#include "tarn/gnu_args.hpp"
#include "tarn/population_commands.hpp"
#include "tarn/project_command.hpp"
#include "tarn/python_tool.hpp"
#include "tarn/query_command.hpp"
#include "tarn/usage.hpp"
#include "tarn/version.hpp"

namespace tarn
{
    /// tarn's command line: the subcommand decides everything after it.
    template <typename TChar>
    class basic_front
    {
    public:
        static int main(int argc, TChar** argv)
        {
            // With argc at 0 both ends are argv itself, so the range is empty instead of starting
            // past its end. Otherwise the program's name is skipped.
            const std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
            if (words.empty())
            {
                std::cerr << basic_front_usage<TChar>::main();
                return 1;
            }
            const std::string& command = words[0];
            const std::vector<std::string> rest(words.begin() + 1, words.end());
            if (command == "--help" || command == "-h")
                return _help(std::vector<std::string>());
            if (command == "help")
                return _help(rest);
            if (command == "--version" || command == "-v")
            {
                basic_version<TChar>::write("tarn", std::cout);
                return 0;
            }
            // The lambdas given to _run hold the words by reference, which is sound because _run
            // calls them before main returns. The full line goes along as text for the command to
            // record.
            if (command == "fstats")
                return _run(command, rest, basic_front_usage<TChar>::fstats(),
                            [&](auto& args) { return basic_population_commands<TChar>::fstats(args, _join(words)); });
            if (command == "admix")
                return _run(command, rest, basic_front_usage<TChar>::admix(),
                            [&](basic_gnu_args<TChar>& args) { return basic_admix_command<double>::run(args, _join(words)); });
            if (command == "project")
                return _run(command, rest, basic_front_usage<TChar>::project(),
                            [&](basic_gnu_args<TChar>& args) { return basic_project_command<double>::run(args, _join(words)); });
            // The query command parses rest itself, so the reader that _run builds serves only for
            // its help and version flags here.
            if (command == "query")
                return _run(command, rest, basic_query_command<TChar>::usage(),
                            [&](basic_gnu_args<TChar>&) { return basic_query_command<TChar>::run(rest, std::cout); });
            if (command == "tree")
                return _run(command, rest, basic_front_usage<TChar>::tree(),
                            [&](basic_gnu_args<TChar>& args) { return basic_population_commands<TChar>::tree(args, _join(words)); });
            // These bypass _run, so even --help and --version reach the tool as ordinary words.
            if (command == "sweep" || command == "qplot" || command == "treeplot")
                return basic_python_tool<TChar>::run(command, rest);
            // Tested after the known options, so that a mistyped option is not looked up as a
            // program. The empty check guards command[0]; an empty word goes on to _external.
            if (!command.empty() && command[0] == '-')
            {
                std::cerr << "tarn: unknown option " << command << "\n" << basic_front_usage<TChar>::main();
                return 1;
            }
            return _external(command, rest);
        }

    private:
        // Words are joined by single spaces without quotes: the text is a record for people to
        // read.
        static std::string _join(const std::vector<std::string>& words)
        {
            std::string line = "tarn";
            for (const std::string& w : words)
                line += " " + w;
            return line;
        }

        // Only the first word of topic counts. Usage asked for goes to standard output with status
        // 0, while an unknown topic goes to standard error with status 1.
        static int _help(const std::vector<std::string>& topic)
        {
            if (topic.empty())
                std::cout << basic_front_usage<TChar>::main();
            else if (topic[0] == "admix")
                std::cout << basic_front_usage<TChar>::admix();
            else if (topic[0] == "fstats")
                std::cout << basic_front_usage<TChar>::fstats();
            else if (topic[0] == "project")
                std::cout << basic_front_usage<TChar>::project();
            else if (topic[0] == "sweep" || topic[0] == "qplot" || topic[0] == "treeplot")
                return basic_python_tool<TChar>::run(topic[0], {"--help"});
            else
            {
                std::cerr << "tarn: no help on '" << topic[0] << "'\n";
                return 1;
            }
            return 0;
        }

        template <typename TRun>
        static int _run(const std::string& command, const std::vector<std::string>& rest, const TChar* usage,
                        TRun&& run)
        {
            try
            {
                // The reader takes an argv-style array, so the command stands in slot 0 where a
                // program's name would. The pointers refer to the strings of command and rest,
                // which must stay unchanged while args is in use.
                std::vector<const TChar*> argv{command.c_str()};
                for (const std::string& w : rest)
                    argv.push_back(w.c_str());
                basic_gnu_args<TChar> args(static_cast<int>(argv.size()), argv.data());
                // Asked for before anything else is read, so that neither
                // needs the arguments a run needs.
                if (args.read_flag("--help", "-h"))
                {
                    std::cout << usage;
                    return 0;
                }
                if (args.read_flag("--version", "-v"))
                {
                    basic_version<TChar>::write(("tarn-" + command).c_str(), std::cout);
                    return 0;
                }
                return run(args);
            }
            catch (const std::exception& e)
            {
                // Flushed first so that output already produced appears before the error message.
                std::cout.flush();
                std::cerr << "tarn " << command << ": " << e.what() << std::endl;
                return 1;
            }
        }

        // Runs tarn-NAME for an unknown NAME: "tarn foo x" looks for tarn-foo and passes it x.
        static int _external(const std::string& command, const std::vector<std::string>& rest)
        {
            const std::string name = "tarn-" + command;
            const std::string program = basic_external_command<TChar>::find(name);
            if (program.empty())
            {
                std::cerr << "tarn: '" << command << "' is not a tarn command, and no " << name
                          << " was found beside tarn or on PATH (see tarn help)" << std::endl;
                return 1;
            }
            basic_external_command<TChar>::exec(program, rest);
            // Control gets here only if exec came back, which counts as a failure whatever the
            // reason; errno then supplies the message.
            std::cerr << "tarn: failed to run '" << program << "': " << std::strerror(errno) << std::endl;
            return 1;
        }
    };

    using front = basic_front<char>;
}

#endif
