#pragma once
// What the workshop tests share: a temporary program folder with the Steam stand-in loaded by the
// launcher's own loader, a settings state, and the module's command rows called as the
// dispatcher calls them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/settings.hpp"
#include "platform/dynlib.hpp"
#include "support/dispatch.hpp"
#include "support/files.hpp"
#include "support/test_env.hpp"
#include "util/json.hpp"
#include "workshop/commands.hpp"
#include "workshop/steam_connection.hpp"

namespace orven::test {

namespace fs = std::filesystem;

inline void write_text(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

inline std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class WorkshopTest : public ::testing::Test {
  protected:
    fs::path root = make_temp_dir("workshop");
    fs::path program = root / "program";
    fs::path mods = root / "mods";
    AppState state{Settings{"", mods.string(), "", "Player"}};
    std::optional<SteamSlot> slot;
    std::vector<Command> rows;

    WorkshopTest() {
        fs::create_directories(program);
        fs::create_directories(mods);
        rows = workshop_commands_for([this]() -> SteamSlot& { return *slot; });
    }
    // Whatever the test checked, the launcher must not have misused the library.
    void TearDown() override { expect_no_misuse(); }
    ~WorkshopTest() override {
        slot.reset();
        fake_handle.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // The stand-in copied beside the program (a fresh copy per test: its own state), scripted,
    // then connected the way start-up connects.
    void connect(const Json& script = Json::object()) {
        // A loaded library is never overwritten: each connection gets a folder of its own.
        const fs::path library =
            root / ("steam-" + std::to_string(++connections)) / std::string(steam::kLibraryName);
        place_fake(library);
        control_script(script);
        slot.emplace(connect_steam(library));
    }
    void without_steam() { slot.emplace(std::nullopt); }

    void place_fake(const fs::path& where) {
        expect_no_misuse();
        fs::create_directories(where.parent_path());
        fs::copy_file(FAKE_STEAM_LIBRARY, where, fs::copy_options::overwrite_existing);
        fake_path = where;
        fake_handle.reset();
    }

    // The stand-in's own control functions, reached in the very copy the launcher loads.
    void* control(const char* name) {
        if (!fake_handle) {
            const auto opened = platform::DynamicLibrary::open(fake_path, fake_handle);
            if (!opened.ok()) ADD_FAILURE() << opened.error();
        }
        void* address = nullptr;
        const auto found = fake_handle->symbol(name, address);
        EXPECT_TRUE(found.ok()) << found.error();
        return address;
    }
    void control_script(const Json& script) {
        auto set = reinterpret_cast<int (*)(const char*)>(control("FakeSteam_SetScript"));
        ASSERT_EQ(set(script.dump().c_str()), 1);
    }
    Json journal() {
        auto get = reinterpret_cast<const char* (*)()>(control("FakeSteam_Journal"));
        return Json::parse(get());
    }
    void expect_no_misuse() {
        if (fake_path.empty() || !fs::exists(fake_path)) return;
        for (const auto& entry : journal()) EXPECT_FALSE(entry.contains("misuse")) << entry.dump();
    }
    // The journal's records of one call.
    std::vector<Json> calls(const std::string& name) {
        std::vector<Json> out;
        for (const auto& entry : journal()) {
            if (entry["call"] == name) out.push_back(entry);
        }
        return out;
    }
    std::vector<std::uint64_t> items_of(const std::string& name) {
        std::vector<std::uint64_t> out;
        for (const auto& entry : calls(name)) out.push_back(entry["item"].get<std::uint64_t>());
        return out;
    }

    Answer call(const std::string& name, const Json& args = Json::object()) {
        const Answer answer = dispatch(rows, make_call(name, args, &state));
        if (!answer.handled) ADD_FAILURE() << "no command " << name;
        return answer;
    }
    // The call with its standard output captured as lines.
    Answer call_logged(const std::string& name, const Json& args, std::vector<std::string>& out) {
        ::testing::internal::CaptureStdout();
        Answer answer = call(name, args);
        out = lines_of(::testing::internal::GetCapturedStdout());
        return answer;
    }
    void pump(int times = 1) {
        for (int i = 0; i < times; ++i) call("steam_run_callbacks");
    }

    fs::path mod(const std::string& id, const std::optional<std::string>& mod_cpp = std::nullopt) {
        fs::create_directories(mods / id);
        if (mod_cpp) write_text(mods / id / "mod.cpp", *mod_cpp);
        return mods / id;
    }

  private:
    fs::path fake_path;
    std::shared_ptr<platform::DynamicLibrary> fake_handle;
    int connections = 0;
};

}  // namespace orven::test
