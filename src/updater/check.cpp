// Reading what the update endpoint answers: the endpoint's address, the manifest, the strict
// address check, and the check that offers an update.

#include <algorithm>
#include <cctype>

#include "platform/installer.hpp"
#include "updater/updater_internal.hpp"
#include "util/command.hpp"
#include "util/fs.hpp"
#include "util/host_port.hpp"
#include "util/log.hpp"

namespace orven::updater {
namespace {

// The search resumes after the inserted text, so a value that contains its own placeholder is not
// expanded again and the loop cannot run forever.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Each placeholder is replaced in both its literal and its percent-encoded form, since an endpoint
// may arrive with its braces already escaped. With target "t", "{{target}}/%7B%7Barch%7D%7D"
// becomes "t/" followed by kArch.
std::string fill_endpoint(std::string url, std::string_view version, std::string_view target) {
    for (const auto& [name, value] : {std::pair{std::string_view("current_version"), version},
                                      {std::string_view("target"), target},
                                      {std::string_view("arch"), kArch}}) {
        replace_all(url, "{{" + std::string(name) + "}}", value);
        replace_all(url, "%7B%7B" + std::string(name) + "%7D%7D", value);
    }
    return url;
}

bool is_scheme_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
}

// An absolute URL; the error says why the text is not one. http and https need a host and a
// port that fits.
std::optional<std::string> url_error(std::string_view url) {
    // The scheme runs up to the first colon and must be a letter followed only by letters, digits,
    // plus, hyphen or dot. A text without one is treated as relative.
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 || !std::isalpha(std::uint8_t(url[0])) ||
        !std::all_of(url.begin(), url.begin() + colon, is_scheme_char))
        return "relative URL without a base";
    // Any byte up to and including space, control characters among them, is refused anywhere in
    // the text.
    if (std::any_of(url.begin(), url.end(), [](char c) { return std::uint8_t(c) <= ' '; }))
        return "invalid character in URL";
    std::string scheme(url.substr(0, colon));
    for (char& c : scheme) c = char(std::tolower(std::uint8_t(c)));
    // Schemes other than http and https pass with only the checks above.
    if (scheme != "http" && scheme != "https") return std::nullopt;
    std::string_view rest = url.substr(colon + 1);
    // For http(s), the part after the colon must begin with "//". Anything else counts as having
    // no host.
    if (!rest.starts_with("//")) return "empty host";
    rest.remove_prefix(2);
    // The authority ends at the first slash, question mark or hash. Everything up to its last '@'
    // is dropped before host and port are split.
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    const auto parts = split_host_port(authority);
    if (!parts)
        return authority.find(']') == std::string_view::npos ? "invalid IPv6 address"
                                                             : "invalid port number";
    const std::string_view port = parts->port.value_or("");
    if (parts->host.empty() && !parts->bracketed) return "empty host";
    // A port, when present, must be at most five decimal digits and no more than 65535, so "65536"
    // and "123456" are both refused. The length check runs before stoul, which keeps its input
    // short, and a missing port passes.
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos ||
        (!port.empty() && std::stoul(std::string(port)) > 65535))
        return "invalid port number";
    return std::nullopt;
}

bool url_safe(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/';
}

bool hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

namespace detail {

// Stricter than url_error: the text must first pass it, then be http(s) with a host of plain
// characters and a path of unreserved characters, slashes and percent-escapes only, so no user,
// query or fragment is accepted.
std::optional<std::string> download_url_error(std::string_view url) {
    if (const auto why = url_error(url)) return why;
    const std::size_t colon = url.find(':');
    std::string scheme(url.substr(0, colon));
    for (char& c : scheme) c = char(std::tolower(std::uint8_t(c)));
    if (scheme != "http" && scheme != "https") return "only http and https addresses are taken";
    // Skipping three bytes past the colon holds only because url_error has already required "//"
    // after an http(s) scheme.
    std::string_view rest = url.substr(colon + 3);
    // With no slash, the whole rest is the authority and the path is empty.
    const std::size_t path_at = std::min(rest.find('/'), rest.size());
    const std::string_view authority = rest.substr(0, path_at);
    // A host name, an IPv4 or a bracketed IPv6 address, and a port: nothing else, no user.
    if (authority.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                    "0123456789.-:[]") != std::string_view::npos)
        return "the host may hold only letters, digits, dots, hyphens and a port";
    const std::string_view path = rest.substr(path_at);
    for (std::size_t i = 0; i < path.size(); ++i) {
        // A percent sign counts as an escape only when two hex digits follow it, and they are
        // skipped together. "/a%2Fb" passes, while "/a%zz" is refused at the percent sign.
        if (path[i] == '%' && i + 2 < path.size() && hex_digit(path[i + 1]) &&
            hex_digit(path[i + 2])) {
            i += 2;
            continue;
        }
        if (!url_safe(path[i]))
            return "the path may hold only letters, digits, \"-._~/\" and %-escapes";
    }
    return std::nullopt;
}

}  // namespace detail

