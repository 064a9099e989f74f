// The check-in reply: split into lines and read into the update announcement, whose
// package name then meets the rule the updater applies before it names a file after it.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzzsupport.h"
#include "platform/textcodec.h"
#include "update/checkin.h"
#include "update/entryname.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body = fuzz::AsText(data, size);
    // A body that is not UTF-8 reaches the reader as an empty text, as the fetch hands it on.
    const std::string text = platform::IsValidUtf8(body) ? std::string(body) : std::string();
    update::SOFT_INFO info;
    if (!update::ReadCheckInReply(text, info)) return 0;
    (void)update::BareNameProblem(info.package_name);
    return 0;
}
