/*
 * Tests the updater's check: which manifest versions it offers, the answer it builds, how it fills
 * an endpoint's placeholders, and how it refuses broken, oversized, deeply nested or slow
 * manifests and download addresses that are not plain. Each test sets the peer's route for
 * manifest_path(), calls check() on an Updater made from config(), and may then read back the
 * requests the peer recorded. A check with nothing to offer answers null. A refusal throws
 * CommandError, whose text failure_of hands back for comparison.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "support.hpp"
#include "util/command.hpp"

namespace orven::updater::testing {
namespace {

using UpdateCheck = UpdaterTest;

// Other tests edit this manifest or write their own text when they need another shape.
Json manifest(const std::string& version) {
    return {
        {"version", version},
        {"notes", "Исправления"},
        {"pub_date", "2026-12-01T10:00:00Z"},
        {"platforms",
         {{"windows-x86_64", {{"url", "http://127.0.0.1:1/setup.exe"}, {"signature", "c2ln"}}}}}};
}

// An empty text means check returned, whatever it answered. An exception other than CommandError
// is not caught here and reaches the test.
std::string failure_of(Updater& updater) {
    try {
        updater.check();
        return "";
    } catch (const CommandError& e) {
        return e.what();
    }
}

TEST_F(UpdateCheck, AsksTheFilledPathForJsonAndOffersWhatIsNewer) {
    // The percent-encoded placeholders are filled as well as the plain ones.
    auto cfg = config();
    // Both this path's encoded placeholders and its plain one must be filled alike, since every
    // recorded path is compared with manifest_path() below.
    cfg.endpoints = {
        peer_->url("/api/update/%7B%7Btarget%7D%7D/{{arch}}/%7B%7Bcurrent_version%7D%7D")};
    Updater updater(cfg);
    // Around the running version: seven patches on has more digits (compared as numbers).
    const std::string now = running_version();
    const SemVer running = parse_semver(now);
    // With a running version of 1.2.3, later(7) gives 1.2.10. As text that sorts before 1.2.9, so
    // only a numeric comparison offers it.
    const auto later = [&](std::uint64_t patches) {
        return std::to_string(running.major) + "." + std::to_string(running.minor) + "." +
               std::to_string(running.patch + patches);
    };
    // The cases expect a pre-release of a later patch and a build suffix on the running version to
    // be offered. The running version itself, a pre-release of it and 0.0.0 are not offered.
    const struct {
        std::string version;
        bool offered;
    } cases[] = {{later(1), true},    {later(7), true}, {later(1) + "-beta", true},
                 {now + "+b1", true}, {now, false},     {now + "-beta", false},
                 {"0.0.0", false}};
    for (const auto& c : cases) {
        peer_->set_routes({{manifest_path(), {{"body", manifest(c.version).dump()}}}});
        // The same updater is reused for each case, so each check must send exactly one request
        // for the count below to hold.
        const Json answer = updater.check();
        EXPECT_EQ(!answer.is_null(), c.offered) << c.version;
    }
    const auto requests = peer_->requests();
    ASSERT_EQ(requests.size(), std::size(cases));
    for (const auto& r : requests) {
        EXPECT_EQ(r["path"], manifest_path());
        EXPECT_EQ(r["headers"]["accept"], "application/json");
        EXPECT_EQ(r["headers"]["user-agent"], "ORVEN-Launcher-Updater/" + running_version());
    }
}

TEST_F(UpdateCheck, AnswersTheMetadataUnderANewHandle) {
    const Json m = manifest("1.0.4");
    peer_->set_routes({{manifest_path(), {{"body", m.dump()}}}});
    Updater updater(config());
    const Json first = updater.check();
    // The rid is taken from the answer itself because it changes on each check. Comparing the
    // dumps means any extra or missing key fails.
    EXPECT_EQ(first.dump(), Json({{"rid", first["rid"]},
                                  {"currentVersion", running_version()},
                                  {"version", "1.0.4"},
                                  {"date", "2026-12-01T10:00:00Z"},
                                  {"body", "Исправления"},
                                  {"rawJson", m}})
                                .dump());
    // Even an identical manifest gets a fresh handle on a second check.
    EXPECT_NE(updater.check()["rid"], first["rid"]);

    // `name` stands for `version`; without notes and date those keys are absent.
    peer_->set_routes(
        {{manifest_path(),
          {{"body",
            Json({{"name", "1.1.0"}, {"url", "http://127.0.0.1:1/s.exe"}, {"signature", "c2ln"}})
                .dump()}}}});
    // This manifest has no `platforms` object, so its top-level url and signature are used
    // instead.
    const Json bare = updater.check();
    EXPECT_EQ(bare["version"], "1.1.0");
    EXPECT_FALSE(bare.contains("date"));
    EXPECT_FALSE(bare.contains("body"));
}

// An empty 204 answer is no update rather than a fetch failure.
TEST_F(UpdateCheck, NoContentMeansNoUpdate) {
    peer_->set_routes({{manifest_path(), {{"status", 204}}}});
    Updater updater(config());
    EXPECT_TRUE(updater.check().is_null());
}

// A manifest travels over plain HTTP, unsigned: its address is downloaded from and logged, so
// anything but a plain one (a shell's characters among them) refuses the whole update.
TEST_F(UpdateCheck, ADownloadAddressThatIsNotPlainRefusesTheUpdate) {
    // `why` is the start of the reason that must follow "invalid value for `url`: " in the error.
    const struct {
        const char* url;
        const char* why;  // nullptr: taken
    } cases[] = {
        {"http://127.0.0.1:8080/files/1.0.4/orven-launcher_1.0.4-1_amd64.deb", nullptr},
        {"https://updates.example.org/a%20b/Setup~1.exe", nullptr},
        {"http://127.0.0.1/a;rm -rf ~", "invalid character in URL"},
        {"http://127.0.0.1/a;reboot", "the path may hold only"},
        {"http://127.0.0.1/$(id).deb", "the path may hold only"},
        {"http://127.0.0.1/`id`.deb", "the path may hold only"},
        {"http://127.0.0.1/a'b.deb", "the path may hold only"},
        {"http://127.0.0.1/a\"b.deb", "the path may hold only"},
        {"http://127.0.0.1/a.deb?x=1&y=2", "the path may hold only"},
        {"http://127.0.0.1/a.deb#x", "the path may hold only"},
        {"http://127.0.0.1/a%zz.deb", "the path may hold only"},
        {"http://user@127.0.0.1/a.deb", "the host may hold only"},
        {"http://127.0.0.1|id/a.deb", "the host may hold only"},
        {"ftp://127.0.0.1/a.deb", "only http and https addresses are taken"},
        {"file:///etc/passwd", "only http and https addresses are taken"},
        {"http:///a.deb", "empty host"},
    };
    for (const auto& c : cases) {
        Json m = manifest("1.0.4");
        m["platforms"]["windows-x86_64"]["url"] = c.url;
        peer_->set_routes({{manifest_path(), {{"body", m.dump()}}}});
        // A fresh updater per case, so no earlier case's state can decide this one.
        Updater updater(config());
        const std::string error = failure_of(updater);
        if (c.why == nullptr) {
            EXPECT_EQ(error, "") << c.url;
        } else {
            EXPECT_TRUE(error.starts_with(std::string("invalid value for `url`: ") + c.why))
                << c.url << ": " << error;
        }
    }
    // Only manifests are ever requested. check fetches no download address, neither a taken one
    // nor a refused one.
    for (const auto& r : peer_->requests()) EXPECT_EQ(r["path"], manifest_path());
}

// A build without a key could verify nothing: it asks for nothing and offers nothing.
TEST_F(UpdateCheck, ABuildWithoutAKeyChecksForNothing) {
    peer_->set_routes({{manifest_path(), {{"body", manifest("1.0.4").dump()}}}});
    auto cfg = config();
    // With the key cleared, no request may reach the peer at all.
    cfg.pubkey.clear();
    EXPECT_TRUE(Updater(cfg).check().is_null());
    EXPECT_TRUE(peer_->requests().empty());
}

TEST_F(UpdateCheck, BrokenManifestsFailWithTheirTexts) {
    const Json no_platform = {
        {"version", "1.0.4"},
        {"platforms", {{"linux-x86_64", {{"url", "http://x/a"}, {"signature", "s"}}}}}};
    // A null error means the case must fail on its url, with the exact reason left open. Here that
    // is a relative "setup.exe".
    const struct {
        Json route;
        const char* error;
    } cases[] = {
        {{{"body", no_platform.dump()}},
         "the platform `windows-x86_64` was not found on the response `platforms` object"},
        {{{"body", R"({"version":"1.0.4","signature":"s"})"}},
         "the `url` field was not set on the updater response"},
        {{{"body", R"({"version":"1.0.4","url":"http://127.0.0.1/a"})"}},
         "the `signature` field was not set on the updater response"},
        {{{"body",
           R"({"version":"1.0.4","pub_date":"2026-13-01T00:00:00Z","url":"http://a/b","signature":"s"})"}},
         "invalid value for `pub_date`: input is out of range"},
        {{{"body",
           R"({"version":"1.0.4","pub_date":"yesterday","url":"http://a/b","signature":"s"})"}},
         "invalid value for `pub_date`: input contains invalid characters"},
        {{{"body",
           R"({"version":"1.0.4","pub_date":"2026-12-01T10:00:00","url":"http://a/b","signature":"s"})"}},
         "invalid value for `pub_date`: premature end of input"},
        {{{"body",
           R"({"version":"1.0.4","pub_date":"2026-12-01T10:00:00+0::00","url":"http://a/b","signature":"s"})"}},
         "invalid value for `pub_date`: input contains invalid characters"},
        {{{"body",
           R"({"version":"1.0.4","pub_date":"2026-12-01T10:00:00+:0000","url":"http://a/b","signature":"s"})"}},
         "invalid value for `pub_date`: input contains invalid characters"},
        {{{"body",
           R"({"version":"1.0.4","pub_date":"2026-12-01T10:00:00+03:00x","url":"http://a/b","signature":"s"})"}},
         "invalid value for `pub_date`: trailing input"},
        {{{"body", R"({"version":"1.0.4","url":"setup.exe","signature":"s"})"}}, nullptr},
        {{{"body", R"({"notes":"x","url":"http://a/b","signature":"s"})"}},
         "the `version` field was not set on the updater response"},
        {{{"body", "not json"}}, "Could not fetch a valid release JSON from the remote"},
        {{{"status", 500}, {"body", "{}"}}, "Could not fetch a valid release JSON from the remote"},
        {{{"status", 404}}, "Could not fetch a valid release JSON from the remote"},
    };
    // One updater serves every case, so a failed check must leave it able to check again.
    Updater updater(config());
    for (const auto& c : cases) {
        peer_->set_routes({{manifest_path(), c.route}});
        const std::string error = failure_of(updater);
        if (c.error == nullptr) {
            EXPECT_TRUE(error.starts_with("invalid value for `url`: ")) << error;
        } else {
            EXPECT_EQ(error, c.error) << c.route.dump();
        }
    }
    // An old version is no update even when its platform entry is missing.
    peer_->set_routes(
        {{manifest_path(),
          {{"body",
            Json({{"version", running_version()}, {"platforms", Json::object()}}).dump()}}}});
    // This expects null rather than the missing-platform error, so the version comparison must
    // come before the platform lookup.
    EXPECT_TRUE(updater.check().is_null());
}

// Answers that once crashed the launcher or held the check for ever: each is refused with its
// reason, a nesting within the limit is taken, and the same updater checks on as before.
TEST_F(UpdateCheck, AnswersPastTheLimitsAreRefusedWithTheirReasons) {
    auto cfg = config();
    // The deadline is far shorter than the slow case's delay, and each case must end within the 5
    // s bound checked below.
    cfg.check_deadline = std::chrono::milliseconds(1500);
    Updater updater(cfg);
    // There are 100,000 opening brackets against a 64-level limit. The "unclosed" case shows the
    // depth is refused before the text has to parse as whole JSON.
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');  // 200 KB
    const std::string too_deep =
        "the update manifest is refused: JSON nested deeper than 64 levels";
    Json padded = manifest("1.0.4");
    // 2 << 20 gives 2,097,152 bytes of notes, twice the 1,048,576-byte limit.
    padded["notes"] = std::string(std::size_t{2} << 20, 'n');
    const std::string too_large = "the update manifest is larger than the limit of 1048576 bytes";
    Json within = manifest("1.0.4");
    // The manifest's own object is one level, and 63 arrays inside it reach exactly 64, which must
    // still be taken.
    within["extra"] = Json::parse(std::string(63, '[') + std::string(63, ']'));
    const struct {
        const char* name;
        Json route;
        std::string error;  // empty: offered
    } cases[] = {
        {"nested arrays", {{"body", deep}}, too_deep},
        {"nested under a key", {{"body", R"({"version":"1.0.4","x":)" + deep + "}"}}, too_deep},
        {"unclosed", {{"body", std::string(200'000, '[')}}, too_deep},
        {"at the limit", {{"body", within.dump()}}, ""},
        {"over a mebibyte", {{"body", padded.dump()}}, too_large},
        {"over a mebibyte, no length",
         {{"body", padded.dump()}, {"framing", "chunked"}},
         too_large},
        {"no answer", {{"delay", 8}, {"body", manifest("1.0.4").dump()}}, "timed out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer_->set_routes({{manifest_path(), c.route}});
        const auto began = std::chrono::steady_clock::now();
        const std::string error = failure_of(updater);
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
        // A timeout's text comes from the transport, so only its prefix with the filled URL and
        // the words "timed out" are fixed.
        if (c.error == "timed out") {
            EXPECT_TRUE(error.starts_with("error sending request for url (" +
                                          peer_->url(manifest_path()) + "): "))
                << error;
            EXPECT_NE(error.find("timed out"), std::string::npos) << error;
        } else {
            EXPECT_EQ(error, c.error);
        }
    }
    // After every refusal above, the same updater still answers a good manifest.
    peer_->set_routes({{manifest_path(), {{"body", manifest("1.0.4").dump()}}}});
    EXPECT_EQ(updater.check()["version"], "1.0.4");
}

TEST_F(UpdateCheck, TriesTheNextEndpointAndReportsATransportFailure) {
    auto cfg = config();
    // Nothing listens on port 1 of the loopback address.
    cfg.endpoints = {"http://127.0.0.1:1/api/update/{{target}}/{{arch}}/{{current_version}}"};
    Updater unreachable(cfg);
    const std::string error = failure_of(unreachable);
    // Even on a transport failure, the error names the URL with its placeholders already filled.
    EXPECT_TRUE(error.starts_with("error sending request for url (http://127.0.0.1:1" +
                                  manifest_path() + ")"))
        << error;

    // The braced list is built before the assignment, so cfg.endpoints[0] here is still the port-1
    // address. The first endpoint answers 503 and the second cannot be reached, so only the third
    // can give the 1.0.4 that is expected.
    cfg.endpoints = {peer_->url("/down/{{current_version}}"), cfg.endpoints[0],
                     config().endpoints[0]};
    peer_->set_routes({{"/down/" + running_version(), {{"status", 503}}},
                       {manifest_path(), {{"body", manifest("1.0.4").dump()}}}});
    Updater fallback(cfg);
    EXPECT_EQ(fallback.check()["version"], "1.0.4");

    // Every endpoint above uses plain http, so without the insecure-transport setting the check is
    // refused with this text.
    cfg.dangerous_insecure_transport = false;
    Updater strict(cfg);
    EXPECT_EQ(failure_of(strict),
              "The configured updater endpoint must use a secure protocol like `https`.");
}

}  // namespace
}  // namespace orven::updater::testing
