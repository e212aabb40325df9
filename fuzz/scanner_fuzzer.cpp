// The tree file's character scanner, driven by a little program: the first
// byte gives the number of operations, the next bytes choose them, and the
// rest is the text scanned. Each operation must consume exactly what it
// reports and stop where its rules say.

#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

#include "fuzz_support.hpp"
#include "mvgfit/scanner.hpp"

namespace
{
    const char* const newick_delims = ";:(),";
    // Narrower than is_space, which in the C locale also takes \r, \v and \f: a token read with
    // these delimiters may hold a carriage return that skip_whitespace would pass over.
    const char* const fallback_delims = " \n\t";

    // EOF is ruled out before the cast, which would turn it into an ordinary byte value; the cast
    // keeps bytes above 127 from reaching isspace as negative numbers.
    bool is_space(int c) { return c != EOF && std::isspace(static_cast<unsigned char>(c)) != 0; }

    // Offset of the next unread character, or end when the stream cannot tell, as after a failed
    // read.
    std::size_t position(std::istringstream& in, std::size_t end)
    {
        // A peek at the end of the text leaves eofbit set, and tellg would then fail. Only that
        // bit is dropped, so a real failure still shows.
        in.clear(in.rdstate() & ~std::ios::eofbit);
        const std::streamoff at = in.tellg();
        return at < 0 ? end : static_cast<std::size_t>(at);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using tarn::fuzz::check;
    using tarn::fuzz::starts_with;
    if (size == 0)
        return 0;
    // At most 15 operations, and no more than the bytes that follow: with size 4, a first byte of
    // 18 gives 2 operations and 1 character of text, while 9 gives 3 and an empty text.
    const std::size_t count = data[0] % 16 < size - 1 ? data[0] % 16 : size - 1;
    const std::uint8_t* ops = data + 1;
    const std::string text(reinterpret_cast<const char*>(data + 1 + count), size - 1 - count);
    std::istringstream in(text);
    tarn::basic_scanner<char> scanner(in);

    for (std::size_t n = 0; n < count; ++n)
    {
        // The stream is shared by all operations, so each starts where the last one stopped, even
        // after a failure. This call also clears the eofbit left by the previous round's peek.
        const std::size_t before = position(in, text.size());
        const unsigned op = ops[n] % 6;
        std::string message;
        if (op == 0)
        {
            scanner.skip_whitespace();
            const std::size_t after = position(in, text.size());
            for (std::size_t c = before; c < after; ++c)
                check(is_space(static_cast<unsigned char>(text[c])), "skip_whitespace consumed a non-space");
            check(!is_space(in.peek()), "skip_whitespace stopped before a space");
        }
        else if (op <= 3)
        {
            const char* set = op == 1 ? nullptr : op == 2 ? newick_delims : "";
            // A null set must behave as fallback_delims.
            const char* effective = set == nullptr ? fallback_delims : set;
            const std::string token = scanner.read_token(set);
            const std::size_t after = position(in, text.size());
            check(after - before == token.size() && text.compare(before, token.size(), token) == 0,
                  "read_token returned other text than it consumed");
            for (const char c : token)
                check(std::strchr(effective, c) == nullptr || c == '\0', "read_token passed a delimiter");
            const int next = in.peek();
            // For the same reason a stop before a NUL byte is not excused as a delimiter.
            check(next == EOF || (next != 0 && std::strchr(effective, next) != nullptr),
                  "read_token stopped before a character that is no delimiter");
        }
        else if (op == 4)
        {
            double value = 0;
            const bool ok = tarn::fuzz::attempt([&] { value = scanner.read_real<double>(); }, "read_real", message);
            if (ok)
            {
                check(std::isfinite(value), "read_real returned a non-finite value");
                const std::size_t after = position(in, text.size());
                for (std::size_t c = before; c < after; ++c)
                {
                    const char ch = text[c];
                    // Exponents and plus signs are not part of the accepted form, so from "1e5" no
                    // more than the "1" may be consumed.
                    check(is_space(static_cast<unsigned char>(ch)) || ch == '-' || ch == '.' || (ch >= '0' && ch <= '9'),
                          "read_real consumed a character that is no part of a number");
                }
            }
            else
                check(message == "expected a floating-point value but did not encounter any digits" ||
                          starts_with(message, "expected a length but encountered '"),
                      "read_real failed with an unknown message: " + message);
        }
        else
        {
            static const char symbols[] = "();:,x 0";
            // The remainder by 6 chose the operation, so the quotient chooses the symbol: byte 23
            // gives 23 % 6 = 5 and 23 / 6 = 3, a colon.
            const char symbol = symbols[(ops[n] / 6) % 8];
            const bool ok = tarn::fuzz::attempt([&] { scanner.expect(symbol); }, "expect", message);
            const std::size_t after = position(in, text.size());
            if (ok)
            {
                // Testing for progress first keeps after - 1 from wrapping at offset 0.
                check(after > before && text[after - 1] == symbol, "expect consumed something else than its symbol");
                for (std::size_t c = before; c + 1 < after; ++c)
                    check(is_space(static_cast<unsigned char>(text[c])), "expect skipped a non-space");
            }
            else
            {
                const std::string head = std::string("expected symbol '") + symbol + "' but encountered ";
                check(starts_with(message, head), "expect failed with an unknown message: " + message);
                // A failed expect may still have consumed leading whitespace, but must have
                // consumed all of it.
                check(!is_space(in.peek()), "a failed expect stopped before a space");
            }
        }
    }
    return 0;
}
