#include "update/myupdate.h"

#include <algorithm>

#include "platform/fileio.h"
#include "platform/process.h"
#include "update/entryname.h"
#include "update/packagesignature.h"
#include "update/programfolder.h"
#include "update/replacementscript.h"
#include "update/unpacker.h"
#include "update/versiontext.h"

namespace velmora::update {

TMyUpdate::TMyUpdate(UpdateSettings settings) : m_settings(std::move(settings)) {}

TMyUpdate::~TMyUpdate() {
    m_cancel = true;
    m_thread.reset();
    if (m_replace_pending) WriteReplacementScript();
    m_http.reset();
}

bool TMyUpdate::StartUpdate(UpdateHost* form, const SOFT_INFO& info, const std::string& current_version) {
    if (info.version.empty() || info.version == current_version) return false;
    if (form == nullptr || m_thread) return false;
    m_form = form;
    m_info = info;
    m_current_version = current_version;
    m_http = std::make_unique<platform::HttpClient>();
    m_http->SetConnectTimeoutMs(m_settings.connect_timeout_ms);
    m_http->SetReadTimeoutMs(m_settings.read_timeout_ms);
    m_http->SetTotalTimeoutMs(m_settings.total_timeout_ms);
    m_http->SetMaxBodyBytes(m_settings.max_package_bytes);
    m_http->SetCancelFlag(&m_cancel);
    m_thread = std::make_unique<TMyThread>(this);
    return true;
}

void TMyUpdate::RunUpdate() {
    int message = WM_UPDATE_FAILED;
    try {
        if (Update()) message = WM_UPDATE_LAUNCHED;
    } catch (const std::exception& e) {
        Fail(e.what());
    } catch (...) {
        Fail("unexpected failure");
    }
    // A closing window waits for this thread in its destruction and expects no message.
    if (m_cancel || m_form == nullptr) return;
    m_form->PostUpdateMessage(message);
}

bool TMyUpdate::Update() {
    if (auto problem = BareNameProblem(m_info.package_name)) {
        return Fail("the package name is not a bare file name: " + *problem);
    }
    // Rollback protection: a genuine but older package, one with a fault fixed since, must
    // never replace a later program. The signature binds the package to the announced
    // version (VerifyPackage), so judging the announcement judges the package.
    if (!IsNewerVersion(m_info.version, m_current_version)) {
        return Fail("version \"" + m_info.version + "\" is not later than the running \"" + m_current_version + "\"");
    }
    m_program_file = m_settings.program_file.empty() ? platform::OwnProgramFile() : m_settings.program_file;
    if (m_program_file.empty()) return Fail("the program's own file is unknown");
    const std::filesystem::path folder = m_program_file.parent_path();
    // An install that this user cannot write to (a package manager's) updates through its
    // package manager; finding out before the download saves it.
    if (!platform::IsWritableFolder(folder))
        return Fail("the program folder " + folder.string() + " cannot be written");
    const std::filesystem::path temp =
        m_settings.temp_folder.empty() ? std::filesystem::temp_directory_path() : m_settings.temp_folder;
    const std::filesystem::path package = temp / m_info.package_name;
    // One update at a time writes into the folder, so that what an interrupted one left
    // behind can be cleared away without touching the work of another.
    std::string error;
    const auto lock = FolderLock::Take(folder, &error);
    if (!lock) return Fail(error);
    RemoveLeftovers(folder, temp, m_info.package_name);

    if (!DownloadFile(m_info.download_url, package) || m_cancel) return false;
    if (!VerifyPackage(package) || m_cancel) return false;
    if (!UnpackPackage(package, folder) || m_cancel) return false;
    std::error_code ec;
    std::filesystem::remove(package, ec);

    // Only the program file that this update wrote is ever started: never a file kept at its
    // name on "No", which may be a planted link, or the running program itself, which would
    // only check in and ask again; and never one that changed after it was written. It runs
    // from the descriptor that the check opened, so what runs is what was checked.
    const std::string name = m_info.package_name + kProgramSuffix;
    m_new_program = folder / name;
    const auto written =
        std::find_if(m_unpacked.begin(), m_unpacked.end(), [&](const WrittenFile& file) { return file.name == name; });
    if (written == m_unpacked.end()) return Fail("this update did not write " + name + ", so nothing is started");
    const auto program = OpenWrittenFile(m_new_program, *written, &error);
    if (!program) return Fail(error);
    if (!platform::StartDetachedFile(program->Fd(), {m_new_program.string()}, &error)) return Fail(error);
    m_replace_pending = true;
    return true;
}

bool TMyUpdate::DownloadFile(const std::string& url, const std::filesystem::path& file_path) {
    if (!m_http) return Fail("no download client");
    platform::HttpResult result = m_http->Get(url);
    if (!result.ok()) return Fail("download of " + url + " failed: " + result.detail);
    std::string error;
    // Written in full under a temporary name and renamed, so a planted link at the
    // package's name in a shared temporary folder is replaced, not written through.
    if (!platform::WriteFileReplacing(file_path, result.body, 0600, &error)) return Fail(error);
    return true;
}

bool TMyUpdate::VerifyPackage(const std::filesystem::path& package_path) {
    std::string error;
    const auto bytes = platform::ReadFileCapped(package_path, m_settings.max_package_bytes, &error);
    if (!bytes) return Fail(error);
    const PackageStatement expected{m_settings.product, m_info.version, m_info.package_name};
    if (auto problem = PackageProblem(*bytes, m_settings.public_key_hex, expected)) return Fail(*problem);
    return true;
}

bool TMyUpdate::UnpackPackage(const std::filesystem::path& package_path, const std::filesystem::path& dest_folder) {
    const auto ask = [this](const std::string& name) {
        return m_form != nullptr && !m_cancel &&
               m_form->AskReplace("Replace existing file " + name + "?", "File Exists Alert");
    };
    const UnpackOutcome outcome = UnpackArchive(package_path, dest_folder, m_settings, ask, &m_cancel);
    if (!outcome.ok) return Fail(outcome.problem);
    m_unpacked = outcome.files;
    return true;
}

std::string TMyUpdate::FailureReason() const {
    const std::lock_guard lock(m_failure_mutex);
    return m_failure;
}

bool TMyUpdate::Fail(std::string reason) {
    const std::lock_guard lock(m_failure_mutex);
    m_failure = std::move(reason);
    return false;
}

void TMyUpdate::WriteReplacementScript() {
    // The file of the program just started is never removed: when the reply named the
    // running file itself, the new version has already replaced it in place.
    std::error_code ec;
    if (m_new_program == m_program_file || std::filesystem::equivalent(m_new_program, m_program_file, ec)) return;
    // Not the working folder: a file of the script's name there may be the user's own.
    std::filesystem::path parent = m_settings.script_folder;
    if (parent.empty()) parent = std::filesystem::temp_directory_path(ec);
    if (parent.empty()) return;
    std::string error;
    // A script that cannot be written or started leaves the old file where it is; the
    // program is ending either way.
    const auto script = CreateReplacementScript(m_program_file, parent, &error);
    if (!script) return;
    if (!platform::StartDetached({"/bin/sh", script->string()}, &error)) {
        std::filesystem::remove(*script, ec);
        std::filesystem::remove(script->parent_path(), ec);
    }
}

}  // namespace velmora::update
