#ifndef TARN_GENOCONV_HTS_HANDLES_HPP
#define TARN_GENOCONV_HTS_HANDLES_HPP

#include <htslib/hts.h>
#include <htslib/kstring.h>
#include <htslib/vcf.h>

#include <cstdlib>
#include <memory>

namespace tarn
{
    /// Exclusive owners of htslib's C objects, so that every error path
    /// releases them.
    template <typename TChar>
    class basic_hts_handles
    {
    public:
        struct file_closer
        {
            void operator()(htsFile* file) const { hts_close(file); }
        };
        struct header_destroyer
        {
            void operator()(bcf_hdr_t* header) const { bcf_hdr_destroy(header); }
        };
        struct record_destroyer
        {
            void operator()(bcf1_t* record) const { bcf_destroy(record); }
        };

        typedef std::unique_ptr<htsFile, file_closer> file_ptr;
        typedef std::unique_ptr<bcf_hdr_t, header_destroyer> header_ptr;
        typedef std::unique_ptr<bcf1_t, record_destroyer> record_ptr;

        /// A kstring_t that frees its buffer.
        class line
        {
        public:
            line() = default;
            line(const line&) = delete;
            line& operator=(const line&) = delete;
            ~line() { std::free(_text.s); }
            kstring_t* get() { return &_text; }
            const char* data() const { return _text.s == nullptr ? "" : _text.s; }
            std::size_t size() const { return _text.l; }

        private:
            kstring_t _text = KS_INITIALIZE;
        };

        /// A buffer that htslib's bcf_get_* functions (re)allocate.
        template <typename T>
        class array
        {
        public:
            array() = default;
            array(const array&) = delete;
            array& operator=(const array&) = delete;
            ~array() { std::free(data); }
            T* data = nullptr;
            int capacity = 0;
        };

        /// htslib reports problems on standard error by itself; the program
        /// reports them in its own words instead.
        static void silence()
        {
            hts_set_log_level(HTS_LOG_OFF);
        }
    };

    using hts_handles = basic_hts_handles<char>;
}

#endif
