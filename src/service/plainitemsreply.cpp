#include "service/plainitemsreply.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/plainxmlreader.h"

namespace velmora::service {

namespace {

using platform::PlainXmlReader;
using Token = PlainXmlReader::Token;

constexpr std::size_t kFieldCount = Tbk_Items_Info::kFieldCount;
constexpr std::size_t kTotal = Tbk_Items_Info::kTotalResultsIndex;

// Where the reply's elements lie: the document element (1), its children (2), the items of
// the list (3) and their fields (4).
constexpr std::size_t kRootChildDepth = 2;
constexpr std::size_t kItemDepth = 3;
constexpr std::size_t kFieldDepth = 4;

// The text of one element of the reply, as a place in the reply's bytes.
struct ElementText {
    enum class Kind : std::uint8_t { Absent, Plain, WithReferences };
    Kind kind;
    std::string_view raw;  // the text as written (a CDATA section's content is plain)

    // Appends the text to `out`.
    void AppendTo(std::string& out) const {
        if (kind == Kind::WithReferences) {
            PlainXmlReader::AppendResolved(raw, out);
        } else {
            out.append(raw);
        }
    }
};

// Reads the content of the element just started when it is text (nothing, one run of text
// or one CDATA section), through the element's end. Anything else (child elements, several
// nodes) is not text for a field, or a shape best left to the full parser; false then, with
// the content left for the reader's Next().
bool ReadContent(PlainXmlReader& reader, ElementText& text) {
    if (!reader.ReadSimpleContent()) {
        return false;
    }
    text = {reader.HasReferences() ? ElementText::Kind::WithReferences : ElementText::Kind::Plain, reader.Raw()};
    return true;
}

// One reading: first the whole reply is checked and the places of the texts noted, then,
// only when all of it is plain and good, the rows are written.
class PlainItemsReply final {
public:
    explicit PlainItemsReply(const Tbk_Items_Info& names) {
        for (std::size_t i = 0; i < kFieldCount; ++i) {
            m_names[i] = names[i];
            // Fields that name the same element read the same (first) element of that name:
            // each reads it through the first position with that name.
            m_slot[i] = i;
            for (std::size_t j = 0; j < i; ++j) {
                if (j != kTotal && names[j] == names[i]) {
                    m_slot[i] = j;
                    break;
                }
            }
        }
    }

    bool Read(std::string_view body);
    void Fill(ATbk_Items_Info& rows) const;

private:
    // The field position whose element name this is and that has not been read in the
    // current item, or kFieldCount. Replies list an item's elements in the order of the
    // names, so the position after the last one found is tried first.
    std::size_t UnreadField(std::string_view name) {
        for (std::size_t k = 0; k < kFieldCount; ++k) {
            std::size_t i = m_nextField + k;
            if (i >= kFieldCount) {
                i -= kFieldCount;
            }
            if (i != kTotal && m_slot[i] == i && (m_read & (1u << i)) == 0 &&
                PlainXmlReader::SameName(m_names[i], name)) {
                m_nextField = i + 1;
                m_read |= 1u << i;
                return i;
            }
        }
        return kFieldCount;
    }

    std::array<std::string_view, kFieldCount> m_names{};
    std::array<std::size_t, kFieldCount> m_slot{};
    // Set for each item as it opens; the items after the last are never read.
    std::array<std::array<ElementText, kFieldCount>, kItemRowCount> m_items;
    ElementText m_total{};
    bool m_totalSeen = false;
    bool m_totalIsText = false;
    std::size_t m_itemCount = 0;  // the list's items, counting those past the 64 read
    std::size_t m_nextField = 0;
    std::uint32_t m_read = 0;  // the current item's fields read so far, a bit per position
};

bool PlainItemsReply::Read(std::string_view body) {
    PlainXmlReader reader(body);
    bool listSeen = false;
    bool listOpen = false;
    std::array<ElementText, kFieldCount>* item = nullptr;  // the open item, when one of the 64
    while (true) {
        switch (reader.Next()) {
            case Token::Outside:
                return false;
            case Token::End:
                // The full parser answers for a reply without the total, and for a total that
                // holds more than text when there are rows to copy it into.
                return m_totalSeen && (m_totalIsText || m_itemCount == 0);
            case Token::StartElement: {
                const std::size_t depth = reader.Depth();
                if (depth == kRootChildDepth) {
                    if (!m_totalSeen && reader.Name() == "total_results") {
                        m_totalSeen = true;
                        // When it is not text, its content comes through Next() and is only
                        // checked; whether the reply fails for it depends on the item count.
                        m_totalIsText = ReadContent(reader, m_total);
                    } else if (!listSeen && reader.Name() == "taobaoke_items") {
                        listSeen = true;
                        listOpen = true;
                    }
                } else if (depth == kItemDepth && listOpen) {
                    if (m_itemCount < kItemRowCount) {
                        item = &m_items[m_itemCount];
                        item->fill({ElementText::Kind::Absent, {}});
                        m_read = 0;
                        m_nextField = 0;
                    }
                    ++m_itemCount;
                } else if (depth == kFieldDepth && item != nullptr) {
                    const std::size_t field = UnreadField(reader.Name());
                    if (field != kFieldCount && !ReadContent(reader, (*item)[field])) {
                        return false;
                    }
                }
                break;
            }
            case Token::EndElement:
                if (reader.Depth() == kRootChildDepth) {
                    listOpen = false;
                } else if (reader.Depth() == kItemDepth) {
                    item = nullptr;
                }
                break;
            case Token::Text:
                // Indentation between the items is no item; other text would count as one.
                if (listOpen && reader.Depth() == kRootChildDepth && !reader.IsBlank()) {
                    return false;
                }
                break;
            case Token::CData:
                if (listOpen && reader.Depth() == kRootChildDepth) {
                    return false;
                }
                break;
        }
    }
}

void PlainItemsReply::Fill(ATbk_Items_Info& rows) const {
    const std::size_t count = std::min(m_itemCount, kItemRowCount);
    std::string total;
    if (count > 0) {
        m_total.AppendTo(total);
    }
    // Every field of every row is emptied; those of the first `count` rows then get their
    // texts.
    for (std::size_t row = 0; row < kItemRowCount; ++row) {
        Tbk_Items_Info& info = rows[row];
        for (std::size_t i = 0; i < kFieldCount; ++i) {
            info[i].clear();
            if (row >= count) {
                continue;
            }
            if (i == kTotal) {
                info[i].append(total);
            } else {
                m_items[row][m_slot[i]].AppendTo(info[i]);
            }
        }
    }
}

}  // namespace

bool ReadPlainItemsReply(std::string_view body, const Tbk_Items_Info& names, ATbk_Items_Info& rows) {
    PlainItemsReply reply(names);
    if (!reply.Read(body)) {
        return false;
    }
    reply.Fill(rows);
    return true;
}

}  // namespace velmora::service
