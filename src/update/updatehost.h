#pragma once

#include <string>

namespace velmora::update {

// The window messages of the updater, posted with both parameters zero.
inline constexpr int WM_UPDATE_LAUNCHED = 1055;  // 0x041F: the new program runs; end this one
inline constexpr int WM_UPDATE_FAILED = 1056;    // 0x0420: the update failed; carry on

// What the updater needs of the main window. Both calls come from the update worker.
class UpdateHost {
public:
    virtual ~UpdateHost() = default;
    // Posts `message` (1055 or 1056) to the window; returns at once.
    virtual void PostUpdateMessage(int message) = 0;
    // Asks the question on the main thread in a box with Yes and No and no owner window, and
    // blocks until it is answered; Yes is true. While the program is closing (and for a
    // question that is pending when it starts closing) the answer is false at once, since
    // the updater's destruction waits for the worker.
    virtual bool AskReplace(const std::string& text, const std::string& title) = 0;
};

}  // namespace velmora::update