namespace {

// Every missing required field ends the check with this wording, naming the field.
[[noreturn]] void not_set(std::string_view field) {
    throw CommandError("the `" + std::string(field) +
                       "` field was not set on the updater response");
}

// A string member; absent or null gives nothing.
std::optional<std::string> optional_text(const Json& object, std::string_view key) {
    const auto it = object.find(std::string(key));
    if (it == object.end() || it->is_null()) return std::nullopt;
    // A present value of any type but string is an error, not an absence.
    if (!it->is_string()) {
        throw CommandError("invalid value for `" + std::string(key) +
                           "`: expected a string, found " + describe_unexpected(*it));
    }
    return it->get<std::string>();
}

std::string required_text(const Json& object, std::string_view key) {
    auto value = optional_text(object, key);
    // A null value counts as not set, the same as a missing key.
    if (!value) not_set(key);
    return *value;
}

// The installer's address and signature of one manifest level (top level or platform entry).
void read_download(const Json& object, std::string& url, std::string& signature) {
    // Both fields are required. The signature is only read here, not verified.
    url = required_text(object, "url");
    signature = required_text(object, "signature");
    // The address is downloaded from and logged: anything but a plain one refuses the update.
    if (const auto why = detail::download_url_error(url))
        throw CommandError("invalid value for `url`: " + *why);
}

// The first manifest an endpoint gives; nothing when one answers 204 (no update).
std::optional<Json> fetch_manifest(const UpdaterConfig& config) {
    // Why no endpoint gave a manifest, when it says more than that none did.
    std::optional<std::string> transport_error;
    // Endpoints are tried in order. One that is malformed, unreachable, answers an error status or
    // gives no object is skipped, and the first object or 204 ends the search.
    for (const auto& endpoint : config.endpoints) {
        // Placeholders are filled before validation, so the check sees the address that is
        // actually requested.
        const std::string url = fill_endpoint(endpoint, config.current_version, config.target);
        if (const auto why = url_error(url)) {
            log_line("[Updater] invalid update endpoint " + url + ": " + *why);
            continue;
        }
        HttpRequest request;
        request.url = url;
        request.accept = "application/json";
        request.max_body = config.max_manifest;
        request.timeout = config.check_deadline;
        request.what = "the update manifest";
        HttpResult answer;
        try {
            answer = http_get(request);
        } catch (const CommandError& e) {
            log_line(std::string("[Updater] ") + e.what());
            // Only the latest transport failure is kept, and it becomes the thrown message if no
            // endpoint succeeds.
            transport_error = e.what();
            continue;
        }
        // A 204 stops the search at once; later endpoints are not asked.
        if (answer.status == 204) {
            log_line("[Updater] no update (" + url + ")");
            return std::nullopt;
        }
        // Any status outside 200–299 moves on to the next endpoint.
        if (answer.status < 200 || answer.status > 299) {
            log_line("[Updater] update endpoint " + url + " answered " +
                     status_text(answer.status));
            continue;
        }
        Json parsed;
        try {
            parsed = parse_reply(answer.body);
        } catch (const JsonTooDeep& e) {
            transport_error = std::string("the update manifest is refused: ") + e.what();
            log_line("[Updater] update endpoint " + url + ": " + *transport_error);
            continue;
        } catch (const JsonReadError&) {
        }
        if (!parsed.is_object()) {
            log_line("[Updater] update endpoint " + url + " gave no release JSON object");
            continue;
        }
        return parsed;
    }
    // Reached only when no endpoint gave either a manifest object or a 204.
    throw CommandError(
        transport_error.value_or("Could not fetch a valid release JSON from the remote"));
}

}  // namespace

