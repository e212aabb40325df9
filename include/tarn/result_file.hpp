#ifndef TARN_RESULT_FILE_HPP
#define TARN_RESULT_FILE_HPP

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tarn/error.hpp"
#include "tarn/temporary_files.hpp"

namespace tarn
{
    /// How the fitting programs word a result file that fails: "failed to
    /// create {kind} '{path}'" when the file cannot be made, "failed to write
    /// {kind} '{path}'" when writing it fails. A failed final rename adds the
    /// system's reason to the latter, in any wording.
    struct result_file_messages
    {
        static basic_error<char> create_failed(const std::string& path, const char* kind, int)
        {
            return basic_error<char>() << "failed to create " << kind << " '" << path << "'";
        }

        static basic_error<char> write_failed(const std::string& path, const char* kind)
        {
            return basic_error<char>() << "failed to write " << kind << " '" << path << "'";
        }
    };

    /// How genoconv words an output that fails, naming no kind of result:
    /// "cannot write '{path}': it is a directory", "failed to create a file
    /// beside '{path}': {reason}", "failed to write '{path}'" and, when the
    /// final rename fails, "failed to write '{path}': {reason}".
    struct output_file_messages
    {
        static basic_error<char> create_failed(const std::string& path, const char*, int error)
        {
            if (error == EISDIR)
                return basic_error<char>() << "cannot write '" << path << "': it is a directory";
            return basic_error<char>() << "failed to create a file beside '" << path << "': " << std::strerror(error);
        }

        static basic_error<char> write_failed(const std::string& path, const char*)
        {
            return basic_error<char>() << "failed to write '" << path << "'";
        }
    };

    template <typename TChar, typename TMessages>
    class basic_result_set;

    /// One file of a result set (see basic_result_set): it is written into
    /// a hidden temporary file in the same folder (so that the final rename
    /// stays on one file system), and only the set puts it in place.
    ///
    /// A path that names a device, a pipe or a socket (/dev/stdout, a FIFO)
    /// is written in place: it has no earlier content to keep, and renaming
    /// over it would replace the device itself. A symbolic link is followed,
    /// so that the file it points to is replaced, not the link. The new file
    /// gets the permissions of the one it replaces, or those of any new file
    /// of the user; a result the user cannot write is not replaced.
    ///
    /// kind names the result in the messages, which TMessages words (see
    /// result_file_messages) from the path, the kind and, for a file that
    /// cannot be made, the system's error number.
    template <typename TChar, typename TMessages = result_file_messages>
    class basic_result_file
    {
    public:
        typedef std::basic_ostream<TChar> stream_type;
        typedef basic_temporary_files<TChar> temporaries;

        /// Fails as creating path would fail, without creating anything:
        /// run it on every output path before a long computation, so that a
        /// typo costs nothing but the message.
        static void check_creatable(const std::string& path, const char* kind)
        {
            const int error = _create_error(path);
            if (error != 0)
                throw TMessages::create_failed(path, kind, error);
        }

        basic_result_file(const std::string& path, const char* kind)
            : _path(path)
            , _kind(kind)
        {
            check_creatable(path, kind);
            struct stat status;
            if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
            {
                _stream.open(path, std::ios::binary);
                if (!_stream.is_open())
                    _fail_create(errno);
                return;
            }
            _target = _resolve(path);
            std::string pattern = get_directory(_target) + "/." + _get_basename(_target) + ".tmp-XXXXXX";
            int fd = -1;
            int error = 0;
            {
                // A signal between making the file and listing it would
                // leave it behind.
                const typename temporaries::hold held;
                fd = ::mkstemp(pattern.data());
                error = errno;
                if (fd >= 0)
                {
                    _temp = pattern;
                    _slot = temporaries::add(_temp);
                }
            }
            if (fd < 0)
                _fail_create(error);
            // mkstemp makes the file private.
            if (::stat(_target.c_str(), &status) == 0)
                ::fchmod(fd, status.st_mode & 07777);
            else
            {
                const mode_t mask = ::umask(0);
                ::umask(mask);
                ::fchmod(fd, 0666 & ~mask);
            }
            ::close(fd);
            _stream.open(_temp, std::ios::binary | std::ios::trunc);
            if (!_stream.is_open())
            {
                error = errno;
                _discard();
                _fail_create(error);
            }
        }

        basic_result_file(const basic_result_file&) = delete;
        basic_result_file& operator=(const basic_result_file&) = delete;

        ~basic_result_file()
        {
            if (!_placed)
                _discard();
        }

        stream_type& stream() { return _stream; }
        const std::string& get_path() const { return _path; }

