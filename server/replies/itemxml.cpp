/*
 * Writes the XML of item-search results. Each item's elements for all fields are rendered once
 * into an ItemPieces record, which holds the concatenated bytes and their start offsets. The
 * record is kept in a per-item atomic slot until a byte budget is spent; after that, pieces are
 * made again for each request. For each request a Plan turns the asked field list into steps:
 * copies of runs of neighbouring prepared elements, the title when highlighting changes it, and
 * the click addresses. The click addresses depend on the publisher id and so are never prepared.
 * Write then passes each found item through those steps.
 */
#include "replies/itemxml.h"

#include <array>

#include "platform/htmltext.h"
#include "platform/urltext.h"
#include "replies/servicereply.h"
#include "text/keywordtext.h"
#include "text/numbertext.h"

namespace velmora::server {

using platform::AppendXmlEscaped;

namespace {

// The order must match ItemField. ItemFieldName indexes this array by the enum value, and the Plan
// joins runs by neighbouring values.
constexpr std::array<std::string_view, kItemFieldCount> kFieldNames = {
    "nick",          "title",          "price",           "pic_url",           "num_iid",        "click_url",
    "commission",    "commission_num", "commission_rate", "commission_volume", "shop_click_url", "seller_credit_score",
    "item_location", "volume",
};

// The highlight markup travels escaped inside the title element, as text.
constexpr std::string_view kHighlightOpen = "<span class=H>";
constexpr std::string_view kHighlightClose = "</span>";
constexpr std::string_view kEscapedHighlightOpen = "&lt;span class=H&gt;";
constexpr std::string_view kEscapedHighlightClose = "&lt;/span&gt;";

bool IsClickField(ItemField field) { return field == ItemField::ClickUrl || field == ItemField::ShopClickUrl; }

std::string CommissionText(const ItemView& item) {
    // price x rate / 10000, rate in hundredths of a percent, rounded half up to whole cents.
    const long double cents =
        static_cast<long double>(item.priceCents) * static_cast<long double>(item.commissionRate) / 10000.0L;
    // Rounds half away from zero. A price of 12345 cents at rate 250 gives 308.625, written as 309
    // cents.
    return FormatCents(static_cast<std::int64_t>(cents + (cents < 0 ? -0.5L : 0.5L)));
}

void OpenTag(std::string& out, std::string_view name) {
    out += '<';
    out += name;
    out += '>';
}

void CloseTag(std::string& out, std::string_view name) {
    out += "</";
    out += name;
    out += '>';
}

}  // namespace

// Joins province and city with one space, or gives whichever is present; both empty give an empty
// string.
std::string ItemLocation(const ItemView& item) {
    if (item.province.empty()) return std::string(item.city);
    if (item.city.empty()) return std::string(item.province);
    return std::string(item.province) + " " + std::string(item.city);
}

std::string_view ItemFieldName(ItemField field) { return kFieldNames[static_cast<std::size_t>(field)]; }

// A linear search of the names; an unknown name gives nullopt.
std::optional<ItemField> ItemFieldByName(std::string_view name) {
    for (std::size_t f = 0; f < kFieldNames.size(); ++f) {
        if (kFieldNames[f] == name) return static_cast<ItemField>(f);
    }
    return std::nullopt;
}

void AppendItemElement(std::string& out, ItemField field, const ItemView& item, std::string_view publicUrl) {
    std::string value;
    switch (field) {
        case ItemField::Nick:
            value = item.nick;
            break;
        case ItemField::Title:
            value = item.title;
            break;
        case ItemField::Price:
            value = FormatCents(item.priceCents);
            break;
        case ItemField::PicUrl:
            // An item without its own picture points at this service's picture path, for example
            // publicUrl + "pic/42".
            value = item.picture.empty() ? std::string(publicUrl) + "pic/" + std::to_string(item.numIid)
                                         : std::string(item.picture);
            break;
        case ItemField::NumIid:
            value = std::to_string(item.numIid);
            break;
        case ItemField::Commission:
            value = CommissionText(item);
            break;
        case ItemField::CommissionNum:
            value = std::to_string(item.commissionNum);
            break;
        case ItemField::CommissionRate:
            // The rate is a whole number followed by a fixed ".00", so 250 is written "250.00".
            value = std::to_string(item.commissionRate) + ".00";
            break;
        case ItemField::CommissionVolume:
            value = FormatCents(item.commissionVolumeCents);
            break;
        case ItemField::SellerCreditScore:
            // A zero credit writes an empty element, not "0".
            if (item.credit != 0) value = std::to_string(item.credit);
            break;
        case ItemField::ItemLocation:
            value = ItemLocation(item);
            break;
        case ItemField::Volume:
            value = std::to_string(item.volume);
            break;
        case ItemField::ClickUrl:
        case ItemField::ShopClickUrl:
            // Returns before any tag is written, so these fields take zero bytes among the
            // prepared elements. Follows relies on that.
            return;  // the publisher's: written per request
    }
    const std::string_view name = ItemFieldName(field);
    OpenTag(out, name);
    AppendXmlEscaped(out, value);
    CloseTag(out, name);
}

// What one request asks of every item, decided once: runs of neighbouring prepared elements
// (one append each), the title when it is highlighted, and the click addresses with the
// publisher's part already escaped.
struct ItemReplyWriter::Plan {
    enum class Kind : std::uint8_t { Pieces, Title, ClickUrl, ShopClickUrl };
    struct Step {
        Kind kind;
        // Title and click steps cover only their own field, [f, f+1).
        std::size_t from;  // for Pieces: fields [from, to) of the prepared elements
        std::size_t to;
    };
    std::vector<Step> steps;
    std::string clickOpen;
    std::string shopOpen;
    const std::vector<std::string>* words = nullptr;

