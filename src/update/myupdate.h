#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/httpclient.h"
#include "update/mythread.h"
#include "update/softinfo.h"
#include "update/updatehost.h"
#include "update/updatesettings.h"
#include "update/writtenfile.h"

namespace velmora::update {

// The self-updater. When the check-in announces a later version than the running one, its
// worker downloads the package named in the reply into the temporary folder, checks its
// signature, unpacks it into the program's folder, starts the new program file that it
// unpacked (the package name followed by kProgramSuffix) and posts WM_UPDATE_LAUNCHED; any
// failure, and a "No" to replacing that file, posts WM_UPDATE_FAILED instead. When a new
// version was started, destruction leaves a script behind, in a folder of its own, that
// removes the old program file once it can, and then itself.
class TMyUpdate final {
public:
    explicit TMyUpdate(UpdateSettings settings = {});
    // Cancels a running download, waits for the worker, then writes and starts the
    // replacement script if a new program was started.
    ~TMyUpdate();
    TMyUpdate(const TMyUpdate&) = delete;
    TMyUpdate& operator=(const TMyUpdate&) = delete;

    // Starts the worker when `info.version` is neither empty nor `current_version` (an
    // exact comparison). False when nothing was started; then no message will come. At most
    // one update per updater. The worker installs only a later version than
    // `current_version` (see IsNewerVersion) and refuses any other before the download.
    bool StartUpdate(UpdateHost* form, const SOFT_INFO& info, const std::string& current_version);

    // The worker's whole job, on the worker thread.
    void RunUpdate();
    // Its steps, each true on success; a failure's reason is kept (FailureReason).
    bool DownloadFile(const std::string& url, const std::filesystem::path& file_path);
    bool VerifyPackage(const std::filesystem::path& package_path);
    bool UnpackPackage(const std::filesystem::path& package_path, const std::filesystem::path& dest_folder);

    // Raises the cancel flag early, for a window that starts closing before it destroys the
    // updater: a download aborts within a tenth of a second, and no message is posted after.
    void Cancel() { m_cancel = true; }
    bool ReplacePending() const { return m_replace_pending; }
    // Why the update failed, for logs; read it after WM_UPDATE_FAILED arrived.
    std::string FailureReason() const;

private:
    bool Fail(std::string reason);
    bool Update();
    void WriteReplacementScript();

    UpdateHost* m_form = nullptr;
    SOFT_INFO m_info;
    std::string m_current_version;
    std::atomic<bool> m_replace_pending{false};
    std::unique_ptr<platform::HttpClient> m_http;

    UpdateSettings m_settings;
    std::atomic<bool> m_cancel{false};
    std::filesystem::path m_program_file;  // both set by the worker before the new program starts
    std::filesystem::path m_new_program;
    std::vector<WrittenFile> m_unpacked;  // what UnpackPackage wrote; the worker's alone
    mutable std::mutex m_failure_mutex;
    std::string m_failure;
    std::unique_ptr<TMyThread> m_thread;  // last: destroyed, and so joined, first
};

}  // namespace velmora::update
