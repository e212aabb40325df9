#ifndef TARN_FRONT_PROGRESS_HPP
#define TARN_FRONT_PROGRESS_HPP

#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <string>

namespace tarn
{
    /// One line on a terminal's standard error, rewritten in place after
    /// every iteration; nothing at all when standard error is not a
    /// terminal (a log file, a pipe, a batch job), where such lines pile up.
    template <typename TChar>
    class basic_progress
    {
    public:
        explicit basic_progress(bool wanted)
            : _on(wanted && ::isatty(STDERR_FILENO) == 1)
        {
        }

        bool is_on() const { return _on; }

        void show(const std::string& what, std::size_t iteration, double lle, double delta)
        {
            if (!_on)
                return;
            std::fprintf(stderr, "\r\033[K%s: iteration %zu, log-likelihood %.6f (%+.3g)", what.c_str(), iteration,
                         lle, delta);
            std::fflush(stderr);
            _shown = true;
        }

        /// Removes the line, so that the reports that follow start clean.
        void clear()
        {
            if (!_on || !_shown)
                return;
            std::fputs("\r\033[K", stderr);
            std::fflush(stderr);
            _shown = false;
        }

    private:
        bool _on;
        bool _shown = false;
    };

    using progress = basic_progress<char>;
}

#endif
