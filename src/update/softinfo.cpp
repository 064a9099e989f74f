/*
 * Binds each SOFT_INFO member, in record order, to its field name, so indexed access and names
 * share one table.
 */
#include "update/softinfo.h"

namespace velmora::update {

using S = SOFT_INFO;
const service::detail::FieldTable<S, S::kFieldCount> S::kFields{
    {&S::extra_a, &S::extra_b, &S::download_url, &S::package_name, &S::extra_c, &S::version},
    {"extra_a", "extra_b", "download_url", "package_name", "extra_c", "version"}};

}  // namespace velmora::update
