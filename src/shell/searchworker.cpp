#include "shell/searchworker.h"

#include "ui/windowmessage.h"

namespace velmora::shell {

SearchOutcome RunItemSearch(service::TTaobaoke_Items& client, const service::Tbk_Items_Cond& query) {
    SearchOutcome outcome;
    // The element names are always the defaults.
    if (!client.GetItems(query, service::Tbk_Items_Info{}, outcome.rows)) {
        outcome.rows = nullptr;
        outcome.failure = client.LastFailure();
    }
    return outcome;
}

TMyThread::TMyThread(service::TTaobaoke_Items& client, LaunchedSearch search, std::atomic<bool>& searchIdle,
                     QObject* window)
    : m_client(client), m_search(std::move(search)), m_searchIdle(searchIdle), m_window(window), m_thread([this] {
          RunSearch();
      }) {}

TMyThread::~TMyThread() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void TMyThread::RunSearch() {
    m_outcome = RunItemSearch(m_client, m_query);
    m_outcome.search = m_search;
    // The outcome is complete before the message is posted; posting hands it to the main
    // thread, which reads it only when it handles the message.
    ui::PostWindowMessage(m_window, m_outcome.found() ? WM_SEARCH_DONE : WM_SEARCH_FAILED);
    m_searchIdle.store(true);
}

}  // namespace velmora::shell
