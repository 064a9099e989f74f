/*
 * Answers the category-list script. It refuses repeated parameters, checks the signature, and then
 * collects category rows either from an explicit id list or from a parent and its children. Each
 * row is written as an <item_cat> element holding only the requested fields. A local root row with
 * cid 0 stands for the top of the tree, and the index is asked only for real categories. Rows are
 * pointers into the index or to that local root, so the root must stay alive until the body is
 * written.
 */
#include "replies/categoryreply.h"

#include "platform/htmltext.h"
#include "platform/textlist.h"
#include "text/numbertext.h"

namespace velmora::server {

namespace {

using httpd::HttpResponse;

constexpr std::size_t kMaxCids = 100;

// The rows to send, or the refusal of the ids.
std::optional<ApiError> CollectRows(const ServiceContext& context, const RequestParams& params,
                                    const CategoryRecord& root, std::vector<const CategoryRecord*>& rows) {
    const std::string cidsText = params.Value("cids");
    // When cids is given, parent_cid is ignored. Unknown ids are skipped rather than refused, so a
    // list of only unknown ids gives an empty list and no error.
    if (!cidsText.empty()) {
        const std::vector<std::string> ids = platform::SplitDistinctCommaList(cidsText);
        if (ids.size() > kMaxCids) return Invalid("cids", "at most 100 category ids");
        for (const std::string& id : ids) {
            std::int64_t cid = 0;
            // One malformed or negative id refuses the whole list, even when valid ids were
            // collected before it.
            if (!ParseInt64(id, &cid) || cid < 0) return Invalid("cids", "cids must be category ids");
            if (const CategoryRecord* category = context.index.Category(cid)) rows.push_back(category);
        }
        return std::nullopt;
    }
    std::int64_t parent = 0;
    if (!ParseInt64(params.Value("parent_cid"), &parent) || parent < 0) {
        return Invalid("parent_cid", "parent_cid must be a category id");
    }
    // Parent 0 takes the local root. An unknown parent gives no rows at all rather than an error.
    // For 0, Children(0) is still asked, so its children follow the root row.
    const CategoryRecord* self = parent == 0 ? &root : context.index.Category(parent);
    if (self) {
        rows.push_back(self);
        for (const CategoryRecord* child : context.index.Children(parent)) rows.push_back(child);
    }
    return std::nullopt;
}

void AppendCategory(std::string& body, const CategoryRecord& row, const std::vector<std::string>& fields) {
    body += "<item_cat>";
    for (const std::string& field : fields) {
        std::string value;
        if (field == "cid") {
            value = std::to_string(row.cid);
        } else if (field == "name") {
            value = row.name;
        } else if (field == "status") {
            value = row.status;
        } else if (field == "is_parent") {
            value = row.isParent ? "true" : "false";
        } else if (field == "sort_order") {
            value = std::to_string(row.sortOrder);
        } else if (field == "parent_cid") {
            value = std::to_string(row.parentCid);
        } else {
            // Unknown field names are dropped silently, so fields=foo gives empty
            // <item_cat></item_cat> elements.
            continue;
        }
        body += '<' + field + '>';
        platform::AppendXmlEscaped(body, value);
        body += "</" + field + '>';
    }
    body += "</item_cat>";
}

}  // namespace

HttpResponse CategoryListReply(const ServiceContext& context, const RequestParams& params) {
    std::string problem;
    if (!params.RefuseRepeats({"fields", "cids", "parent_cid", "stamp", "pid", "sign"}, &problem)) {
        return ErrorReply(Invalid("query", problem));
    }
    if (auto error = CheckSignedRequest(params, SignedScript::CategoryList, context.options.stampWindowSeconds,
                                        [&context] { return context.Now(); })) {
        return ErrorReply(*error);
    }
    // This check comes after the signature check, so an unsigned request is refused for its
    // signature first.
    if (params.Value("cids").empty() && params.Value("parent_cid").empty()) return ErrorReply(Missing("parent_cid"));

    CategoryRecord root;
    root.cid = 0;
    root.parentCid = 0;
    root.name = "所有类目";
    root.isParent = true;
    root.status = "normal";
    std::vector<const CategoryRecord*> rows;
    if (auto error = CollectRows(context, params, root, rows)) return ErrorReply(*error);

    std::vector<std::string> fields = {"cid", "name", "status", "is_parent", "sort_order", "parent_cid"};
    // A given list replaces the default entirely, and its order sets the element order within each
    // row.
    if (const std::string* given = params.Find("fields")) fields = platform::SplitDistinctCommaList(*given);
    std::string body;
    body += kXmlDeclaration;
    body += "<itemcats_get_response><item_cats list=\"true\">";
    for (const CategoryRecord* row : rows) AppendCategory(body, *row, fields);
    body += "</item_cats></itemcats_get_response>";
    return XmlReply(std::move(body));
}

}  // namespace velmora::server
