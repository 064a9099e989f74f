#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/xmldocument.h"
#include "service/servicefailure.h"

namespace velmora::service::detail {

// Parses a reply body into `xml` and requires `markerElement` under the document element, the
// mark of a good reply. The document element, or a null node with `failure` set: NotXml when
// the body is no acceptable XML document, MissingElement (with the reason of an error
// document, when the service sent one) when the mark is missing.
platform::XmlNode ParseReplyDocument(std::string_view body, std::string_view markerElement, platform::XmlDocument& xml,
                                     ServiceFailure& failure);

// The text of `element` (named `name`, for the failure reason): empty for a null element;
// nullopt (with `failure` set) when it holds anything but a single text.
std::optional<std::string> ReadText(platform::XmlNode element, std::string_view name, ServiceFailure& failure);

// The text of `parent`'s first child element called `name`: empty when there is none;
// nullopt (with `failure` set) when that element holds anything but a single text.
std::optional<std::string> ReadField(platform::XmlNode parent, std::string_view name, ServiceFailure& failure);

}  // namespace velmora::service::detail
