#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "shell/tabs.h"

namespace velmora::ui {
class SkinTabControl;
}

namespace velmora::shell {

// The result tabs: each tab's record and its tab in the strip, kept together by this one
// owner. Adding, selecting and closing a tab are single calls that change both halves at
// once, so record i always belongs to tab i.
//
// Selecting from here runs none of the strip's handlers; only the user's clicks do.
class ResultTabs final {
public:
    explicit ResultTabs(ui::SkinTabControl& strip);
    // The records go last first, each taken out of the list before it is released.
    ~ResultTabs();
    ResultTabs(const ResultTabs&) = delete;
    ResultTabs& operator=(const ResultTabs&) = delete;

    int Count() const { return static_cast<int>(m_records.size()); }
    // The selected tab, or -1 for none.
    int Selected() const;
    const TAB& Record(int index) const { return *m_records.at(static_cast<std::size_t>(index)).record; }
    TAB& Record(int index) { return *m_records.at(static_cast<std::size_t>(index)).record; }

    // Appends a tab with this caption for `record` and selects it; its index.
    int Add(TAB record, const QString& caption);
    // Appends the selection list's tab (选品库), which shows the saved items rather than a
    // search: its record stays empty and no query finds it. At most one; its index.
    int AddSelection(const QString& caption);
    bool IsSelection(int index) const;
    // The selection list's tab, or -1 while none is open.
    int SelectionTab() const;
    // Selects tab `index`; -1 selects none.
    void Select(int index);
    // Closes tab `index`: its record and its place in the strip. The selection stays on the
    // tab it was on, whose index moves down when an earlier tab goes.
    void Close(int index);
    // The first tab whose fingerprint is `fingerprint`, or -1.
    int Find(std::string_view fingerprint) const;
    // Tab `index`'s identity: never 0, the same while the tab is open whatever its index, and
    // never given to another tab of this run. 0 for no tab.
    std::uint64_t Key(int index) const;

private:
    struct Entry {
        std::unique_ptr<TAB> record;
        bool selection = false;  // the selection list's tab
        std::uint64_t key = 0;
    };

    ui::SkinTabControl& m_strip;
    std::vector<Entry> m_records;
    std::uint64_t m_lastKey = 0;
};

}  // namespace velmora::shell
