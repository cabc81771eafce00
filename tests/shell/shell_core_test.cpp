// The shell core (Brotli, GTK-free half of the window) is not part of the Windows build.
#ifndef _WIN32
// The shell's GTK-free layer: the compiled-in configuration, the permission set, the embedded
// assets and their packer, and the facility table.

#include <brotli/decode.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "shell/app_config.hpp"
#include "shell/assets.hpp"
#include "shell/facility.hpp"
#include "shell/permissions.hpp"
#include "util/version.hpp"

namespace orven {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened yields an empty string rather than an error, because streaming a
// closed buffer copies nothing.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Returns a quoted, sha256- prefixed, standard Base64 form of the SHA-256 digest, the form of a
// Content-Security-Policy hash source. The 32 digest bytes give 44 Base64 characters; with the two
// quotes and the seven-character prefix that makes the 53 checked below.
std::string script_hash(const std::string& bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // The encoded length includes the terminating NUL, so b64 is a complete C string after the
    // call.
    char b64[sodium_base64_ENCODED_LEN(sizeof digest, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return std::string("'sha256-") + b64 + "'";
}

TEST(AppConfig, ContextCarriesEverythingTheWindowNeeds) {
    const AppContext context = build_app_context();
    ASSERT_NE(context.config, nullptr);
    ASSERT_NE(context.permissions, nullptr);
    ASSERT_NE(context.assets, nullptr);
    // The default icon is an opaque picture, not an empty square.
    int opaque = 0;
    // Walks the alpha byte of each four-byte RGBA pixel, starting at index 3. More than 40 and
    // fewer than 256 fully opaque pixels means the icon is neither blank nor a solid block.
    for (std::size_t i = 3; i < context.default_icon.size(); i += 4)
        opaque += context.default_icon[i] == 255;
    EXPECT_GT(opaque, 40);
    EXPECT_LT(opaque, 256);
}

// Every granted command by name, by facility: a grant gained or lost shows here by its name.
TEST(PermissionSet, ResolvesToTheGrantedCommandsByName) {
    // Commands are listed space-separated per facility. They are expanded below into
    // "plugin:<facility>|<name>" and compared as a whole, so any extra or missing grant fails by
    // its full name.
    const std::map<std::string, std::string> by_facility = {
        {"app",
         "bundle_type identifier name register_listener remove_listener shell_version version"},
        {"dialog", "ask confirm message open save"},
        {"event", "emit emit_to listen unlisten"},
        {"fs",
         "exists mkdir read_dir read_file read_text_file read_text_file_lines "
         "read_text_file_lines_next"},
        {"image", "from_bytes from_path new rgba size"},
        {"menu",
         "append create_default get insert is_checked is_enabled items new popup prepend remove "
         "remove_at set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
         "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text"},
        {"opener", "open_url reveal_item_in_dir"},
        {"path", "basename dirname extname is_absolute join normalize resolve resolve_directory"},
        {"process", "exit restart"},
        {"resources", "close"},
        {"shell", "execute open"},
        {"tray",
         "get_by_id new remove_by_id set_icon set_icon_as_template set_menu "
         "set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible"},
        {"updater", "check download download_and_install install"},
        {"webview", "get_all_webviews internal_toggle_devtools webview_position webview_size"},
        {"window",
         "available_monitors current_monitor cursor_position get_all_windows inner_position "
         "inner_size internal_toggle_maximize is_always_on_top is_closable is_decorated is_enabled "
         "is_focused is_fullscreen is_maximizable is_maximized is_minimizable is_minimized "
         "is_resizable is_visible monitor_from_point outer_position outer_size primary_monitor "
         "scale_factor theme title"},
    };
    std::set<std::string> expected;
    for (const auto& [facility, commands] : by_facility) {
        std::istringstream names(commands);
        for (std::string name; names >> name;) expected.insert("plugin:" + facility + "|" + name);
    }
    const PermissionSet& set = permission_set();
    // The commands are copied into a plain std::set because the set's own type uses a transparent
    // comparator, and ContainerEq needs matching types.
    EXPECT_THAT(std::set<std::string>(set.commands.begin(), set.commands.end()),
                testing::ContainerEq(expected));
    // Only "main" is granted, and only while its page is local.
    EXPECT_EQ(set.windows, std::vector<std::string>{"main"});
    EXPECT_TRUE(set.local_only);
}

TEST(PermissionSet, GrantsOnlyTheLocalPageOfMain) {
    const PermissionSet& set = permission_set();
    for (const char* granted : {"plugin:app|version", "plugin:dialog|open", "plugin:updater|check",
                                "plugin:updater|download_and_install", "plugin:process|restart",
                                "plugin:resources|close", "plugin:window|is_maximized",
                                "plugin:window|internal_toggle_maximize", "plugin:shell|execute"}) {
        // refusal returns nullopt to grant. Otherwise it returns the reason text, so a grant must
        // fail from a remote page or from any other window.
        EXPECT_EQ(set.refusal(granted, "main", true), std::nullopt) << granted;
        EXPECT_NE(set.refusal(granted, "main", false), std::nullopt)
            << granted << " from a remote page";
        EXPECT_NE(set.refusal(granted, "other", true), std::nullopt)
            << granted << " from another window";
    }
    // Nothing that changes the window, and nothing outside the list.
    for (const char* refused :
         {"plugin:window|minimize", "plugin:window|close", "plugin:window|maximize",
          "plugin:window|toggle_maximize", "plugin:window|start_dragging", "plugin:window|set_size",
          "plugin:window|set_min_size", "plugin:window|hide", "plugin:window|create",
          "plugin:fs|write_file", "plugin:fs|remove", "plugin:app|Version", "plugin:app|version ",
          "window_minimize", ""}) {
        const auto text = set.refusal(refused, "main", true);
        ASSERT_NE(text, std::nullopt) << refused;
        EXPECT_THAT(*text, testing::HasSubstr("not allowed")) << refused;
    }
}

TEST(PermissionSet, OpenerScopeAdmitsWebAndMailLinksOnly) {
    const PermissionSet& set = permission_set();
    for (const char* url :
         {"https://discord.gg/orven", "http://127.0.0.1:3001/", "mailto:a@b.c", "tel:+7000"}) {
        EXPECT_TRUE(set.scope_allows("opener", "url", url)) << url;
    }
    for (const char* url : {"file:///etc/passwd", "steam://validate/221100", "javascript:alert(1)",
                            "HTTPS://x", " https://x", "", "httpx://a"}) {
        EXPECT_FALSE(set.scope_allows("opener", "url", url)) << url;
    }
    // The fs and shell scopes admit nothing, so any value is refused.
    EXPECT_FALSE(set.scope_allows("fs", "path", "/tmp/x"));  // no allowed path at all
    EXPECT_FALSE(set.scope_allows("shell", "cmd", "sh"));
}

TEST(PermissionSet, UnknownOrCircularSetsAreBuildErrors) {
    const Json unknown = Json::parse(R"({"capability": {"windows": ["main"], "local": true,
        "permissions": ["nothing:default"], "deny": []}, "sets": {}})");
    // A permission name with no set behind it fails the resolution instead of granting nothing.
    EXPECT_THROW(resolve_permissions(unknown), std::runtime_error);
    const Json circular = Json::parse(R"({"capability": {"windows": ["main"], "local": true,
        "permissions": ["a"], "deny": []}, "sets": {"a": {"sets": ["b"]}, "b": {"sets": ["a"]}}})");
    // Sets that name each other in a loop also throw, rather than recursing without end.
    EXPECT_THROW(resolve_permissions(circular), std::runtime_error);
    const Json denied = Json::parse(R"({"capability": {"windows": ["main"], "local": true,
        "permissions": ["a"], "deny": ["plugin:x|two"]},
        "sets": {"a": {"facility": "x", "commands": ["one", "two"]}}})");
    // The deny list is applied after the sets expand, so "two" is removed even though set "a"
    // lists it.
    EXPECT_EQ(resolve_permissions(denied).commands,
              (std::set<std::string, std::less<>>{"plugin:x|one"}));
}

