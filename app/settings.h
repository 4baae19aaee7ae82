// Built-in settings of the time query: the server asked when "server.txt"
// names none, and the numeric address tried after an error. Both can be
// overridden through the environment, which is how the tests keep every
// query on loopback.
#pragma once

#include <QString>
#include <optional>

namespace kelvaron {

// The file beside the executable whose first line names the SNTP server.
inline constexpr char ServerFileName[] = "server.txt";

// "pool.ntp.org", or the value of KELVARON_DEFAULT_SERVER when that is set
// and not empty.
QString DefaultServerHost();

// "162.159.200.1" (time.cloudflare.com), or the value of
// KELVARON_FALLBACK_ADDRESS when that is set and not empty.
QString FallbackServerAddress();

// How many seconds old the window's last exchange with the server must be
// before a tick asks again: 16, or KELVARON_POLL_SECONDS when that is a whole
// number from 1 to 86400 (people with their own server on the local network
// may ask every second). Any other value is refused: `warning` then receives
// a one-line message and the default is used.
inline constexpr int DefaultPollSeconds = 16;
int PollSeconds(QString* warning = nullptr);

// The names the per-user settings are kept under: those of the desktop entry
// (org.kelvaron.Kelvaron), set on the application object at start.
inline constexpr char OrganizationName[] = "Kelvaron";
inline constexpr char OrganizationDomain[] = "kelvaron.org";
inline constexpr char ApplicationName[] = "Kelvaron";

// Whether the user last ticked "Southern Hemisphere", kept per user
// (QSettings under the names above). Nothing stored, or settings that cannot
// be read, give nothing; a setting that cannot be written is dropped: the
// window then starts as designed.
std::optional<bool> ReadSouthernHemisphere();
void WriteSouthernHemisphere(bool southern);

}  // namespace kelvaron
