// The real clock setter on Windows: SetSystemTime (UTC) with
// SeSystemtimePrivilege enabled for the call only.
#include "platform/windows/windows_api.h"

#include <string>

#include "platform/platform.h"
#include "platform/windows/system_time.h"

namespace kelvaron {

namespace {

std::string Utf8(const wchar_t* text, int length) {
    if (length <= 0) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, result.data(), size, nullptr, nullptr);
    return result;
}

std::string SystemErrorText(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (length != 0 && buffer != nullptr) text = Utf8(buffer, static_cast<int>(length));
    if (buffer != nullptr) LocalFree(buffer);
    // The system's texts end in a line break (and often a full stop).
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    if (text.empty()) text = "System error " + std::to_string(code);
    return text;
}

TSetClockResult Failure(DWORD code) {
    return {false, static_cast<long>(code), SystemErrorText(code)};
}

// Enables SeSystemtimePrivilege in the process token for its own lifetime and
// puts back the state it found, so the privilege is on only while the clock
// is being set.
class TSystemTimePrivilege {
public:
    TSystemTimePrivilege() {
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY,
                              &FToken)) {
            FError = GetLastError();
            FToken = nullptr;
            return;
        }
        TOKEN_PRIVILEGES wanted{};
        wanted.PrivilegeCount = 1;
        wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        if (!LookupPrivilegeValue(nullptr, SE_SYSTEMTIME_NAME, &wanted.Privileges[0].Luid)) {
            FError = GetLastError();
            return;
        }
        DWORD previousSize = 0;
        if (!AdjustTokenPrivileges(FToken, FALSE, &wanted, sizeof(FPrevious), &FPrevious,
                                   &previousSize)) {
            FError = GetLastError();
            return;
        }
        // AdjustTokenPrivileges succeeds without enabling a privilege the
        // token does not hold; only the last error tells.
        const DWORD status = GetLastError();
        FAdjusted = true;
        if (status == ERROR_NOT_ALL_ASSIGNED) FError = status;
    }

    ~TSystemTimePrivilege() {
        if (FAdjusted) AdjustTokenPrivileges(FToken, FALSE, &FPrevious, 0, nullptr, nullptr);
        if (FToken != nullptr) CloseHandle(FToken);
    }

    TSystemTimePrivilege(const TSystemTimePrivilege&) = delete;
    TSystemTimePrivilege& operator=(const TSystemTimePrivilege&) = delete;

    // ERROR_SUCCESS when the privilege is enabled, else why not.
    DWORD Error() const { return FError; }

private:
    HANDLE FToken = nullptr;
    TOKEN_PRIVILEGES FPrevious{};
    bool FAdjusted = false;
    DWORD FError = ERROR_SUCCESS;
};

class TWindowsClockSetter final : public TClockSetter {
public:
    TSetClockResult SetUtc(TDateTime utc) override {
        SYSTEMTIME fields{};
        if (!ToSystemTime(utc, fields)) return Failure(ERROR_INVALID_PARAMETER);
        TSystemTimePrivilege privilege;
        if (privilege.Error() != ERROR_SUCCESS) return Failure(privilege.Error());
        // In UTC no daylight-saving state enters, so one call suffices.
        if (!SetSystemTime(&fields)) return Failure(GetLastError());
        return {true, 0, {}};
    }
};

}  // namespace

std::shared_ptr<TClockSetter> MakeSystemClockSetter() {
    return std::make_shared<TWindowsClockSetter>();
}

}  // namespace kelvaron
