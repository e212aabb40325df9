#ifndef TARN_FRONT_FRONT_HPP
#define TARN_FRONT_FRONT_HPP

#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "tarn/admix_command.hpp"
#include "tarn/args.hpp"
#include "tarn/error.hpp"
#include "tarn/external_command.hpp"
#include "tarn/project_command.hpp"
#include "tarn/tree_command.hpp"
#include "tarn/usage.hpp"
#include "tarn/fstats_command.hpp"
#include "tarn/version.hpp"

#ifndef TARN_SOURCE_SCRIPTS
#define TARN_SOURCE_SCRIPTS ""
#endif

namespace tarn
{
    /// tarn's command line: the subcommand decides everything after it.
    template <typename TChar>
    class basic_front
    {
    public:
        static int main(int argc, TChar** argv)
        {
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
            if (command == "fstats")
                return _run(command, rest, basic_front_usage<TChar>::fstats(),
                            [&](auto& args) { return basic_fstats_command<double>::run(args, _join(words)); });
            if (command == "admix")
                return _run(command, rest, basic_front_usage<TChar>::admix(),
                            [&](basic_args<TChar>& args) { return basic_admix_command<double>::run(args, _join(words)); });
            if (command == "project")
                return _run(command, rest, basic_front_usage<TChar>::project(),
                            [&](basic_args<TChar>& args) { return basic_project_command<double>::run(args, _join(words)); });
            if (command == "tree")
                return _run(command, rest, basic_front_usage<TChar>::tree(),
                            [&](basic_args<TChar>& args) { return basic_tree_command<double>::run(args, _join(words)); });
            if (command == "sweep")
                return _sweep(rest);
            if (!command.empty() && command[0] == '-')
            {
                std::cerr << "tarn: unknown option " << command << "\n" << basic_front_usage<TChar>::main();
                return 1;
            }
            return _external(command, rest);
        }

    private:
        static std::string _join(const std::vector<std::string>& words)
        {
            std::string line = "tarn";
            for (const std::string& w : words)
                line += " " + w;
            return line;
        }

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
            else if (topic[0] == "tree")
                std::cout << basic_front_usage<TChar>::tree();
            else if (topic[0] == "sweep")
                return _sweep({"--help"});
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
                std::vector<const TChar*> argv{command.c_str()};
                for (const std::string& w : rest)
                    argv.push_back(w.c_str());
                basic_args<TChar> args(static_cast<int>(argv.size()), argv.data());
                if (args.read_flag("--help", "-h"))
                {
                    std::cout << usage;
                    return 0;
                }
                return run(args);
            }
            catch (const std::exception& e)
            {
                std::cout.flush();
                std::cerr << "tarn " << command << ": " << e.what() << std::endl;
                return 1;
            }
        }

        /// The sweep is a Python program installed beside tarn as
        /// tarn-sweep; in a build tree it is the repository's script.
        static int _sweep(const std::vector<std::string>& rest)
        {
            std::string program = basic_external_command<TChar>::find("tarn-sweep");
            if (!program.empty())
                basic_external_command<TChar>::exec(program, rest);
            const std::string script = std::string(TARN_SOURCE_SCRIPTS) + "/ksweep.py";
            if (std::string(TARN_SOURCE_SCRIPTS).empty() || ::access(script.c_str(), R_OK) != 0)
            {
                std::cerr << "tarn sweep: found neither tarn-sweep beside tarn or on PATH nor the repository's "
                             "scripts/ksweep.py"
                          << std::endl;
                return 1;
            }
            std::vector<std::string> arguments{script};
            arguments.insert(arguments.end(), rest.begin(), rest.end());
            // The system's interpreter first, as the installed tools' first
            // line names it: one earlier on PATH (a per-user one) may lack
            // the packages the sweep needs.
            const std::string system_python = "/usr/bin/python3";
            const std::string python = ::access(system_python.c_str(), X_OK) == 0
                                           ? system_python
                                           : basic_external_command<TChar>::find("python3");
            if (!python.empty())
                basic_external_command<TChar>::exec(python, arguments);
            std::cerr << "tarn sweep: failed to run python3 for '" << script << "': " << std::strerror(errno)
                      << std::endl;
            return 1;
        }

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
            std::cerr << "tarn: failed to run '" << program << "': " << std::strerror(errno) << std::endl;
            return 1;
        }
    };

    using front = basic_front<char>;
}

#endif
