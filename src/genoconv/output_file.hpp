#ifndef TARN_GENOCONV_OUTPUT_FILE_HPP
#define TARN_GENOCONV_OUTPUT_FILE_HPP

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "tarn/error.hpp"
#include "tarn/temporary_files.hpp"

namespace tarn
{
    /// An output that appears under its name only when it is complete: it is
    /// written to a hidden temporary file in the same directory (so that the
    /// final rename cannot cross file systems) and renamed by commit. A file
    /// that is never committed is removed, and whatever stood under the name
    /// before stays as it was.
    template <typename TChar>
    class basic_output_file
    {
    public:
        explicit basic_output_file(const std::string& path)
            : _path(path)
        {
            // Found now rather than at the final rename, when other outputs
            // of the run would already be in place.
            struct stat status;
            if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
                throw basic_error<char>() << "cannot write '" << path << "': it is a directory";
            std::string pattern = get_directory(path) + "/." + _get_basename(path) + ".tmp-XXXXXX";
            const int fd = ::mkstemp(pattern.data());
            if (fd < 0)
                throw basic_error<char>() << "failed to create a file beside '" << path
                                          << "': " << std::strerror(errno);
            // mkstemp makes the file private; a result file should get the
            // permissions any other new file of the user would get.
            const mode_t mask = ::umask(0);
            ::umask(mask);
            ::fchmod(fd, 0666 & ~mask);
            ::close(fd);
            _temp = pattern;
            _slot = basic_temporary_files<TChar>::add(_temp);
            _stream.open(_temp, std::ios::binary | std::ios::trunc);
            if (!_stream)
            {
                std::remove(_temp.c_str());
                basic_temporary_files<TChar>::remove(_slot);
                throw basic_error<char>() << "failed to write '" << path << "'";
            }
        }

        basic_output_file(const basic_output_file&) = delete;
        basic_output_file& operator=(const basic_output_file&) = delete;

        ~basic_output_file()
        {
            if (_committed)
                return;
            if (_stream.is_open())
                _stream.close();
            std::remove(_temp.c_str());
            basic_temporary_files<TChar>::remove(_slot);
        }

        std::basic_ostream<TChar>& stream() { return _stream; }
        const std::string& get_path() const { return _path; }

        /// Flushes and closes the temporary file; a full disk or any other
        /// write failure surfaces here rather than as a short file.
        void close()
        {
            _stream.flush();
            const bool good = static_cast<bool>(_stream);
            _stream.close();
            if (!good || _stream.fail())
                throw basic_error<char>() << "failed to write '" << _path << "'";
        }

        /// Puts the closed file under its name, replacing any file there.
        void commit()
        {
            if (std::rename(_temp.c_str(), _path.c_str()) != 0)
                throw basic_error<char>() << "failed to write '" << _path << "': " << std::strerror(errno);
            basic_temporary_files<TChar>::remove(_slot);
            _committed = true;
        }

        /// The directory part of a path, "." when there is none.
        static std::string get_directory(const std::string& path)
        {
            const std::size_t slash = path.find_last_of('/');
            if (slash == std::string::npos)
                return ".";
            if (slash == 0)
                return "/";
            return path.substr(0, slash);
        }

    private:
        static std::string _get_basename(const std::string& path)
        {
            const std::size_t slash = path.find_last_of('/');
            return slash == std::string::npos ? path : path.substr(slash + 1);
        }

        std::string _path;
        std::string _temp;
        std::size_t _slot = basic_temporary_files<TChar>::capacity;
        std::basic_ofstream<TChar> _stream;
        bool _committed = false;
    };

    using output_file = basic_output_file<char>;
}

#endif
