#pragma once

#include <string>

namespace velmora::shell {

// The program's settings. They are built in (CMake cache variables compiled into the shell);
// the program reads no command line, file or registry value. The window takes them in its
// constructor so that tests can point it at their own service.
struct Settings {
    std::string service_base_url;      // the service's root, ending in "/"
    std::string fallback_base_url;     // the service's second root, same form
    std::string publisher_id;          // "mm_" and three groups of decimal digits joined by "_"
    std::string credit_icon_base_url;  // where the seller credit icons are fetched from
    std::string update_public_key;     // hex Ed25519 key that update packages are signed with
    bool self_update = true;           // off in copies a package manager installs and updates
};

Settings BuiltInSettings();

// The service's scripts and pages, each under a service root.
inline constexpr const char* kCheckInPath = "taobao/I/ok_vm.php";
inline constexpr const char* kItemsPath = "taobao/tbk_items.php";
inline constexpr const char* kItemcatsPath = "taobao/tb_itemcats.php";
inline constexpr const char* kStatisticsPath = "taobao/I/count.html";

inline constexpr const char* kVersionText = "v1.0";

}  // namespace velmora::shell
