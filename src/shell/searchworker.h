#pragma once

#include <QPointer>
#include <atomic>
#include <thread>

#include "service/records.h"
#include "service/taobaoke_items.h"

class QObject;

namespace velmora::shell {

// One item search, run as a plain function so tests can call it on their own thread: asks
// the client, leaves the rows' address in `last_rows` on success and answers whether it
// succeeded.
bool RunItemSearch(service::TTaobaoke_Items& client, const service::Tbk_Items_Cond& query,
                   const service::ATbk_Items_Info*& last_rows);

// The search worker: runs one item search on its own thread with the conditions captured
// before it started, reports by posting WM_SEARCH_DONE or WM_SEARCH_FAILED to the window,
// then sets `searchIdle`. It touches nothing of the window but `last_rows`.
//
// The window owns it and destroys it before anything the worker uses: the destructor joins
// the thread, so the owner raises the client's cancel flag first when it cannot wait for
// the transfer to end by itself.
class TMyThread final {
public:
    TMyThread(service::TTaobaoke_Items& client, service::Tbk_Items_Cond query,
              const service::ATbk_Items_Info*& last_rows, std::atomic<bool>& searchIdle, QObject* window);
    ~TMyThread();
    TMyThread(const TMyThread&) = delete;
    TMyThread& operator=(const TMyThread&) = delete;

private:
    void RunSearch();

    service::TTaobaoke_Items& m_client;
    const service::Tbk_Items_Cond m_query;
    const service::ATbk_Items_Info*& m_lastRows;
    std::atomic<bool>& m_searchIdle;
    QObject* m_window;
    std::thread m_thread;  // last: starts once everything it reads is in place
};

}  // namespace velmora::shell