TEST(PermissionSet, GlobPatternsMatchTheWholeText) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    };
    for (const Case& c :
         {Case{"http://*", "http://", true}, Case{"http://*", "http://a/b?c", true},
          Case{"http://*", "https://a", false}, Case{"*", "", true}, Case{"a*b*c", "axxbyyc", true},
          Case{"a*b*c", "axxbyy", false}, Case{"a*c", "acc", true}, Case{"abc", "abcd", false},
          Case{"", "", true}, Case{"", "a", false}}) {
        // The pattern must cover the whole text, and "*" matches any run, including an empty one.
        // For example, "a*c" matches "acc" because the star takes the first "c" and the pattern's
        // "c" takes the last.
        EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
    }
}

TEST(EmbeddedAssets, EveryEntryDecodesAndTheStartPageIsThere) {
    const AssetTable& table = embedded_assets();
    ASSERT_FALSE(table.entries.empty());
    // Every entry must decode to exactly its recorded plain size, and every key is an absolute
    // path.
    for (const auto& entry : table.entries) {
        const auto asset = load_asset(table, entry.key);
        ASSERT_TRUE(asset.has_value()) << entry.key;
        EXPECT_EQ(asset->bytes.size(), entry.plain_size) << entry.key;
        EXPECT_TRUE(entry.key.starts_with("/")) << entry.key;
    }
    const auto index = load_asset(table, "/index.html");
    ASSERT_TRUE(index.has_value());
    EXPECT_EQ(index->mime_type, "text/html");
    // Lookup is an exact key match: "/" does not fall back to the start page, and case, a missing
    // slash or a trailing slash all miss.
    for (const char* missing :
         {"/", "index.html", "/INDEX.HTML", "/index.html/", "/nothing.js", ""}) {
        EXPECT_FALSE(load_asset(table, missing).has_value()) << missing;
    }
}