    Plan(const std::vector<std::string>& fieldNames, const std::vector<std::string>& foldedWords,
         std::string_view publicUrl, std::string_view pid) {
        words = &foldedWords;
        for (const std::string& name : fieldNames) {
            const auto field = ItemFieldByName(name);
            if (!field) continue;
            const auto f = static_cast<std::size_t>(*field);
            // The title gets its own step only when there are words to highlight. Otherwise it
            // joins a run as a prepared piece.
            if (*field == ItemField::Title && !foldedWords.empty()) {
                steps.push_back({Kind::Title, f, f + 1});
            } else if (*field == ItemField::ClickUrl) {
                steps.push_back({Kind::ClickUrl, f, f + 1});
            } else if (*field == ItemField::ShopClickUrl) {
                steps.push_back({Kind::ShopClickUrl, f, f + 1});
            } else if (!steps.empty() && steps.back().kind == Kind::Pieces && Follows(steps.back().to, f)) {
                steps.back().to = f + 1;
            } else {
                steps.push_back({Kind::Pieces, f, f + 1});
            }
        }
        // The pid was checked to be "mm_" and digits, so only the public address can need
        // escaping; escaping the pieces one by one gives the bytes of escaping them whole,
        // since every joint is an ASCII character.
        const std::string prefix = std::string(publicUrl) + "click?pid=" + std::string(pid);
        OpenTag(clickOpen, "click_url");
        AppendXmlEscaped(clickOpen, prefix + "&item=");
        OpenTag(shopOpen, "shop_click_url");
        AppendXmlEscaped(shopOpen, prefix + "&shop=");
    }

    // A prepared run ending before field `end` can take field `f` in the same append when
    // only click addresses (empty in the prepared elements) lie between.
    static bool Follows(std::size_t end, std::size_t f) {
        // A field asked out of order, or asked twice, starts a new run.
        if (f < end) return false;
        for (std::size_t between = end; between < f; ++between) {
            if (!IsClickField(static_cast<ItemField>(between))) return false;
        }
        return true;
    }
};

// make_unique of an array value-initialises every slot, so each one starts null.
ItemReplyWriter::ItemReplyWriter(const CatalogueIndex& index, std::string publicUrl, std::size_t pieceBudgetBytes)
    : m_index(index),
      m_publicUrl(std::move(publicUrl)),
      m_pieceBudget(pieceBudgetBytes),
      m_slots(std::make_unique<std::atomic<const ItemPieces*>[]>(index.ItemCount())),
      m_slotCount(index.ItemCount()) {}

ItemReplyWriter::~ItemReplyWriter() {
    // Each published slot owns its pieces. Pieces that did not fit the budget live in Write's
    // scratch and are freed there.
    for (std::size_t i = 0; i < m_slotCount; ++i) delete m_slots[i].load(std::memory_order_acquire);
}

ItemPieces ItemReplyWriter::MakePieces(std::uint32_t index) const {
    const ItemView item = m_index.Item(index);
    ItemPieces pieces;
    pieces.elements.reserve(640);
    for (std::size_t f = 0; f < kItemFieldCount; ++f) {
        // start[f] is where field f's element begins, and start[kItemFieldCount] is the end, so
        // element f spans start[f] to start[f+1]; the click fields span zero bytes.
        pieces.start[f] = static_cast<std::uint32_t>(pieces.elements.size());
        AppendItemElement(pieces.elements, static_cast<ItemField>(f), item, m_publicUrl);
    }
    pieces.start[kItemFieldCount] = static_cast<std::uint32_t>(pieces.elements.size());
    // Shrunk after writing, so the kept record carries no spare capacity.
    pieces.elements.shrink_to_fit();
    pieces.numIid = std::to_string(item.numIid);
    pieces.encodedNick = platform::UrlComponentEncode(item.nick);
    // The element is "<title>" + escaped title + "</title>".
    const auto title = static_cast<std::size_t>(ItemField::Title);
    const std::size_t openTag = ItemFieldName(ItemField::Title).size() + 2;
    // The open tag is "<title>", 7 bytes, and the close tag is 8 bytes, so 2 × 7 + 1 = 15 bytes of
    // tags come off. A 20-byte element leaves 5 escaped bytes.
    const std::size_t escapedSize = pieces.start[title + 1] - pieces.start[title] - 2 * openTag - 1;
    pieces.titleHasCapital = HasAsciiCapital(item.title);
    // True when escaping left the title unchanged. AppendTitle can then splice escaped markup into
    // the raw title.
    pieces.plainTitle =
        std::string_view(pieces.elements).substr(pieces.start[title] + openTag, escapedSize) == item.title;
    return pieces;
}

const ItemPieces& ItemReplyWriter::Pieces(std::uint32_t index, std::unique_ptr<ItemPieces>& scratch) const {
    // Items beyond the slot table are never kept; they always go to scratch.
    if (index < m_slotCount) {
        if (const ItemPieces* kept = m_slots[index].load(std::memory_order_acquire)) return *kept;
    }
    auto made = std::make_unique<ItemPieces>(MakePieces(index));
    const std::size_t bytes = made->Bytes();
    // fetch_add reserves the bytes before checking, so threads running at once cannot together
    // pass the budget. When over, the reservation is undone and the pieces go to scratch.
    if (index >= m_slotCount || m_pieceBytes.fetch_add(bytes, std::memory_order_relaxed) + bytes > m_pieceBudget) {
        if (index < m_slotCount) m_pieceBytes.fetch_sub(bytes, std::memory_order_relaxed);
        scratch = std::move(made);
        return *scratch;
    }
    const ItemPieces* expected = nullptr;
    // On success the slot takes ownership and the unique_ptr releases it. On failure, expected
    // holds the other thread's pieces, and ours are freed with made.
    if (m_slots[index].compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel,
                                               std::memory_order_acquire)) {
        return *made.release();
    }
    // Another thread kept this item's pieces first.
    m_pieceBytes.fetch_sub(bytes, std::memory_order_relaxed);
    return *expected;
}

