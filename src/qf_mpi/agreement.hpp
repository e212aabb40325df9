#ifndef QF_MPI_AGREEMENT_HPP
#define QF_MPI_AGREEMENT_HPP

#include <cstdint>
#include <exception>
#include <iostream>
#include <limits>
#include <string>

#include "qf_mpi/communicator.hpp"
#include "tarn/error.hpp"

namespace tarn
{
    /// Thrown on every process once a failure was agreed and reported:
    /// the program then ends with status 1 and prints nothing more.
    class agreed_failure : public std::exception
    {
    public:
        const char* what() const noexcept override { return "agreed failure"; }
    };

    /// A failure that one process finds in its own share of an input (a
    /// cell of its columns), with the place the single-process program's
    /// check would meet it at: of several, the lowest is the one it reports.
    class ordered_error : public basic_error<char>
    {
    public:
        ordered_error(const basic_error<char>& error, std::uint64_t order)
            : basic_error<char>(error)
            , _order(order)
        {
        }

        std::uint64_t order() const { return _order; }

    private:
        std::uint64_t _order;
    };

    /// Runs the steps that can fail on some processes and not on others
    /// (reading and checking each process's share of the inputs, writing
    /// the results) so that all of them agree on the outcome before any goes
    /// on to an exchange: a process that failed alone would otherwise leave
    /// the others waiting for it for ever. Of the failures of a step, the
    /// one the single-process program reports is printed once, by the first
    /// process: an ordered_error by its order, any other before those (it
    /// came first in the step everywhere, or is a failure of the machine),
    /// ties by process.
    class agreement
    {
    public:
        /// prefix starts every message printed (a command's name).
        explicit agreement(communicator& processes, const std::string& prefix = std::string())
            : _processes(&processes)
            , _prefix(prefix)
        {
        }

        template <typename TStep>
        void together(TStep&& step)
        {
            const std::uint64_t none = std::numeric_limits<std::uint64_t>::max();
            std::uint64_t order = none;
            std::string message;
            try
            {
                step();
            }
            catch (const ordered_error& e)
            {
                // Above 0, which the failures before any ordered one take.
                order = e.order() < none - 1 ? e.order() + 1 : none - 1;
                message = e.what();
            }
            catch (const std::exception& e)
            {
                order = 0;
                message = e.what();
            }
            communicator& processes = *_processes;
            const std::uint64_t first = processes.all_min(order);
            if (first == none)
                return;
            const std::uint64_t mine = order == first ? std::uint64_t(processes.rank()) : none;
            const int reporter = static_cast<int>(processes.all_min(mine));
            if (reporter != 0)
            {
                if (processes.rank() == reporter)
                    processes.send_text(message, 0);
                else if (processes.is_first())
                    message = processes.receive_text(reporter);
            }
            if (processes.is_first())
                std::cerr << _prefix << message << std::endl;
            throw agreed_failure();
        }

    private:
        communicator* _processes;
        std::string _prefix;
    };
}

#endif
