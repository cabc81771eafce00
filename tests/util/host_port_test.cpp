/*
 * Runs split_host_port over a table of texts: a split at the last colon, brackets that set
 * bracketed and take the colon after them, and bracket shapes that give no result at all.
 */
#include "util/host_port.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orven {
namespace {

TEST(SplitHostPort, CutsAtTheLastColonOrAfterTheBrackets) {
    struct Case {
        const char* text;
        bool splits;
        const char* host;
        std::optional<std::string> port;
        bool bracketed;
    };
    const Case cases[] = {
        {"127.0.0.1:2121", true, "127.0.0.1", "2121", false},
        {"ftp.example.org:21", true, "ftp.example.org", "21", false},
        {"host", true, "host", std::nullopt, false},
        {"host:", true, "host", "", false},
        {":21", true, "", "21", false},
        {"", true, "", std::nullopt, false},
        {"a:b:21", true, "a:b", "21", false},  // the reader decides whether "a:b" is a host
        {"[::1]:21", true, "::1", "21", true},
        {"[::1]", true, "::1", std::nullopt, true},
        {"[::1]:", true, "::1", "", true},
        {"[]:21", true, "", "21", true},
        {"[::1", false, "", std::nullopt, false},
        {"[::1]21", false, "", std::nullopt, false},
        {"[::1]x:21", false, "", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parts = split_host_port(c.text);
        // A failed ASSERT here ends the whole test, not just this case.
        ASSERT_EQ(parts.has_value(), c.splits);
        if (!parts) continue;
        EXPECT_EQ(parts->host, c.host);
        // The port is copied into an optional string so that a missing port (nullopt) and an empty
        // one ("host:") stay distinct.
        EXPECT_EQ(
            parts->port ? std::optional<std::string>(std::string(*parts->port)) : std::nullopt,
            c.port);
        EXPECT_EQ(parts->bracketed, c.bracketed);
    }
}

}  // namespace
}  // namespace orven