// Checks a timestamp of the shape YYYY-MM-DDTHH:MM:SS, with an optional fraction and a Z or ±HH:MM
// offset. Returns the reason it fails, or nothing.
std::optional<std::string> rfc3339_error(std::string_view s) {
    std::size_t at = 0;
    int fields[6] = {};
    // Each entry is a field's digit count and the separator after it; the seconds field has none
    // (0).
    const std::pair<std::size_t, char> layout[] = {{4, '-'}, {2, '-'}, {2, 'T'},
                                                   {2, ':'}, {2, ':'}, {2, 0}};
    for (std::size_t f = 0; f < 6; ++f) {
        for (std::size_t i = 0; i < layout[f].first; ++i, ++at) {
            if (at >= s.size()) return "premature end of input";
            if (s[at] < '0' || s[at] > '9') return "input contains invalid characters";
            fields[f] = fields[f] * 10 + (s[at] - '0');
        }
        if (const char sep = layout[f].second; sep != 0) {
            if (at >= s.size()) return "premature end of input";
            // Date and time may be joined by T, t or a space; the other separators must match
            // exactly.
            const bool ok =
                sep == 'T' ? (s[at] == 'T' || s[at] == 't' || s[at] == ' ') : s[at] == sep;
            if (!ok) return "input contains invalid characters";
            ++at;
        }
    }
    // A fraction needs at least one digit after the dot, and any number of digits is accepted.
    if (at < s.size() && s[at] == '.') {
        const std::size_t digits = s.find_first_not_of("0123456789", ++at);
        if (digits == at)
            return at >= s.size() ? "premature end of input" : "input contains invalid characters";
        at = digits == std::string_view::npos ? s.size() : digits;
    }
    if (at >= s.size()) return "premature end of input";
    int offset_hour = 0, offset_minute = 0;
    if (s[at] == 'Z' || s[at] == 'z') {
        ++at;
    } else if (s[at] == '+' || s[at] == '-') {
        // The sign must be followed by five more characters.
        if (s.size() - at < 6) return "premature end of input";
        // Exactly two digits, a colon and two digits.
        const std::string_view o = s.substr(at + 1, 5);
        const auto digit = [](char c) { return c >= '0' && c <= '9'; };
        if (!digit(o[0]) || !digit(o[1]) || o[2] != ':' || !digit(o[3]) || !digit(o[4]))
            return "input contains invalid characters";
        offset_hour = (o[0] - '0') * 10 + (o[1] - '0');
        offset_minute = (o[3] - '0') * 10 + (o[4] - '0');
        at += 6;
    } else {
        return "input contains invalid characters";
    }
    if (at != s.size()) return "trailing input";
    const int year = fields[0], month = fields[1], day = fields[2];
    // Gregorian leap rule: a year divisible by 100 but not by 400 gives February 28 days.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int days[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || day > days[month - 1] || fields[3] > 23 ||
        fields[4] > 59 || fields[5] > 60 || offset_hour > 23 || offset_minute > 59) {
        return "input is out of range";
    }
    return std::nullopt;
}

Headers read_headers(const Json& value) {
    Headers out;
    // Null gives no headers, while any other non-array throws.
    if (value.is_null()) return out;
    const auto bad = [](std::string_view s, std::string_view refused) {
        return s.find_first_of(refused) != std::string_view::npos;
    };
    const char* const kInvalid = "invalid args `headers`: expected a list of name and value pairs";
    if (!value.is_array()) throw CommandError(kInvalid);
    for (const auto& pair : value) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
            throw CommandError(kInvalid);
        const std::string name = pair[0], text = pair[1];
        // Names refuse colon, CR, LF, space and tab; values refuse CR, LF and NUL. The explicit
        // length 3 keeps the NUL, at which a plain string literal would end.
        if (name.empty() || bad(name, ":\r\n \t") || bad(text, std::string_view("\r\n\0", 3)))
            throw CommandError("invalid header name or value: " + name);
        out.emplace_back(name, text);
    }
    return out;
}

std::string Updater::platform_key() const {
    // The key is target, a hyphen and kArch, and it names the manifest's platforms entry.
    std::string key = config_.target + "-" + std::string(kArch);
    // A package of its own: the program file alone would leave the package manager's records
    // behind.
    if (config_.install_kind == InstallKind::DebianPackage) key += "-deb";
    return key;
}

// Returns a user-facing message when this copy cannot apply the update itself, or nothing when it
// can. A Windows installer copy is never refused and InstallKind::Other always is.
std::optional<std::string> Updater::refusal(const Pending& update) const {
    switch (config_.install_kind) {
        case InstallKind::WindowsInstaller:
            return std::nullopt;
        case InstallKind::PerUser: {
            // Without a known program path the write check is not tried and counts as failed.
            const auto replaceable =
                config_.program_file.empty()
                    ? platform::Outcome::failed("the program's own path is unknown")
                    : platform::program_file_replaceable(config_.program_file);
            if (replaceable.ok()) return std::nullopt;
            log_line("[Updater] the update cannot be applied here: " + replaceable.error());
            return "Обновление нельзя установить: у этого пользователя нет права записи в папку " +
                   path_utf8(config_.program_file.parent_path()) +
                   ", где лежит лаунчер. Запустите лаунчер от имени владельца этой папки или "
                   "установите новую версию заново.";
        }
        case InstallKind::DebianPackage:
            // pkexec is checked before the helper, so with both missing only the pkexec message is
            // given.
            if (config_.pkexec.empty()) {
                log_line(
                    "[Updater] no root-owned pkexec on PATH: the package cannot be installed "
                    "from here");
                return "Обновление ставится с правами администратора, а программы pkexec, которая "
                       "их запрашивает, в системе нет. " +
                       detail::by_hand(config_, update.version);
            }
            if (config_.package_helper.empty()) {
                log_line(
                    "[Updater] the package's own update step is missing: the package cannot "
                    "be installed from here");
                return "Обновление ставится программой установки из пакета лаунчера, а её в "
                       "системе нет (пакет повреждён?). " +
                       detail::by_hand(config_, update.version);
            }
            return std::nullopt;
        case InstallKind::Other:
            break;
    }
    // Reached for InstallKind::Other, which breaks out of the switch.
    log_line("[Updater] this copy is updated by the channel it was installed from");
    return std::string(
        "Эту копию лаунчера обновляет то, через что она установлена (пакет, Flatpak или "
        "AppImage): обновите её там.");
}

