#pragma once

#include <string_view>

#include "httpd/httpserver.h"
#include "index/catalogueindex.h"
#include "replies/itemsearchreply.h"
#include "replies/servicecontext.h"
#include "replies/serviceoptions.h"
#include "stats/statistics.h"

namespace velmora::server {

// Answers every request of the service: routes it by path to its reply, with the query
// parsed once. Stateless apart from the statistics it records and the replies and item
// pieces it keeps for reuse, so the HTTP server may call Handle from many threads at once.
class CatalogueService final {
public:
    CatalogueService(const CatalogueIndex& index, Statistics& stats, ServiceOptions options);
    CatalogueService(const CatalogueService&) = delete;
    CatalogueService& operator=(const CatalogueService&) = delete;

    httpd::HttpResponse Handle(const httpd::HttpRequest& request) const;

private:
    httpd::HttpResponse Route(const httpd::HttpRequest& request) const;

    ServiceContext m_context;
    ItemSearchReply m_itemSearch;
};

}  // namespace velmora::server
