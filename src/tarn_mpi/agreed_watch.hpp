#ifndef TARN_MPI_AGREED_WATCH_HPP
#define TARN_MPI_AGREED_WATCH_HPP

#include <cstddef>
#include <string>

#include "qf_mpi/communicator.hpp"
#include "tarn/interrupt.hpp"
#include "tarn/progress.hpp"

namespace tarn
{
    /// The Ctrl-C and the progress line of a fit whose processes must stop
    /// at the same iteration. A Ctrl-C reaches the processes it reaches (a
    /// job system may signal one); the run asks whether to stop before every
    /// iteration and between the items of a sweep, on its worker threads
    /// too, where no process can talk to the others. So the answer changes
    /// only where every process is at the same place of the run: after each
    /// iteration (when the progress line is shown) and before each fit
    /// (agree), the processes agree on whether any of them was interrupted,
    /// and until the next such place that agreed answer is the answer. A
    /// Ctrl-C is honoured after the iteration it came in. The first process
    /// shows the progress line.
    template <typename TChar>
    class basic_agreed_watch
    {
    public:
        basic_agreed_watch(communicator& processes, bool progress_wanted)
            : _processes(&processes)
            , _progress(progress_wanted && processes.is_first())
        {
        }

        basic_agreed_watch(const basic_agreed_watch&) = delete;
        basic_agreed_watch& operator=(const basic_agreed_watch&) = delete;

        /// See basic_interrupt::arm.
        void arm() { _interrupt.arm(); }

        /// Whether any process had a Ctrl-C at the last agreement.
        bool is_requested() const { return _requested; }

        /// Every process at once.
        void agree() { _requested = _processes->all_min(_interrupt.is_requested() ? 0 : 1) == 0; }

        /// After every iteration, on every process.
        void show(const std::string& what, std::size_t iteration, double lle, double delta)
        {
            agree();
            _progress.show(what, iteration, lle, delta);
        }

        void clear() { _progress.clear(); }

    private:
        communicator* _processes;
        basic_interrupt<TChar> _interrupt;
        basic_progress<TChar> _progress;
        bool _requested = false;
    };
}

#endif
