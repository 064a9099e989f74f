#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "service/records.h"
#include "service/servicefailure.h"
#include "service/taobaoke_items.h"
#include "shell/searchquery.h"
#include "shell/tabs.h"

class QObject;

namespace velmora::shell {

// One search as it was launched: the form's query at that moment, the page it asks for,
// whether it turns the page of the selected tab, the view mode a new tab gets, and the
// conditions sent. It travels from the launch through the worker to where the result is
// stored, so nothing on the way reads the controls again.
struct LaunchedSearch {
    SearchForm form;
    std::int32_t page = kFirstPage;
    bool page_turn = false;
    std::int32_t view_mode = 0;
    service::Tbk_Items_Cond query;
};

// The search worker's window messages, posted with both parameters zero.
inline constexpr int WM_SEARCH_DONE = 1245;    // 0x04DD: the rows are there; store them
inline constexpr int WM_SEARCH_FAILED = 1246;  // 0x04DE: no rows; say why

// How one item search ended: the client's rows when it succeeded, else why it did not.
struct SearchOutcome {
    LaunchedSearch search;
    // The client's own rows, valid until its next search; null on failure.
    const service::ATbk_Items_Info* rows = nullptr;
    service::ServiceFailure failure;

    bool found() const { return rows != nullptr; }
};

// One item search, run as a plain function so tests can call it on their own thread.
SearchOutcome RunItemSearch(service::TTaobaoke_Items& client, const service::Tbk_Items_Cond& query);

// The search worker: runs one item search on its own thread with the conditions captured
// before it started, keeps its outcome, reports by posting WM_SEARCH_DONE or
// WM_SEARCH_FAILED to the window, then sets `searchIdle`. It touches nothing of the window;
// the window reads the outcome when it handles the message, so the main thread is the only
// writer of the window's state.
//
// The window owns it and destroys it before anything the worker uses: the destructor joins
// the thread, so the owner raises the client's cancel flag first when it cannot wait for
// the transfer to end by itself.
class TMyThread final {
public:
    TMyThread(service::TTaobaoke_Items& client, LaunchedSearch search, std::atomic<bool>& searchIdle, QObject* window);
    ~TMyThread();
    TMyThread(const TMyThread&) = delete;
    TMyThread& operator=(const TMyThread&) = delete;

    // Only once the worker's message has arrived: posting it hands the outcome over.
    const SearchOutcome& Outcome() const { return m_outcome; }

private:
    void RunSearch();

    service::TTaobaoke_Items& m_client;
    const LaunchedSearch m_search;
    const service::Tbk_Items_Cond& m_query = m_search.query;
    std::atomic<bool>& m_searchIdle;
    QObject* m_window;
    SearchOutcome m_outcome;
    std::thread m_thread;  // last: starts once everything it reads is in place
};

}  // namespace velmora::shell
