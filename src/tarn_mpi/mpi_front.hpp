/*
 * Starts MPI, picks the command from the first word after the program's name, runs it on doubles
 * and turns the way it ended into an exit status. Help, version and misspelt commands are settled
 * from the words alone, before any exchange between the processes. For admix and project one
 * agreement object, made here, is handed to the command, and what the command throws comes back
 * here. MPI has to be running before the first communicator is made and may be finalized only once
 * the command's objects are gone.
 */
#ifndef TARN_MPI_MPI_FRONT_HPP
#define TARN_MPI_MPI_FRONT_HPP

#include <mpi.h>

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "qf_mpi/agreement.hpp"
#include "qf_mpi/communicator.hpp"
#include "tarn/gnu_args.hpp"
#include "tarn/version.hpp"
#include "tarn_mpi/mpi_admix.hpp"
#include "tarn_mpi/mpi_project.hpp"
#include "tarn_mpi/usage.hpp"

namespace tarn
{
    /// tarn-mpi's command line, on every process at once: the first prints,
    /// a refusal is agreed on and printed once, and a failure that struck
    /// one process alone in the middle of an exchange ends the whole run
    /// through MPI_Abort rather than leave the others waiting.
    template <typename TChar>
    class basic_mpi_front
    {
    public:
        static int main(int argc, TChar** argv)
        {
            int provided = 0;
            // Threads do the work inside a process; only its calling thread
            // talks to the others.
            MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
            // The communicator, the agreement and the command are locals of _run, so their
            // destructors have run by the time MPI_Finalize is called; after it, MPI calls are no
            // longer allowed.
            const int status = _run(argc, argv);
            MPI_Finalize();
            return status;
        }

    private:
        typedef basic_mpi_front_usage<TChar> usage;

        static int _run(int argc, TChar** argv)
        {
            communicator processes;
            // The program's name is skipped, and an argc of 0 gives an empty list instead of a
            // range that starts past its end.
            const std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
            const std::string command = words.empty() ? std::string() : words[0];
            // A word with a leading dash passes this test and is sorted out below: "fit" is
            // refused here, "--fit" further down as an unknown option. The empty test comes first
            // because command[0] means nothing without a word.
            if (command.empty() || (!_is_command(command) && command[0] != '-'))
            {
                if (processes.is_first())
                {
                    if (!command.empty())
                        std::cerr << "tarn-mpi: '" << command << "' is not a tarn-mpi command\n";
                    std::cerr << usage::main();
                }
                return 1;
            }
            if (command == "--help" || command == "-h" || command == "--version" || command == "-v")
            {
                if (processes.is_first())
                {
                    if (command[1] == 'h' || command == "--help")
                        std::cout << usage::main();
                    else
                        basic_version<TChar>::write("tarn-mpi", std::cout);
                }
                return 0;
            }
            if (!_is_command(command))
            {
                if (processes.is_first())
                    std::cerr << "tarn-mpi: unknown option " << command << "\n" << usage::main();
                return 1;
            }
            const std::string name = "tarn-mpi " + command;
            // Refusals read as tarn's: "tarn-mpi admix: ...", "tarn-mpi project: ...".
            agreement agree(processes, name + ": ");
            try
            {
                // The command takes the slot where a program's name would be. The pointers lead
                // into command and words, which outlive args.
                std::vector<const TChar*> arguments{command.c_str()};
                for (std::size_t w = 1; w < words.size(); ++w)
                    arguments.push_back(words[w].c_str());
                basic_gnu_args<TChar> args(static_cast<int>(arguments.size()), arguments.data());
                if (args.read_flag("--help", "-h"))
                {
                    if (processes.is_first())
                        std::cout << (command == "admix" ? usage::admix() : usage::project());
                    return 0;
                }
                if (command == "project")
                {
                    basic_mpi_project<double> project(processes, agree);
                    return project.run(args, name, _join(words));
                }
                basic_mpi_admix<double> admix(processes, agree);
                return admix.run(args, name, _join(words));
            }
            catch (const agreed_failure&)
            {
                // Nothing is printed here, because the agreement has already printed the refusal;
                // every process leaves by this path and still reaches MPI_Finalize.
                return 1;
            }
            catch (const std::exception& e)
            {
                // Flushed first, since MPI_Abort may end the process with output still in its
                // buffer. A run of one process has nobody waiting for it, so it returns 1 and
                // finalizes as usual.
                std::cout.flush();
                std::cerr << name << ": " << e.what() << std::endl;
                if (processes.size() > 1)
                    MPI_Abort(MPI_COMM_WORLD, 1);
                return 1;
            }
        }

        static bool _is_command(const std::string& word) { return word == "admix" || word == "project"; }

        /// The command line for the log, as `tarn admix` records its own.
        static std::string _join(const std::vector<std::string>& words)
        {
            std::string line = "tarn-mpi";
            for (const std::string& w : words)
                line += " " + w;
            return line;
        }
    };

    using mpi_front = basic_mpi_front<char>;
}

#endif
