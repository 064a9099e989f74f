#include "platform/xmldocument.h"

#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <climits>
#include <mutex>

namespace velmora::platform {
namespace {

void InitLibxml() {
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        // Pages and replies labelled gb2312 are in practice GBK (every browser reads
        // them so); plain GB2312 would reject the many characters outside it. The alias
        // table is global, so it is set once, before any parse.
        // (libxml2 compares alias names case-insensitively.)
        xmlAddEncodingAlias("GBK", "GB2312");
    });
}

void IgnoreStructuredError(void*, xmlErrorPtr) {}
void IgnoreGenericError(void*, const char*, ...) {}

// Set by the parse running on this thread; xmlCtxtReadMemory resets the context's own
// user fields, so the flag cannot live there.
thread_local bool t_doctypeSeen = false;

// Called by the parser at "<!DOCTYPE", before any declaration of the internal subset is
// read: stopping here means no entity is ever declared, so nothing can expand or be
// fetched.
void RefuseInternalSubset(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    t_doctypeSeen = true;
    xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx));
}

struct ParserCtxtDeleter {
    void operator()(xmlParserCtxt* ctxt) const { xmlFreeParserCtxt(ctxt); }
};

bool IsWhitespaceText(const xmlNode* node) {
    if (node->type != XML_TEXT_NODE) {
        return false;
    }
    if (node->content == nullptr) {
        return true;
    }
    for (const xmlChar* p = node->content; *p != 0; ++p) {
        if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') {
            return false;
        }
    }
    return true;
}

}  // namespace

bool XmlNode::IsElement() const { return m_node != nullptr && m_node->type == XML_ELEMENT_NODE; }

std::string XmlNode::Name() const {
    if (!IsElement() || m_node->name == nullptr) {
        return {};
    }
    std::string name;
    if (m_node->ns != nullptr && m_node->ns->prefix != nullptr) {
        name = reinterpret_cast<const char*>(m_node->ns->prefix);
        name += ':';
    }
    name += reinterpret_cast<const char*>(m_node->name);
    return name;
}

std::size_t XmlNode::ChildCount() const {
    if (m_node == nullptr) {
        return 0;
    }
    std::size_t count = 0;
    for (const xmlNode* child = m_node->children; child != nullptr; child = child->next) {
        if (!IsWhitespaceText(child)) {
            ++count;
        }
    }
    return count;
}

XmlNode XmlNode::Child(std::size_t index) const {
    if (m_node == nullptr) {
        return {};
    }
    for (xmlNode* child = m_node->children; child != nullptr; child = child->next) {
        if (IsWhitespaceText(child)) {
            continue;
        }
        if (index == 0) {
            return XmlNode(child);
        }
        --index;
    }
    return {};
}

XmlNode XmlNode::FirstChildElement(std::string_view name) const {
    if (m_node == nullptr) {
        return {};
    }
    for (xmlNode* child = m_node->children; child != nullptr; child = child->next) {
        XmlNode node(child);
        if (node.IsElement() && node.Name() == name) {
            return node;
        }
    }
    return {};
}

std::optional<std::string> XmlNode::Text() const {
    if (!IsElement()) {
        return std::nullopt;
    }
    const xmlNode* only = m_node->children;
    if (only == nullptr) {
        return std::string();
    }
    if (only->next != nullptr) {
        return std::nullopt;
    }
    if (only->type != XML_TEXT_NODE && only->type != XML_CDATA_SECTION_NODE) {
        return std::nullopt;
    }
    if (only->content == nullptr) {
        return std::string();
    }
    return std::string(reinterpret_cast<const char*>(only->content));
}

XmlDocument::XmlDocument() = default;
XmlDocument::~XmlDocument() = default;

void XmlDocument::DocDeleter::operator()(_xmlDoc* doc) const { xmlFreeDoc(doc); }

void XmlDocument::Clear() { m_doc.reset(); }

XmlNode XmlDocument::DocumentElement() const {
    if (!m_doc) {
        return {};
    }
    return XmlNode(xmlDocGetRootElement(m_doc.get()));
}

XmlError XmlDocument::Parse(std::string_view bytes) {
    m_doc.reset();
    if (bytes.empty()) {
        return XmlError::Empty;
    }
    if (bytes.size() > kMaxInputBytes || bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        return XmlError::TooLarge;
    }
    InitLibxml();
    // Conversion errors of the encoding layer go to the generic handler, which is
    // per thread; keep them off stderr as well.
    xmlSetGenericErrorFunc(nullptr, IgnoreGenericError);
    xmlSetStructuredErrorFunc(nullptr, IgnoreStructuredError);

    std::unique_ptr<xmlParserCtxt, ParserCtxtDeleter> ctxt(xmlNewParserCtxt());
    if (!ctxt || ctxt->sax == nullptr) {
        return XmlError::Malformed;
    }
    t_doctypeSeen = false;
    ctxt->sax->internalSubset = RefuseInternalSubset;
    ctxt->sax->serror = IgnoreStructuredError;

    // No NOENT (entities would be substituted), no DTDLOAD (the external subset would be
    // read), no HUGE (lifts the expansion limits); NONET keeps the parser off the network
    // should anything still try.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    xmlDocPtr raw =
        xmlCtxtReadMemory(ctxt.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, options);
    std::unique_ptr<_xmlDoc, DocDeleter> doc(raw);
    if (t_doctypeSeen || (doc && (doc->intSubset != nullptr || doc->extSubset != nullptr))) {
        return XmlError::DocumentTypeRefused;
    }
    if (!doc || ctxt->wellFormed == 0 || xmlDocGetRootElement(doc.get()) == nullptr) {
        return XmlError::Malformed;
    }
    m_doc = std::move(doc);
    return XmlError::None;
}

const char* XmlErrorName(XmlError error) {
    switch (error) {
        case XmlError::None:
            return "None";
        case XmlError::Empty:
            return "Empty";
        case XmlError::Malformed:
            return "Malformed";
        case XmlError::DocumentTypeRefused:
            return "DocumentTypeRefused";
        case XmlError::TooLarge:
            return "TooLarge";
    }
    return "Unknown";
}

}  // namespace velmora::platform
