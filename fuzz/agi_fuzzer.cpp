// Admixture graph input files, read from a stream and from a path. A file
// that is read must give what the controller relies on: K of at least 2,
// K(K-1)/2 expressions, parameter names that are valid, unique and used, and
// expressions that evaluate with exactly those names.

#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "fuzz_support.hpp"
#include "mvgfit/agi_reader.hpp"

namespace
{
    // Accepts a letter followed by letters, digits or underscores, so "a_1" passes while "_a",
    // "1a" and an empty name do not. The emptiness test comes first because name[0] is read right
    // after it. The casts to unsigned char matter because the <cctype> functions are undefined for
    // negative char values, which fuzz bytes can produce.
    bool valid_name(const std::string& name)
    {
        if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0])))
            return false;
        for (const char c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
                return false;
        return true;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using tarn::fuzz::check;
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::unique_ptr<tarn::basic_agi_reader<double>> reader;
    std::string message;
    std::istringstream in(text);
    // When this fails, reader stays null and message holds the reason, so nothing below may touch
    // reader until ok has been tested.
    const bool ok = tarn::fuzz::attempt([&] { reader = std::make_unique<tarn::basic_agi_reader<double>>(in); },
                                        "agi_reader", message);

    // The path form reads the same way and only adds the file name.
    const std::string path = tarn::fuzz::scratch::write("graph.agi", data, size);
    std::string path_message;
    const bool path_ok = tarn::fuzz::attempt([&] { tarn::basic_agi_reader<double> again(path); },
                                             "agi_reader from a path", path_message);
    check(ok == path_ok, "the path form and the stream form disagree");
    if (!ok)
    {
        // The comparison is exact, so both forms must fail for the same reason and differ only in
        // this prefix.
        check(path_message == "error reading admixture graph input from file '" + path + "': " + message,
              "the path form's message is not the stream form's with the path: " + path_message);
        return 0;
    }

    const std::size_t k = reader->get_k();
    check(k >= 2, "K below 2 was accepted");
    const auto& expressions = reader->get_expressions();
    // One expression per unordered pair of the K populations: K = 4 needs 4 * 3 / 2 = 6.
    check(expressions.size() == k * (k - 1) / 2, "the expression count is not K(K-1)/2");

    std::set<std::string> declared;
    // Branches and proportions go into one set, so a name shared between the two lists fails just
    // like a repeat within one list.
    for (const auto* names : {&reader->get_branch_names(), &reader->get_proportion_names()})
        for (const std::string& name : *names)
        {
            check(valid_name(name), "an invalid name was kept: " + name);
            check(declared.insert(name).second, "a name was kept twice: " + name);
        }
    const auto& variables = reader->get_variables();
    check(variables.size() == declared.size(), "the parameters are not the kept names");
    for (const auto& entry : variables)
        check(declared.count(entry.first) == 1, "a parameter that was not declared: " + entry.first);

    std::set<std::string> used;
    std::map<std::string, double> values;
    // The checks below ask only whether evaluation succeeds, not what it yields, so one arbitrary
    // value serves every parameter.
    for (const auto& entry : variables)
        values[entry.first] = 0.5;
    for (const auto& expression : expressions)
    {
        for (const auto& entry : expression.get_variables())
            used.insert(entry.first);
        double value = 0;
        check(tarn::fuzz::attempt([&] { value = expression.evaluate(values); }, "evaluate"),
              "an expression does not evaluate with the parameters");
        (void)value;
    }
    // Set equality covers both directions: a declared name that no expression mentions fails, and
    // so does a mentioned name that was never declared.
    check(used == declared, "a kept name is unused, or a used name is not kept");
    return 0;
}
