#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/xmldocument.h"
#include "service/servicefailure.h"

namespace velmora::service::detail {

// The text of `element` (named `name`, for the failure reason): empty for a null element;
// nullopt (with `failure` set) when it holds anything but a single text.
std::optional<std::string> ReadText(platform::XmlNode element, std::string_view name, ServiceFailure& failure);

// The text of `parent`'s first child element called `name`: empty when there is none;
// nullopt (with `failure` set) when that element holds anything but a single text.
std::optional<std::string> ReadField(platform::XmlNode parent, std::string_view name, ServiceFailure& failure);

}  // namespace velmora::service::detail
