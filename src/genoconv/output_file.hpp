#ifndef TARN_GENOCONV_OUTPUT_FILE_HPP
#define TARN_GENOCONV_OUTPUT_FILE_HPP

#include <cerrno>
#include <cstring>
#include <string>

#include "tarn/error.hpp"
#include "tarn/result_file.hpp"

namespace tarn
{
    /// genoconv's words for an output that fails, which name no kind of
    /// result: "cannot write '{path}': it is a directory", "failed to create
    /// a file beside '{path}': {reason}", "failed to write '{path}'" and,
    /// when the final rename fails, "failed to write '{path}': {reason}".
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

    /// An output of genoconv: a result file like those of the fitting
    /// programs (it appears under its name only when complete), in
    /// genoconv's words. Problems with the path are found when it is made,
    /// before any output of the run is in place.
    template <typename TChar>
    class basic_output_file : public basic_result_file<TChar, output_file_messages>
    {
    public:
        explicit basic_output_file(const std::string& path)
            : basic_result_file<TChar, output_file_messages>(path, "file")
        {
        }
    };

    using output_file = basic_output_file<char>;
}

#endif