Json Updater::check() {
    // Without a key nothing could ever verify: nothing is asked and nothing offered.
    if (config_.pubkey.empty()) {
        log_line("[Updater] no update key was built into this program: updates are not checked");
        return nullptr;
    }
    // Unless insecure transport is allowed, one non-https endpoint fails the whole check before
    // any request. The prefix match is case-sensitive.
    if (!config_.dangerous_insecure_transport) {
        for (const auto& endpoint : config_.endpoints) {
            if (!endpoint.starts_with("https://")) {
                throw CommandError(
                    "The configured updater endpoint must use a secure protocol like `https`.");
            }
        }
    }
    const std::optional<Json> manifest = fetch_manifest(config_);
    if (!manifest) return nullptr;

    const Json& m = *manifest;
    // The version comes from "version", or from "name" only when there is no version key at all. A
    // null "version" counts as not set.
    const auto version_text = optional_text(m, m.contains("version") ? "version" : "name");
    if (!version_text) not_set("version");
    SemVer offered;
    try {
        offered = parse_semver(*version_text);
    } catch (const CommandError& e) {
        throw CommandError(std::string("invalid value for `version`: ") + e.what());
    }
    const auto notes = optional_text(m, "notes");
    const auto pub_date = optional_text(m, "pub_date");
    const auto platforms = m.find("platforms");
    // A platforms key holding null counts as absent.
    const bool has_platforms = platforms != m.end() && !platforms->is_null();
    Pending pending{*version_text, {}, {}, {}};
    // Without platforms, the top-level url and signature are read and validated before the version
    // comparison, so a bad address fails even a manifest that is not newer.
    if (!has_platforms) read_download(m, pending.url, pending.signature);
    // pub_date is optional, but when present it must pass rfc3339_error.
    if (pub_date) {
        if (const auto why = rfc3339_error(*pub_date))
            throw CommandError("invalid value for `pub_date`: " + *why);
    }

    // Equal or older versions are not offered: any compare_semver result of zero or below returns
    // null.
    if (compare_semver(offered, parse_semver(config_.current_version)) <= 0) {
        log_line("[Updater] " + log_summary(*version_text) + " is not newer than " +
                 config_.current_version);
        return nullptr;
    }
    const std::string key = platform_key();
    if (has_platforms) {
        // With platforms, the entry for platform_key must exist and be an object; otherwise the
        // check throws rather than offering nothing.
        if (!platforms->is_object() || !platforms->contains(key) ||
            !platforms->at(key).is_object()) {
            log_line("[Updater] " + log_summary(*version_text) + " offers nothing for " + key);
            throw CommandError("the platform `" + key +
                               "` was not found on the response `platforms` object");
        }
        read_download(platforms->at(key), pending.url, pending.signature);
    } else if (config_.install_kind == InstallKind::DebianPackage) {
        // A manifest of one file offers a program, never a package.
        log_line("[Updater] " + log_summary(*version_text) + " offers nothing for " + key);
        return nullptr;
    }
    // A refused update is still offered, carrying its message, so the page can tell the user why
    // it cannot be installed here.
    if (auto why = refusal(pending)) pending.refusal = std::move(*why);

    // The pending update is stored as a resource, and its id is handed back to the page for later
    // calls.
    const std::uint32_t rid = add(std::make_shared<Resource>(Resource{pending}));
    log_line("[Updater] update " + log_summary(pending.version) + " available");
    Json answer = {
        {"rid", rid}, {"currentVersion", config_.current_version}, {"version", pending.version}};
    if (pub_date) answer["date"] = *pub_date;
    if (notes) answer["body"] = *notes;
    // "blocked" appears only when refusal gave a message.
    if (!pending.refusal.empty()) answer["blocked"] = pending.refusal;
    // The whole manifest travels along unchanged as rawJson.
    answer["rawJson"] = m;
    return answer;
}

}  // namespace orven::updater
