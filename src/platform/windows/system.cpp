/*
 * Answers questions about this process and host: its id, whether another process is alive, local
 * calendar time with its UTC offset, system random bytes, and whether a file is owned by the
 * current user with access granted only to that user, SYSTEM or Administrators. The ownership
 * check reads the file's owner and access list and compares them with the SID taken from this
 * process's token.
 */
#include "platform/system.hpp"

#include <windows.h>

// These need windows.h first.
#include <aclapi.h>
#include <bcrypt.h>

#include <string>
#include <vector>

namespace orven::platform {
namespace {

// The SID of the user this process runs as, in a buffer of its own.
std::vector<unsigned char> current_user_sid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    // The first call fails by design and only reports the size; a size of zero leaves the SID
    // empty.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    std::vector<unsigned char> sid;
    if (size != 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
        const DWORD length = GetLengthSid(user->User.Sid);
        sid.resize(length);
        // The SID is copied out because it points into buffer, which is freed on return.
        CopySid(length, sid.data(), user->User.Sid);
    }
    CloseHandle(token);
    return sid;
}

}  // namespace

std::uint32_t process_id() {
    return static_cast<std::uint32_t>(GetCurrentProcessId());
}

bool process_running(std::uint32_t pid) {
    if (pid == 0) return false;
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    // Refused: it exists and is another user's (or the system's).
    if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
    // A zero wait times out while the process is still alive; a process that has ended is
    // signalled.
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

LocalTime local_time(std::chrono::system_clock::time_point at) {
    // FILETIME counts 100 ns from 1601; the system clock counts from 1970.
    constexpr long long kFrom1601 = 116444736000000000LL;
    const long long ticks =
        std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count() / 100 +
        kFrom1601;
    const auto to_filetime = [](long long value) {
        FILETIME ft{};
        ft.dwLowDateTime = static_cast<DWORD>(value & 0xFFFFFFFFLL);
        ft.dwHighDateTime = static_cast<DWORD>(value >> 32);
        return ft;
    };
    const FILETIME utc_ft = to_filetime(ticks);
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    FILETIME local_ft{};
    if (!FileTimeToSystemTime(&utc_ft, &utc) ||
        !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) ||
        !SystemTimeToFileTime(&local, &local_ft)) {
        // Any failed conversion gives a default LocalTime.
        return {};
    }
    const long long local_ticks =
        (static_cast<long long>(local_ft.dwHighDateTime) << 32) | local_ft.dwLowDateTime;
    // The local form drops what is below a millisecond: the offset is rounded to the minute.
    const long long offset_ticks = local_ticks - (ticks - ticks % 10000);
    return {local.wYear,         local.wMonth,
            local.wDay,          local.wHour,
            local.wMinute,       local.wSecond,
            local.wMilliseconds, static_cast<int>(offset_ticks / (60LL * 10000000LL))};
}

Outcome random_bytes(std::span<std::uint8_t> out) {
    const NTSTATUS status = BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    // A negative NTSTATUS is an error. A null algorithm with this flag uses the system's preferred
    // generator.
    if (status < 0) return Outcome::failed("the system random generator failed");
    return Outcome::done();
}

bool file_private_to_owner(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return false;
    auto user = current_user_sid();
    if (user.empty()) return false;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                              nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    // No access list at all grants everyone everything.
    bool ok = owner != nullptr && dacl != nullptr && EqualSid(owner, user.data());
    // An empty access list passes, since it grants nobody anything. Inherit-only entries do not
    // apply to the file itself, and deny or audit entries grant nothing, so both are skipped. Any
    // other type of entry fails the check.
    for (DWORD i = 0; ok && i < dacl->AceCount; ++i) {
        void* raw = nullptr;
        if (!GetAce(dacl, i, &raw)) {
            ok = false;
            break;
        }
        const auto* header = static_cast<const ACE_HEADER*>(raw);
        if ((header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
        if (header->AceType == ACCESS_DENIED_ACE_TYPE || header->AceType == SYSTEM_AUDIT_ACE_TYPE)
            continue;
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            ok = false;
            break;
        }
        PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(raw)->SidStart;
        ok = EqualSid(sid, user.data()) || IsWellKnownSid(sid, WinLocalSystemSid) ||
             IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
    }
    // The owner and access list point into descriptor, so it is freed only after their last use.
    LocalFree(descriptor);
    return ok;
}

bool running_as_root() {
    // Always false here.
    return false;
}

}  // namespace orven::platform