void ItemReplyWriter::AppendTitle(std::string& out, const ItemPieces& pieces, std::uint32_t index,
                                  const Plan& plan) const {
    const auto f = static_cast<std::size_t>(ItemField::Title);
    const std::string_view title = m_index.Title(index);
    // Picks the span search by the flag that MakePieces computed once for this item.
    const auto spans =
        pieces.titleHasCapital ? HighlightSpans(title, *plan.words) : HighlightSpansOfFolded(title, *plan.words);
    // No match: the prepared element is copied unchanged.
    if (spans.empty()) {
        out.append(pieces.elements, pieces.start[f], pieces.start[f + 1] - pieces.start[f]);
        return;
    }
    OpenTag(out, "title");
    // Spans are byte offsets into the title. "red cup" with span [4,7) gives "red &lt;span
    // class=H&gt;cup&lt;/span&gt;".
    if (pieces.plainTitle) {
        std::size_t pos = 0;
        for (const auto& [from, to] : spans) {
            out.append(title.substr(pos, from - pos));
            out += kEscapedHighlightOpen;
            out.append(title.substr(from, to - from));
            out += kEscapedHighlightClose;
            pos = to;
        }
        out.append(title.substr(pos));
    } else {
        // Otherwise the raw markup is inserted and the whole title escaped. This yields the same
        // escaped tags as the branch above.
        AppendXmlEscaped(out, HighlightWords(title, *plan.words, kHighlightOpen, kHighlightClose));
    }
    CloseTag(out, "title");
}

std::string ItemReplyWriter::Write(const ItemQueryResult& found, const std::vector<std::string>& fieldNames,
                                   const std::vector<std::string>& foldedWords, std::string_view pid) const {
    const Plan plan(fieldNames, foldedWords, m_publicUrl, pid);
    std::string body;
    // A rough reserve of about 900 bytes per item plus the envelope.
    body.reserve(1024 + found.items.size() * 900);
    body += kXmlDeclaration;
    body += "<tbk_items_get_response><taobaoke_items list=\"true\">";
    // Holds pieces made outside the slots. Each use replaces the one before, which holds because
    // each item's pieces are fully written before the next item is fetched.
    std::unique_ptr<ItemPieces> scratch;
    for (const std::uint32_t index : found.items) {
        const ItemPieces& pieces = Pieces(index, scratch);
        body += "<taobaoke_item>";
        for (const Plan::Step& step : plan.steps) {
            switch (step.kind) {
                case Plan::Kind::Pieces:
                    body.append(pieces.elements, pieces.start[step.from],
                                pieces.start[step.to] - pieces.start[step.from]);
                    break;
                case Plan::Kind::Title:
                    AppendTitle(body, pieces, index, plan);
                    break;
                case Plan::Kind::ClickUrl:
                    // The prepared prefix, already escaped, followed by the item id digits.
                    body += plan.clickOpen;
                    body += pieces.numIid;
                    body += "</click_url>";
                    break;
                case Plan::Kind::ShopClickUrl:
                    body += plan.shopOpen;
                    // The shop address ends with the nick as URL-encoded in MakePieces.
                    body += pieces.encodedNick;
                    body += "</shop_click_url>";
                    break;
            }
        }
        body += "</taobaoke_item>";
    }
    body += "</taobaoke_items><total_results>";
    body += std::to_string(found.total);
    body += "</total_results></tbk_items_get_response>";
    return body;
}

}  // namespace velmora::server