TEST(EmbeddedAssets, StoredScriptHashesAreThoseOfTheServedScripts) {
    // sodium_init returns 1 when the library is already set up and -1 on failure, hence the >= 0
    // check.
    ASSERT_EQ(sodium_init() >= 0, true);
    const AssetTable& table = embedded_assets();
    std::vector<std::string> served;
    for (const auto& entry : table.entries) {
        if (!entry.key.ends_with(".js")) continue;
        const auto asset = load_asset(table, entry.key);
        ASSERT_TRUE(asset.has_value());
        EXPECT_EQ(asset->mime_type, "text/javascript");
        // Hashes are collected in table order, so the comparison below also requires script_hashes
        // to follow the order of the .js entries.
        served.push_back(script_hash(std::string(asset->bytes.begin(), asset->bytes.end())));
    }
    ASSERT_FALSE(served.empty());
    std::vector<std::string> stored(table.script_hashes.begin(), table.script_hashes.end());
    EXPECT_EQ(stored, served);
    for (const auto& hash : stored) EXPECT_EQ(hash.size(), 53u) << hash;
}

TEST(EmbeddedAssets, ContentTypesFollowTheExtension) {
    struct Case {
        const char* path;
        const char* type;
    };
    // The type comes from the last extension, matched case-insensitively ("/X.JPEG"). A dot in a
    // folder name ("/dir.v2/file") and an unknown extension both fall back to
    // application/octet-stream.
    for (const Case& c :
         {Case{"/index.html", "text/html"}, Case{"/assets/index-B1.js", "text/javascript"},
          Case{"/a.mjs", "text/javascript"}, Case{"/assets/index.css", "text/css"},
          Case{"/background.png", "image/png"}, Case{"/rules.jpg", "image/jpeg"},
          Case{"/X.JPEG", "image/jpeg"}, Case{"/icon.ico", "image/x-icon"},
          Case{"/vite.svg", "image/svg+xml"}, Case{"/f.woff2", "font/woff2"},
          Case{"/noext", "application/octet-stream"},
          Case{"/dir.v2/file", "application/octet-stream"},
          Case{"/a.unknown", "application/octet-stream"}}) {
        EXPECT_EQ(mime_type_for(c.path), c.type) << c.path;
    }
}

