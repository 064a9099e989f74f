#include "shell/resulttabs.h"

#include "ui/skintabcontrol.h"

namespace velmora::shell {

ResultTabs::ResultTabs(ui::SkinTabControl& strip) : m_strip(strip) {}

ResultTabs::~ResultTabs() {
    while (!m_records.empty()) {
        std::unique_ptr<TAB> last = std::move(m_records.back());
        m_records.pop_back();
    }
}

int ResultTabs::Selected() const { return m_strip.ItemIndex(); }

int ResultTabs::Add(TAB record, const QString& caption) {
    m_records.push_back(std::make_unique<TAB>(std::move(record)));
    m_strip.AddTab(caption);
    const int last = Count() - 1;
    m_strip.SetItemIndex(last);
    return last;
}

void ResultTabs::Select(int index) { m_strip.SetItemIndex(index); }

void ResultTabs::Close(int index) {
    if (index < 0 || index >= Count()) {
        return;
    }
    m_records.erase(m_records.begin() + index);
    m_strip.DeleteTab(index);
}

int ResultTabs::Find(std::string_view fingerprint) const {
    for (std::size_t i = 0; i < m_records.size(); ++i) {
        if (m_records[i]->fingerprint == fingerprint) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace velmora::shell
