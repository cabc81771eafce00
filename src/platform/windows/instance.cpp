#include "platform/instance.hpp"

#include <windows.h>

#include <thread>

#include "platform/paths.hpp"
#include "platform/windows/error_text.hpp"
#include "platform/windows/wide_text.hpp"

namespace orven::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Named in the user's own session: another user's launcher is none of this one's business.
std::wstring object_name(std::string_view key, const wchar_t* part) {
    return L"Local\\" + widen(std::string(key)) + part;
}

// A later start sets `knock`; the first answers on `came` or `declined`. Each is auto-reset:
// one knock, one answer.
struct Events {
    HANDLE knock = nullptr, came = nullptr, declined = nullptr;
    bool ok() const { return knock != nullptr && came != nullptr && declined != nullptr; }
    void close() const {
        for (HANDLE h : {knock, came, declined}) {
            if (h != nullptr) CloseHandle(h);
        }
    }
};

Events open_events(std::string_view key) {
    return {CreateEventW(nullptr, FALSE, FALSE, object_name(key, L".knock").c_str()),
            CreateEventW(nullptr, FALSE, FALSE, object_name(key, L".came").c_str()),
            CreateEventW(nullptr, FALSE, FALSE, object_name(key, L".declined").c_str())};
}

InstanceClaim become_first(const Events& events, ComeForward come_forward, std::string note) {
    if (!events.ok()) {
        return {InstanceRole::first,
                "later starts cannot knock: " + windows_error_text(GetLastError())};
    }
    std::thread([events, come_forward = std::move(come_forward)] {
        while (WaitForSingleObject(events.knock, INFINITE) == WAIT_OBJECT_0) {
            SetEvent(come_forward({}) ? events.came : events.declined);
        }
    }).detach();
    return {InstanceRole::first, std::move(note)};
}

DWORD milliseconds_until(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<DWORD>(left) : 0;
}

}  // namespace

Maybe<std::filesystem::path> instance_base_folder() {
    return local_state_dir();
}

InstanceClaim claim_instance(const std::filesystem::path&, std::string_view key, const std::string&,
                             ComeForward come_forward, std::chrono::milliseconds patience) {
    const auto deadline = Clock::now() + patience;
    // Owned by this thread, which lives as long as the process; the system lets the mutex go
    // with the process, so a launcher that crashed never holds back the next start.
    const HANDLE mutex = CreateMutexW(nullptr, TRUE, object_name(key, L"").c_str());
    const DWORD created = GetLastError();
    if (mutex == nullptr) return {InstanceRole::unguarded, windows_error_text(created)};
    const Events events = open_events(key);
    if (created != ERROR_ALREADY_EXISTS) return become_first(events, std::move(come_forward), {});
    if (!events.ok()) {
        // Ends anyway: a second copy would keep the first one's update from replacing the files.
        events.close();
        CloseHandle(mutex);
        return {InstanceRole::handed_over, "it could not be asked to come forward"};
    }
    // The first start brings its own window forward; the system lets it only when the start
    // the player just made, this one, allows it.
    AllowSetForegroundWindow(ASFW_ANY);
    SetEvent(events.knock);
    const HANDLE answers[] = {events.came, events.declined};
    if (WaitForMultipleObjects(2, answers, FALSE, milliseconds_until(deadline)) == WAIT_OBJECT_0) {
        events.close();
        CloseHandle(mutex);
        return {InstanceRole::handed_over, "it came forward"};
    }
    // Ending, or not answering: this start runs once the first has let the claim go.
    const DWORD waited = WaitForSingleObject(mutex, milliseconds_until(deadline));
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
        return become_first(events, std::move(come_forward), "the launcher before this one ended");
    }
    events.close();
    CloseHandle(mutex);
    return {InstanceRole::handed_over, "it did not answer in time"};
}

}  // namespace orven::platform
