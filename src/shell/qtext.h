#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace velmora::shell {

// The window's texts are UTF-8 std::strings; the controls take QStrings.
inline QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
inline std::string S(const QString& text) { return text.toStdString(); }

}  // namespace velmora::shell
