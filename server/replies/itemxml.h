#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "index/catalogueindex.h"

namespace velmora::server {

// The elements an item of the item search reply can carry, in the order of the default field
// list (which is also the order of each item's prepared pieces).
enum class ItemField : std::uint8_t {
    Nick,
    Title,
    Price,
    PicUrl,
    NumIid,
    ClickUrl,
    Commission,
    CommissionNum,
    CommissionRate,
    CommissionVolume,
    ShopClickUrl,
    SellerCreditScore,
    ItemLocation,
    Volume,
};
inline constexpr std::size_t kItemFieldCount = 14;

// The element name of a field, and the field of a name (nullopt for a name the reply does
// not know, which is skipped rather than refused, as the marketplace does).
std::string_view ItemFieldName(ItemField field);
std::optional<ItemField> ItemFieldByName(std::string_view name);

// One item's reply text that no request changes: each element but the publisher's two click
// addresses, escaped and tagged, back to back in field order, so that a run of requested
// fields that are neighbours here is one append.
struct ItemPieces {
    std::string elements;
    // elements[start[f], start[f + 1]) is field f's element; empty for the click addresses.
    std::uint32_t start[kItemFieldCount + 1] = {};
    std::string numIid;       // the decimal id, for the item's click address
    std::string encodedNick;  // the seller percent-encoded, for the shop's click address
    // The raw title needs no escaping, so a highlighted title can be written from it directly.
    bool plainTitle = false;
    // The raw title has an ASCII capital, so the highlight must search a folded copy of it.
    bool titleHasCapital = false;

    std::size_t Bytes() const {
        return sizeof(ItemPieces) + elements.capacity() + numIid.capacity() + encodedNick.capacity();
    }
};

// "province city", or whichever of the two the item has.
std::string ItemLocation(const ItemView& item);

// The element of a field of one item, written from the catalogue as it is; the prepared
// pieces are made of these.
void AppendItemElement(std::string& out, ItemField field, const ItemView& item, std::string_view publicUrl);

// Writes item search replies. Each item's pieces are made the first time the item is in a
// reply and kept for the next ones, up to a memory budget; past the budget they are made
// for the reply and dropped. Nothing is made at start-up but one empty slot per item. Safe
// to call from many threads: a slot is filled once by compare-and-swap, and a thread that
// loses the race uses the winner's pieces.
class ItemReplyWriter final {
public:
    ItemReplyWriter(const CatalogueIndex& index, std::string publicUrl, std::size_t pieceBudgetBytes);
    ~ItemReplyWriter();
    ItemReplyWriter(const ItemReplyWriter&) = delete;
    ItemReplyWriter& operator=(const ItemReplyWriter&) = delete;

    // The whole reply body for one page of results: `fieldNames` as asked (duplicates already
    // removed), `foldedWords` the keyword's words for the title highlight, `pid` the checked
    // publisher id of the click addresses.
    std::string Write(const ItemQueryResult& found, const std::vector<std::string>& fieldNames,
                      const std::vector<std::string>& foldedWords, std::string_view pid) const;

    // Bytes held by kept pieces (the slots not counted).
    std::size_t PieceBytes() const { return m_pieceBytes.load(std::memory_order_relaxed); }

private:
    struct Plan;
    const ItemPieces& Pieces(std::uint32_t index, std::unique_ptr<ItemPieces>& scratch) const;
    ItemPieces MakePieces(std::uint32_t index) const;
    void AppendTitle(std::string& out, const ItemPieces& pieces, std::uint32_t index, const Plan& plan) const;

    const CatalogueIndex& m_index;
    const std::string m_publicUrl;
    const std::size_t m_pieceBudget;
    std::unique_ptr<std::atomic<const ItemPieces*>[]> m_slots;
    const std::size_t m_slotCount;
    mutable std::atomic<std::size_t> m_pieceBytes{0};
};

}  // namespace velmora::server
