#include "platform/windows/windows_api.h"

#include "platform/platform.h"

namespace kelvaron {

TIconSize SystemIconSize() {
    TIconSize size;
    const int width = GetSystemMetrics(SM_CXICON);
    const int height = GetSystemMetrics(SM_CYICON);
    // GetSystemMetrics gives 0 when it fails; keep the usual 32 then.
    if (width > 0) size.Width = width;
    if (height > 0) size.Height = height;
    return size;
}

}  // namespace kelvaron
