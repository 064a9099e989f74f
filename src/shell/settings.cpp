#include "shell/settings.h"

namespace velmora::shell {

// The values are CMake cache variables, compiled in by src/shell/CMakeLists.txt.
Settings BuiltInSettings() {
    Settings settings;
    settings.service_base_url = VELMORA_SERVICE_BASE_URL;
    settings.fallback_base_url = VELMORA_FALLBACK_BASE_URL;
    settings.publisher_id = VELMORA_PUBLISHER_ID;
    settings.credit_icon_base_url = VELMORA_CREDIT_ICON_BASE_URL;
    settings.update_public_key = VELMORA_UPDATE_PUBLIC_KEY;
    settings.self_update = VELMORA_SELF_UPDATE != 0;
    return settings;
}

}  // namespace velmora::shell
