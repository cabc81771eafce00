/*
 * Drives the updater's page-facing command table the way the page would. Each test looks up a row
 * by command name, checks its calling mode and runs its body with a FacilityCall whose poster
 * records channel messages in posted_. serve publishes a signed 1.0.4 manifest and its file on the
 * fixture's peer, so check, download and install calls reach a real exchange. The fixture's
 * starts_ and the peer's request log then show what the calls caused. All calls in a test share
 * one set of rows, because later calls pass back the resource ids that earlier calls returned.
 */
#include "shell/facility.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support.hpp"

namespace orven::updater::testing {
namespace {

class UpdaterFacility : public UpdaterTest {
  protected:
    // Runs the first row whose name matches. It expects resources|close to be synchronous and
    // every other command asynchronous. The poster appends (channel id, message) pairs in arrival
    // order, so tests can check both the channel and the event sequence. An unknown name fails the
    // test and yields null instead of throwing.
    Json call(const std::vector<Facility>& rows, const std::string& name, Json args) {
        for (const auto& row : rows) {
            if (row.name != name) continue;
            EXPECT_EQ(row.mode, name == "plugin:resources|close" ? Mode::Sync : Mode::Async);
            FacilityCall c{name, std::move(args), [this](std::uint64_t id, const Json& message) {
                               posted_.emplace_back(id, message);
                           }};
            return row.body(c);
        }
        ADD_FAILURE() << "no row " << name;
        return nullptr;
    }
    // Returns the text of the exception a call throws, or an empty string when the call completes,
    // so refusals compare as plain strings.
    std::string failure(const std::vector<Facility>& rows, const std::string& name, Json args) {
        try {
            call(rows, name, std::move(args));
            return "";
        } catch (const std::exception& e) {
            return e.what();
        }
    }
    void serve(const std::string& bytes) {
        const auto path = file("facility.exe", bytes);
        // The flat manifest form: a version, a download url and a key-A signature of exactly the
        // bytes written, so the served file verifies.
        const Json m = {{"version", "1.0.4"},
                        {"url", peer_->url("/files/facility.exe")},
                        {"signature", sign(key_a_, path)}};
        peer_->set_routes({{manifest_path(), {{"body", m.dump()}}},
                           {"/files/facility.exe", {{"body_file", path.string()}}}});
    }
    // Every message a command body posted, as channel id and payload, in the order posted.
    std::vector<std::pair<std::uint64_t, Json>> posted_;
};

// An update folder outlives the program that made it (a package waits there for the prompt):
// the program's own facility clears those of earlier runs at its start, on Linux as on Windows.
TEST_F(UpdaterFacility, TheProgramsFacilityRemovesTheFoldersOfEarlierUpdates) {
    // The value is copied before setenv because setenv may invalidate the pointer getenv returned.
    // The copy restores the earlier value; unsetenv is used when there was none.
    const char* was = std::getenv("TMPDIR");
    const std::string saved = was ? was : "";
    setenv("TMPDIR", temp_root_.path.c_str(), 1);
    // This name follows the update-folder pattern. The second folder shares only its prefix and
    // must survive.
    const auto old = temp_root_.path / "orven-update-0123456789abcdef";
    std::filesystem::create_directories(old / "inner");
    write_all(old / "orven-launcher_1.0.4_amd64.deb", "!<arch>\n");
    const auto other = temp_root_.path / "orven-update-not-ours";
    std::filesystem::create_directories(other);
    (void)orven::updater_facilities();
    // TMPDIR is restored before the checks, so later tests see the original environment whatever
    // the outcome.
    if (was)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_FALSE(std::filesystem::exists(old));
    EXPECT_TRUE(std::filesystem::exists(other));
}

TEST_F(UpdaterFacility, PageCallsReachTheUpdaterAndItsChannel) {
    const auto rows = updater_facility_rows(std::make_shared<Updater>(config()));
    serve("MZ through the facility");
    const Json update = call(rows, "plugin:updater|check", Json::object());
    const Json rid = update["rid"];
    // onEvent names channel 7 in the __CHANNEL__:id form, which is why every posted message must
    // carry id 7. The headers are a list of name and value pairs; the peer's log reports the name
    // lowercased.
    EXPECT_TRUE(call(rows, "plugin:updater|download_and_install",
                     {{"onEvent", "__CHANNEL__:7"},
                      {"rid", rid},
                      {"headers", Json::array({Json::array({"X-Update-Client", "dialog"})})}})
                    .is_null());
    ASSERT_EQ(posted_.size(), 3u);  // one piece: Started, Progress, Finished
    for (const auto& [id, message] : posted_) EXPECT_EQ(id, 7u);
    EXPECT_EQ(posted_[0].second["event"], "Started");
    EXPECT_EQ(posted_[2].second.dump(), R"({"event":"Finished"})");
    ASSERT_EQ(starts_.size(), 1u);
    EXPECT_EQ(starts_[0].bytes, "MZ through the facility");
    EXPECT_EQ(peer_->requests().back()["headers"]["x-update-client"], "dialog");

    // download alone returns a resource id for the bytes. install then takes that id alongside the
    // update's id, which starts the installer a second time.
    const Json bytes =
        call(rows, "plugin:updater|download", {{"onEvent", "__CHANNEL__:8"}, {"rid", rid}});
    EXPECT_TRUE(
        call(rows, "plugin:updater|install", {{"updateRid", rid}, {"bytesRid", bytes}}).is_null());
    EXPECT_EQ(starts_.size(), 2u);
    // Each issued id closes once without error. An id never issued throws, as the refusal cases
    // show.
    EXPECT_TRUE(call(rows, "plugin:resources|close", {{"rid", bytes}}).is_null());
    EXPECT_TRUE(call(rows, "plugin:resources|close", {{"rid", rid}}).is_null());
}

TEST_F(UpdaterFacility, BadArgumentsAreRefusedBeforeAnyRequest) {
    const auto rows = updater_facility_rows(std::make_shared<Updater>(config()));
    serve("MZ");
    // check is the only request meant to reach the peer. Clearing the log afterwards lets the
    // final check cover just the refused calls.
    const Json rid = call(rows, "plugin:updater|check", Json::object())["rid"];
    peer_->clear_log();
    // Each case pairs a command and its bad arguments with the exact message it must throw: a
    // missing or string-typed rid, a missing channel, a header value with a line break, headers
    // not given as pairs, and ids never issued.
    const struct {
        const char* name;
        Json args;
        const char* error;
    } cases[] = {
        {"plugin:updater|download_and_install",
         {{"onEvent", "__CHANNEL__:1"}},
         "invalid args `rid` for command `plugin:updater|download_and_install`: command "
         "plugin:updater|download_and_install missing required key rid"},
        {"plugin:updater|download_and_install",
         {{"onEvent", "__CHANNEL__:1"}, {"rid", "1"}},
         "invalid args `rid` for command `plugin:updater|download_and_install`: invalid type: "
         "string \"1\", expected u32"},
        {"plugin:updater|download",
         {{"rid", rid}},
         "invalid args `onEvent` for command `plugin:updater|download`: expected a channel"},
        {"plugin:updater|download",
         {{"rid", rid},
          {"onEvent", "__CHANNEL__:1"},
          {"headers", Json::array({Json::array({"X-A", "1\r\nHost: x"})})}},
         "invalid header name or value: X-A"},
        {"plugin:updater|download",
         {{"rid", rid}, {"onEvent", "__CHANNEL__:1"}, {"headers", {"X-A"}}},
         "invalid args `headers`: expected a list of name and value pairs"},
        {"plugin:updater|install",
         {{"updateRid", rid}, {"bytesRid", 999u}},
         "resource id 999 is invalid"},
        {"plugin:resources|close", {{"rid", 999u}}, "resource id 999 is invalid"},
    };
    // The arguments are printed on failure so the offending case can be told apart.
    for (const auto& c : cases) EXPECT_EQ(failure(rows, c.name, c.args), c.error) << c.args.dump();
    // No request and no installer start show the arguments were refused before the updater did any
    // work.
    EXPECT_TRUE(peer_->requests().empty());
    EXPECT_TRUE(starts_.empty());
}

}  // namespace
}  // namespace orven::updater::testing
