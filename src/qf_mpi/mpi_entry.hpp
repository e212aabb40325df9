#ifndef QF_MPI_MPI_ENTRY_HPP
#define QF_MPI_MPI_ENTRY_HPP

#include <mpi.h>

#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include "qf_mpi/agreement.hpp"
#include "qf_mpi/communicator.hpp"
#include "qf/optimizer.hpp"
#include "qf/settings.hpp"
#include "qf_mpi/mpi_plan.hpp"
#include "tarn/args.hpp"
#include "tarn/version.hpp"

namespace tarn
{
    /// The main of an MPI fitting program: basic_entry's rules (help before
    /// version before anything else, a failure one line on standard error
    /// and status 1) kept by every process at once. The first process
    /// prints; the others print nothing. A failure the processes could not
    /// agree on (one that struck a process alone in the middle of an
    /// iteration) ends the whole run through MPI_Abort rather than leave
    /// the others waiting.
    class mpi_entry
    {
    public:
        /// Runs a fit whose steps TImprover gives.
        template <typename TImprover>
        static int fit(int argc, char** argv, const char* program, const std::string& usage)
        {
            int provided = 0;
            // Threads do the work inside a process; only its calling thread
            // talks to the others.
            MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
            const int status = _run<TImprover>(argc, argv, program, usage);
            MPI_Finalize();
            return status;
        }

    private:
        template <typename TImprover>
        static int _run(int argc, char** argv, const char* program, const std::string& usage)
        {
            communicator processes;
            agreement agree(processes);
            try
            {
                std::unique_ptr<args> arguments;
                bool help = false;
                bool version = false;
                agree.together([&]() {
                    arguments.reset(new args(argc, argv));
                    help = arguments->read_flag("--help", "-h");
                    version = !help && arguments->read_flag("--version", "-v");
                });
                if (help || version)
                {
                    if (processes.is_first())
                    {
                        if (help)
                            std::cout << usage;
                        else
                            basic_version<char>::write(program, std::cout);
                    }
                    return 0;
                }
                basic_mpi_plan<double> plan(processes, agree);
                basic_settings<double> settings(*arguments, plan);
                basic_optimizer<double>::execute<TImprover>(settings, settings.q, settings.f, plan);
                return 0;
            }
            catch (const agreed_failure&)
            {
                return 1;
            }
            catch (const std::exception& e)
            {
                std::cerr << e.what() << std::endl;
                if (processes.size() > 1)
                    MPI_Abort(MPI_COMM_WORLD, 1);
                return 1;
            }
        }
    };
}

#endif
