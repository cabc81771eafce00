/*
 * Tests identify_installer, which takes downloaded bytes, a size limit and a target and answers an
 * installer kind with the bytes to run, or throws CommandError. For windows, the first bytes
 * decide NSIS (MZ) or MSI, and a zip is opened so its first program or package entry can be
 * picked. For linux only an ELF file is accepted. make_zip builds genuine archives with Python,
 * deflated or stored, so the parser meets real zip layouts.
 */
#include <gtest/gtest.h>

#include "support.hpp"
#include "util/command.hpp"

namespace orven::updater::testing {
namespace {

// A real zip archive made by Python's zipfile: entries of (name, bytes), deflated or stored.
std::string make_zip(const TempDir& dir,
                     const std::vector<std::pair<std::string, std::string>>& entries,
                     bool deflate = true) {
    Json listing = Json::array();
    // The contents travel as Base64 inside JSON, so any bytes, including NUL, reach the script
    // intact.
    for (const auto& [name, bytes] : entries) listing.push_back({name, base64(bytes)});
    write_all(dir.path / "entries.json", listing.dump());
    const auto zip = dir.path / "archive.zip";
    // The script writes each entry under its name exactly as listed, which lets the tests build
    // archives with hostile names.
    const std::string script =
        "import base64, json, sys, zipfile\n"
        "entries = json.load(open(sys.argv[1]))\n"
        "with zipfile.ZipFile(sys.argv[2], 'w', zipfile." +
        std::string(deflate ? "ZIP_DEFLATED" : "ZIP_STORED") +
        ") as z:\n"
        "    for name, data in entries:\n"
        "        z.writestr(zipfile.ZipInfo(name), base64.b64decode(data))\n";
    // A failing script is reported here, and the test goes on with whatever file exists.
    EXPECT_EQ(run_program(
                  {ORVEN_PYTHON, "-c", script, (dir.path / "entries.json").string(), zip.string()}),
              0);
    return read_all(zip);
}

// Uses a 1 << 20 (1048576-byte) limit and answers an empty string on success, otherwise the
// CommandError text.
std::string failure_of(std::string bytes, std::string_view target = "windows") {
    try {
        identify_installer(std::move(bytes), 1 << 20, target);
        return "";
    } catch (const CommandError& e) {
        return e.what();
    }
}

// The header that identify_installer reports as an MSI package.
const std::string kMsiMagic = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

TEST(InstallerKind, FirstBytesTellTheKind) {
    const std::string exe = "MZ\x90\0\3\0\0\0 an NSIS installer";
    const auto nsis = identify_installer(exe, 1 << 20, "windows");
    EXPECT_EQ(nsis.kind, InstallerKind::Nsis);
    // An NSIS installer is passed on unchanged.
    EXPECT_EQ(nsis.bytes, exe);
    const auto msi = identify_installer(kMsiMagic + "package", 1 << 20, "windows");
    EXPECT_EQ(msi.kind, InstallerKind::Msi);
    // None of these starts like an installer, including the empty string, a lone M, the two
    // letters reversed, a script and an ELF file on windows.
    for (const char* other : {"", "M", "ZM", "#!/bin/sh\n",
                              "\x7F"
                              "ELF",
                              "PK\x05\x06"}) {
        EXPECT_EQ(failure_of(other), "invalid updater binary format") << other;
    }
}

TEST(InstallerKind, LinuxTakesTheProgramFileAlone) {
    const std::string elf =
        "\x7F"
        "ELF\2\1\1 a Linux program";
    const auto program = identify_installer(elf, 1 << 20, "linux");
    EXPECT_EQ(program.kind, InstallerKind::Program);
    EXPECT_EQ(program.bytes, elf);
    TempDir dir;
    // On linux an MZ installer, an MSI, a zip that even holds an ELF, a script and empty bytes are
    // all refused with the Linux-specific text.
    for (const std::string& other :
         {std::string("MZ\x90\0 an installer"), kMsiMagic + "package",
          make_zip(dir, {{"orven-launcher", elf}}), std::string("#!/bin/sh\n"), std::string()}) {
        EXPECT_EQ(failure_of(other, "linux"),
                  "invalid updater binary format: a Linux update must be the program itself (an "
                  "ELF file)")
            << other.substr(0, 4);
    }
}

TEST(InstallerKind, ZipGivesItsFirstProgramOrPackage) {
    TempDir dir;
    const std::string exe = "MZ inside the archive" + std::string(5000, 'z');
    for (const bool deflate : {true, false}) {
        // The readme and the directory entry are skipped. bin/Setup.EXE matches despite its folder
        // and uppercase extension, and it wins over the later .msi because it comes first.
        const auto found = identify_installer(make_zip(dir,
                                                       {{"readme.txt", "text"},
                                                        {"bin/", ""},
                                                        {"bin/Setup.EXE", exe},
                                                        {"b.msi", kMsiMagic}},
                                                       deflate),
                                              1 << 20, "windows");
        EXPECT_EQ(found.kind, InstallerKind::Nsis);
        EXPECT_EQ(found.bytes, exe);
    }
    // Order decides: here the package is listed before the program, so MSI is chosen.
    const auto msi = identify_installer(
        make_zip(dir, {{"pkg.msi", kMsiMagic + "x"}, {"a.exe", exe}}), 1 << 20, "windows");
    EXPECT_EQ(msi.kind, InstallerKind::Msi);
    EXPECT_EQ(msi.bytes, kMsiMagic + "x");
}

// A traversal anywhere, an absolute path or a drive letter refuses the whole archive, even after a
// good setup.exe. Names that merely contain .exe, such as setup.exe.txt, do not count as programs.
TEST(InstallerKind, ZipWithUnsafeNamesOrNoProgramIsRefused) {
    TempDir dir;
    const struct {
        std::vector<std::pair<std::string, std::string>> entries;
        const char* error;
    } cases[] = {
        {{{"../evil.exe", "MZ"}}, "the update archive holds an unsafe entry name: ../evil.exe"},
        {{{"setup.exe", "MZ"}, {"a/../../x.txt", ""}},
         "the update archive holds an unsafe entry name: a/../../x.txt"},
        {{{"/abs/setup.exe", "MZ"}},
         "the update archive holds an unsafe entry name: /abs/setup.exe"},
        {{{"C:\\setup.exe", "MZ"}}, "the update archive holds an unsafe entry name: C:\\setup.exe"},
        {{{"readme.txt", "MZ"}, {"setup.exe.txt", "MZ"}}, "invalid updater binary format"},
    };
    for (const auto& c : cases) EXPECT_EQ(failure_of(make_zip(dir, c.entries)), c.error);

    // A damaged entry does not pass its checksum.
    std::string zip = make_zip(dir, {{"setup.exe", "MZ" + std::string(64, 'a')}}, false);
    // The entry is stored, so its bytes lie in the file as written; changing one inside the data
    // makes its checksum fail.
    zip[zip.find("MZ") + 10] = 'b';
    EXPECT_EQ(failure_of(zip), "invalid updater binary format");
}

}  // namespace
}  // namespace orven::updater::testing
