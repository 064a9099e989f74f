/*
 * Keeps each result tab's record in a vector that runs parallel to the tab strip, so an add or a
 * close touches both at the same index. Each entry also carries a selection flag and a key taken
 * from a counter that only counts up.
 */
#include "shell/resulttabs.h"

#include "ui/skintabcontrol.h"

namespace velmora::shell {

ResultTabs::ResultTabs(ui::SkinTabControl& strip) : m_strip(strip) {}

ResultTabs::~ResultTabs() {
    while (!m_records.empty()) {
        std::unique_ptr<TAB> last = std::move(m_records.back().record);
        m_records.pop_back();
    }
}

int ResultTabs::Selected() const { return m_strip.ItemIndex(); }

int ResultTabs::Add(TAB record, const QString& caption) {
    // Pre-incrementing from 0 makes the first key 1. That leaves 0 free to mean "no tab" in Key.
    // Closed tabs do not give their keys back: after keys 1 and 2, closing the first and adding
    // again gives 3.
    m_records.push_back(Entry{std::make_unique<TAB>(std::move(record)), false, ++m_lastKey});
    m_strip.AddTab(caption);
    // The record is pushed before this, so Count() - 1 is the new tab's index in both halves.
    const int last = Count() - 1;
    m_strip.SetItemIndex(last);
    return last;
}

int ResultTabs::AddSelection(const QString& caption) {
    if (const int open = SelectionTab(); open >= 0) {
        return open;
    }
    const int index = Add(TAB{}, caption);
    // The flag is set after Add, so the record stays an empty TAB. Find skips flagged entries, so
    // this empty record can never match a fingerprint.
    m_records.back().selection = true;
    return index;
}

bool ResultTabs::IsSelection(int index) const {
    return index >= 0 && index < Count() && m_records[static_cast<std::size_t>(index)].selection;
}

int ResultTabs::SelectionTab() const {
    for (std::size_t i = 0; i < m_records.size(); ++i) {
        if (m_records[i].selection) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void ResultTabs::Select(int index) { m_strip.SetItemIndex(index); }

void ResultTabs::Close(int index) {
    if (index < 0 || index >= Count()) {
        return;
    }
    // The record and the strip's tab are removed at the same index, which keeps record i with tab
    // i for every later index.
    m_records.erase(m_records.begin() + index);
    m_strip.DeleteTab(index);
}

int ResultTabs::Find(std::string_view fingerprint) const {
    for (std::size_t i = 0; i < m_records.size(); ++i) {
        if (!m_records[i].selection && m_records[i].record->fingerprint == fingerprint) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::uint64_t ResultTabs::Key(int index) const {
    // An index outside the list gives 0, the key no open tab ever has.
    return index >= 0 && index < Count() ? m_records[static_cast<std::size_t>(index)].key : 0;
}

}  // namespace velmora::shell
