#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// libxml2 types, kept out of the callers' includes.
struct _xmlDoc;
struct _xmlNode;

namespace velmora::platform {

// A non-owning handle to one node of an XmlDocument; valid while the document lives and
// is not re-parsed or cleared. A default-constructed handle is null.
class XmlNode final {
public:
    XmlNode() = default;
    explicit XmlNode(_xmlNode* node) : m_node(node) {}

    bool IsNull() const { return m_node == nullptr; }
    bool IsElement() const;
    std::string Name() const;  // element name; empty for other nodes

    // Child nodes in document order. Text nodes that hold only whitespace are not
    // counted, as the service's replies are indented; every other node is.
    std::size_t ChildCount() const;
    XmlNode Child(std::size_t index) const;  // null when out of range

    // The first child element with this name, or a null node.
    XmlNode FirstChildElement(std::string_view name) const;

    // The element's text as UTF-8: no content gives "", exactly one text or CDATA node
    // gives its text (references resolved by the parser); anything else (child elements,
    // several nodes, a null or non-element node) gives nullopt.
    std::optional<std::string> Text() const;

private:
    _xmlNode* m_node = nullptr;
};

enum class XmlError { None, Empty, Malformed, DocumentTypeRefused, TooLarge };

// An XML document parsed from untrusted bytes. The parser decodes by the XML declaration
// (UTF-8 when none; GBK, GB2312 and GB18030 included), never touches the network, loads
// no DTD, and refuses any document with a document type declaration, so external and
// recursive entities can neither fetch nor expand anything.
class XmlDocument final {
public:
    static constexpr std::size_t kMaxInputBytes = 16u * 1024u * 1024u;

    XmlDocument();
    ~XmlDocument();
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    // Replaces any earlier document. On failure the document is empty.
    XmlError Parse(std::string_view bytes);
    void Clear();
    bool IsEmpty() const { return m_doc == nullptr; }

    XmlNode DocumentElement() const;  // null when empty

private:
    struct DocDeleter {
        void operator()(_xmlDoc* doc) const;
    };
    std::unique_ptr<_xmlDoc, DocDeleter> m_doc;
};

const char* XmlErrorName(XmlError error);

}  // namespace velmora::platform