// The packer on a folder of its own: keys, shared copies, Brotli bytes and the script hash.
TEST(AssetPacker, PacksAFolderWithSharedCopiesAndScriptHashes) {
    ASSERT_EQ(sodium_init() >= 0, true);
    // The process id keeps concurrent runs from sharing a folder, and remove_all clears leftovers
    // from an earlier run.
    const fs::path work =
        fs::temp_directory_path() / ("orven-packer-" + std::to_string(::getpid()));
    fs::remove_all(work);
    fs::create_directories(work / "page/assets");
    // The two PNG files have identical bytes, so the packer should store one compressed copy and
    // point both keys at it.
    const std::map<std::string, std::string> files = {
        {"/index.html", "<!doctype html><script type=module src=/assets/app.js></script>"},
        {"/assets/app.js", "console.log('Загрузка...');\n"},
        {"/background.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(5000, '\x7f')},
        {"/server-banner.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(5000, '\x7f')},
    };
    // The leading slash is dropped because joining an absolute path would replace work/page
    // instead of appending to it.
    for (const auto& [key, bytes] : files)
        std::ofstream(work / "page" / key.substr(1), std::ios::binary) << bytes;

    const std::string packer = std::string(ORVEN_BINARY_DIR) + "/tools/orven-asset-packer";
    const std::string command =
        packer + " " + (work / "page").string() + " " + (work / "out").string();
    ASSERT_EQ(std::system(command.c_str()), 0);

    const std::string table = read_file(work / "out/assets_table.cpp");
    const std::string blob = read_file(work / "out/assets.bin");
    // Each table entry has the form {"key", offsetu, storedu, plainu}. The pattern captures the
    // key, the blob offset, the compressed size and the plain size.
    const std::regex entry(R"re(\{"([^"]+)", (\d+)u, (\d+)u, (\d+)u\})re");
    std::map<std::string, std::pair<std::size_t, std::size_t>> places;
    for (auto it = std::sregex_iterator(table.begin(), table.end(), entry);
         it != std::sregex_iterator(); ++it) {
        const auto& m = *it;
        const std::size_t offset = std::stoul(m[2]), stored = std::stoul(m[3]),
                          plain = std::stoul(m[4]);
        places[m[1]] = {offset, stored};
        std::string out(plain, '\0');
        std::size_t size = plain;
        // Each compressed slice of the blob must decompress to exactly the source file's bytes.
        // size goes in as the buffer size and comes back as the decoded length.
        ASSERT_EQ(
            BrotliDecoderDecompress(stored, reinterpret_cast<const uint8_t*>(blob.data()) + offset,
                                    &size, reinterpret_cast<uint8_t*>(out.data())),
            BROTLI_DECODER_RESULT_SUCCESS);
        EXPECT_EQ(out, files.at(m[1])) << m[1];
    }
    EXPECT_EQ(places.size(), files.size());
    // Identical files share both offset and stored size, while different files must not.
    EXPECT_EQ(places["/server-banner.png"], places["/background.png"]);
    EXPECT_NE(places["/index.html"], places["/assets/app.js"]);
    // The generated table must carry the hash of the script, in the same form the page loader is
    // checked against above.
    EXPECT_THAT(table, testing::HasSubstr(script_hash(files.at("/assets/app.js"))));

    // An unchanged folder leaves the outputs alone, so nothing is rebuilt.
    const auto before = fs::last_write_time(work / "out/assets_table.cpp");
    ASSERT_EQ(std::system(command.c_str()), 0);
    // A second run on an unchanged folder must leave the table's modification time untouched.
    EXPECT_EQ(fs::last_write_time(work / "out/assets_table.cpp"), before);
    // A folder without a start page is refused.
    fs::remove(work / "page/index.html");
    // Without index.html the packer must exit with a nonzero status. Its error text is discarded
    // to keep the test output quiet.
    EXPECT_NE(std::system((command + " 2>/dev/null").c_str()), 0);
    fs::remove_all(work);
}

TEST(Facilities, ChannelArgumentsNameAPageChannel) {
    std::vector<std::pair<std::uint64_t, Json>> posted;
    // A channel argument has the form "__CHANNEL__:<id>", and the sender posts each message to
    // that id through the call's poster.
    FacilityCall call{
        "plugin:updater|download_and_install", Json{{"onEvent", "__CHANNEL__:42"}, {"rid", 1}},
        [&posted](std::uint64_t id, const Json& message) { posted.emplace_back(id, message); }};
    const ChannelSender send = call.channel("onEvent");
    send(Json{{"event", "Finished"}});
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].first, 42u);
    EXPECT_EQ(posted[0].second, (Json{{"event", "Finished"}}));

    // Null, a number, an empty id, trailing non-digits, a negative id, a wrong prefix and a
    // leading space are each refused with a CommandError when the sender is made, before anything
    // is posted.
    for (const Json& bad : {Json(nullptr), Json(42), Json("__CHANNEL__:"), Json("__CHANNEL__:4x"),
                            Json("__CHANNEL__:-1"), Json("CHANNEL:4"), Json(" __CHANNEL__:4")}) {
        call.args["onEvent"] = bad;
        EXPECT_THROW(call.channel("onEvent"), CommandError) << bad.dump();
    }
    // Naming an argument the call lacks throws the same way.
    EXPECT_THROW(call.channel("missing"), CommandError);
}

TEST(Facilities, AppFacilitiesAnswerTheConfiguredIdentity) {
    const std::map<std::string, Json> expected = {
        {"plugin:app|version", std::string(app_version())},
        {"plugin:app|name", "ORVEN Launcher"},
        {"plugin:app|identifier", "com.orven.launcher"},
        // A build folder's program: per-user.
        {"plugin:app|bundle_type", "user"}};
    for (const auto& [name, answer] : expected) {
        // Names are looked up exactly, so a capitalised variant finds no row.
        const Facility* row = find_facility(name);
        ASSERT_NE(row, nullptr) << name;
        EXPECT_EQ(row->body(FacilityCall{name}), answer) << name;
    }
    EXPECT_EQ(find_facility("plugin:app|Version"), nullptr);
    // A granted command is not necessarily offered: no row exists for it, so the page gets "not
    // found".
    EXPECT_EQ(find_facility("plugin:window|title"), nullptr);  // granted, not offered
    // Every offered facility is granted, or the page could never reach it.
    for (const auto& row : facility_table()) {
        EXPECT_EQ(permission_set().refusal(row.name, "main", true), std::nullopt) << row.name;
    }
}

TEST(Facilities, OpenerRefusesTargetsOutsideItsScope) {
    const Facility* open = find_facility("plugin:opener|open_url");
    ASSERT_NE(open, nullptr);
    for (const char* url : {"file:///etc/passwd", "steam://validate/221100", "/usr/bin/xterm"}) {
        try {
            // The body checks the opener scope itself and throws a CommandError instead of
            // opening. Reaching the next line means the url was accepted.
            open->body(FacilityCall{"plugin:opener|open_url", Json{{"url", url}}});
            ADD_FAILURE() << url << " was opened";
        } catch (const CommandError& e) {
            EXPECT_THAT(e.what(), testing::HasSubstr("Not allowed to open url")) << url;
        }
    }
    // A call with no url argument is also refused with a CommandError.
    EXPECT_THROW(open->body(FacilityCall{"plugin:opener|open_url", Json::object()}), CommandError);
}

}  // namespace
}  // namespace orven
#endif