        /// Closes the file, its content on the disk; a full disk or any
        /// other write failure is an error here rather than a short file.
        void close()
        {
            _stream.flush();
            const bool good = static_cast<bool>(_stream);
            _stream.close();
            if (!good || _stream.fail() || !_sync(_temp))
            {
                _discard();
                throw TMessages::write_failed(_path, _kind);
            }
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
        friend class basic_result_set<TChar, TMessages>;

        /// Why creating path would fail, as the system's error number, or 0.
        static int _create_error(const std::string& path)
        {
            if (path.empty())
                return ENOENT;
            struct stat status;
            if (::stat(path.c_str(), &status) == 0)
            {
                // An existing file is replaced only where it could have been
                // overwritten in place: a read-only result stays protected.
                if (S_ISDIR(status.st_mode))
                    return EISDIR;
                if (::access(path.c_str(), W_OK) != 0)
                    return errno;
                if (!S_ISREG(status.st_mode))
                    return 0;
            }
            const std::string directory = get_directory(_resolve(path));
            if (::stat(directory.c_str(), &status) != 0)
                return errno;
            if (!S_ISDIR(status.st_mode))
                return ENOTDIR;
            return ::access(directory.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
        }

        /// The file a symbolic link leads to; any other path as it is.
        static std::string _resolve(const std::string& path)
        {
            struct stat status;
            if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
                return path;
            char* real = ::realpath(path.c_str(), nullptr);
            if (real == nullptr)
                return path;
            const std::string resolved(real);
            std::free(real);
            return resolved;
        }

        static std::string _get_basename(const std::string& path)
        {
            const std::size_t slash = path.find_last_of('/');
            return slash == std::string::npos ? path : path.substr(slash + 1);
        }

        /// Flushes path's content (a file, or with directory a folder's
        /// entries) to the disk. A folder that cannot be synced is no
        /// failure: some file systems refuse it.
        static bool _sync(const std::string& path, bool directory = false)
        {
            if (path.empty())
                return true;
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (directory ? O_DIRECTORY : 0));
            if (fd < 0)
                return directory;
            const bool synced = ::fsync(fd) == 0;
            ::close(fd);
            return synced || directory;
        }

        [[noreturn]] void _fail_create(int error) const
        {
            throw TMessages::create_failed(_path, _kind, error);
        }

        /// Keeps the file the result replaces under a second name, so that
        /// the set can put it back (where the file system can link).
        void _keep_earlier()
        {
            struct stat status;
            _replaces = !_temp.empty() && ::lstat(_target.c_str(), &status) == 0;
            if (!_replaces)
                return;
            _earlier = _temp + ".old";
            if (::link(_target.c_str(), _earlier.c_str()) != 0)
                _earlier.clear();
        }

        /// Renames the file into place; the system's error number, or 0.
        int _place()
        {
            if (_temp.empty() || std::rename(_temp.c_str(), _target.c_str()) == 0)
            {
                _placed = true;
                temporaries::remove(_slot);
                _slot = temporaries::capacity;
                return 0;
            }
            return errno;
        }

        /// Undoes _place: the earlier file, or none, stands under the name.
        void _unplace()
        {
            if (!_placed || _temp.empty())
                return;
            // An earlier file that could not be kept is gone either way;
            // the new one then stays rather than nothing.
            if (!_earlier.empty())
                std::rename(_earlier.c_str(), _target.c_str());
            else if (!_replaces)
                std::remove(_target.c_str());
            _earlier.clear();
            _temp.clear();
            _placed = false;
        }

        void _drop_earlier()
        {
            if (!_earlier.empty())
                std::remove(_earlier.c_str());
            _earlier.clear();
        }

        void _discard()
        {
            if (_stream.is_open())
                _stream.close();
            if (!_temp.empty() && !_placed)
                std::remove(_temp.c_str());
            temporaries::remove(_slot);
            _slot = temporaries::capacity;
            _drop_earlier();
            _temp.clear();
        }

        std::string _path;
        std::string _target;
        const char* _kind;
        std::string _temp;
        std::string _earlier;
        std::size_t _slot = temporaries::capacity;
        std::basic_ofstream<TChar> _stream;
        bool _placed = false;
        bool _replaces = false;
    };

    /// The results of one run, replaced whole or not at all: every file is
    /// written and on the disk before the first takes its name, and the
    /// names are taken with the terminating signals held. A failure or a
    /// signal at any moment leaves all the earlier files or all the new
    /// ones, and no temporary file. The first file opened, the main result,
    /// takes its name last, so that even a power cut leaves no main result
    /// beside earlier companions.
    template <typename TChar, typename TMessages = result_file_messages>
    class basic_result_set
    {
    public:
        typedef basic_result_file<TChar, TMessages> file_type;

        basic_result_set() = default;
        basic_result_set(const basic_result_set&) = delete;
        basic_result_set& operator=(const basic_result_set&) = delete;

        /// A file of the set, open for writing until commit (or its close);
        /// it lives as long as the set.
        file_type& open(const std::string& path, const char* kind)
        {
            _files.push_back(std::make_unique<file_type>(path, kind));
            return *_files.back();
        }

        /// A file of the set written at once through writer(stream).
        template <typename TWriter>
        void write(const std::string& path, const char* kind, TWriter&& writer)
        {
            file_type& file = open(path, kind);
            std::forward<TWriter>(writer)(file.stream());
            file.close();
        }

        /// Closes every file still open, then puts them all in place. A file
        /// that fails takes the whole set with it; a rename that fails puts
        /// the earlier files back and names the result it failed on.
        void commit()
        {
            for (const std::unique_ptr<file_type>& file : _files)
                if (file->_stream.is_open())
                    file->close();
            const typename file_type::temporaries::hold held;
            for (const std::unique_ptr<file_type>& file : _files)
                file->_keep_earlier();
            const std::size_t n = _files.size();
            for (std::size_t i = n; i-- > 0;)
            {
                const int error = _files[i]->_place();
                if (error == 0)
                    continue;
                for (std::size_t k = i + 1; k < n; ++k)
                    _files[k]->_unplace();
                for (const std::unique_ptr<file_type>& file : _files)
                    file->_discard();
                throw TMessages::write_failed(_files[i]->_path, _files[i]->_kind) << ": " << std::strerror(error);
            }
            for (const std::unique_ptr<file_type>& file : _files)
            {
                file->_drop_earlier();
                if (!file->_temp.empty())
                    file_type::_sync(file_type::get_directory(file->_target), true);
            }
        }

    private:
        std::vector<std::unique_ptr<file_type>> _files;
    };

    using result_file = basic_result_file<char>;
    using result_set = basic_result_set<char>;
}

#endif
