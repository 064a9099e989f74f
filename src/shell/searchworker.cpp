#include "shell/searchworker.h"

#include "ui/windowmessage.h"

namespace velmora::shell {

bool RunItemSearch(service::TTaobaoke_Items& client, const service::Tbk_Items_Cond& query,
                   const service::ATbk_Items_Info*& last_rows) {
    // The element names are always the defaults.
    return client.GetItems(query, service::Tbk_Items_Info{}, last_rows);
}

TMyThread::TMyThread(service::TTaobaoke_Items& client, service::Tbk_Items_Cond query,
                     const service::ATbk_Items_Info*& last_rows, std::atomic<bool>& searchIdle, QObject* window)
    : m_client(client),
      m_query(std::move(query)),
      m_lastRows(last_rows),
      m_searchIdle(searchIdle),
      m_window(window),
      m_thread([this] { RunSearch(); }) {}

TMyThread::~TMyThread() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void TMyThread::RunSearch() {
    const bool found = RunItemSearch(m_client, m_query, m_lastRows);
    // The rows are complete before the message is posted; posting hands them to the main
    // thread, which reads them only when it handles the message.
    ui::PostWindowMessage(m_window, found ? ui::WM_SEARCH_DONE : ui::WM_SEARCH_FAILED);
    m_searchIdle.store(true);
}

}  // namespace velmora::shell
