#ifndef TARN_FRONT_INTERRUPT_HPP
#define TARN_FRONT_INTERRUPT_HPP

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

#include "tarn/temporary_files.hpp"

namespace tarn
{
    /// Ctrl-C during a fit: the first one asks the fit to end (the engine
    /// drops the rest of its iteration and keeps the last completed one,
    /// whose results are then written, marked as interrupted); the second one ends the program at once, removing any
    /// half-written result file, so the files of earlier fits stay as they
    /// were. A signal the program was started to ignore stays ignored.
    template <typename TChar>
    class basic_interrupt
    {
    public:
        basic_interrupt() { arm(); }

        ~basic_interrupt()
        {
            if (_armed)
                ::sigaction(SIGINT, &_previous, nullptr);
        }

        basic_interrupt(const basic_interrupt&) = delete;
        basic_interrupt& operator=(const basic_interrupt&) = delete;

        /// (Re)installs the handler; writing result files installs their
        /// own cleanup on the same signal, so this runs before every fit.
        void arm()
        {
            struct sigaction current;
            if (::sigaction(SIGINT, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
                return;
            if (current.sa_handler == &_handle)
                return;
            struct sigaction action;
            std::memset(&action, 0, sizeof action);
            action.sa_handler = &_handle;
            ::sigemptyset(&action.sa_mask);
            ::sigaction(SIGINT, &action, _armed ? nullptr : &_previous);
            _armed = true;
        }

        /// Whether a first Ctrl-C came.
        bool is_requested() const { return _count.load(std::memory_order_relaxed) != 0; }

    private:
        static void _handle(int signal_number)
        {
            if (_count.load() == 0)
            {
                _count.store(1);
                // Said at once (write is safe here), so that a user knows the
                // results are still to be written.
                static constexpr char note[] = "\ntarn: Ctrl-C: ending the fit at its last complete iteration and "
                                               "writing the results; Ctrl-C again ends at once\n";
                const ssize_t written = ::write(2, note, sizeof note - 1);
                (void)written;
                return;
            }
            basic_temporary_files<TChar>::remove_all_now();
            ::signal(signal_number, SIG_DFL);
            ::raise(signal_number);
        }

        // A handler sees nothing but static storage. Lock-free atomic rather
        // than volatile sig_atomic_t: the fit's worker threads read it too.
        static inline std::atomic<int> _count{0};
        static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only touch lock-free atomics");
        struct sigaction _previous;
        bool _armed = false;
    };

    using interrupt = basic_interrupt<char>;
}

#endif
