#pragma once
// XML documents as an element tree with attribute access. Names are compared exactly (case-sensitive,
// prefixes are part of the name: no namespace processing).
//
// An Element keeps its document alive, so an element may be stored after the Document that produced it
// is gone. Elements are read-only views; an invalid (null) element answers every query with nothing.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ms::xml {

struct DocumentData;

class Element {
public:
    Element() = default;

    bool valid() const { return node_ != nullptr; }
    explicit operator bool() const { return valid(); }

    std::string name() const;
    // The attribute's value, or nothing when the element has no attribute of that name.
    std::optional<std::string> attribute(std::string_view name) const;
    bool hasAttribute(std::string_view name) const { return attribute(name).has_value(); }
    // Every attribute in document order.
    std::vector<std::pair<std::string, std::string>> attributes() const;
    // The concatenated character data (text and CDATA) directly inside this element.
    std::string text() const;

    // Child elements (not text, comments or processing instructions), in document order.
    std::vector<Element> children() const;
    std::vector<Element> children(std::string_view name) const;
    // The first child element of that name, or an invalid element.
    Element child(std::string_view name) const;
    Element parent() const;  // invalid for the root element

private:
    friend class Document;
    Element(std::shared_ptr<const DocumentData> doc, void* node) : doc_(std::move(doc)), node_(node) {}

    std::shared_ptr<const DocumentData> doc_;
    void* node_ = nullptr;  // the parser's node, kept opaque so no caller needs the parser's headers
};

class Document {
public:
    // Parses a whole document. Not well-formed input (including no root element or more than one, or a
    // repeated attribute) gives nothing, with the reason in *error when given. Character data outside the
    // root element is ignored, not refused.
    static std::optional<Document> parse(std::string_view text, std::string* error = nullptr);

    Element root() const;  // the document element

private:
    explicit Document(std::shared_ptr<const DocumentData> d) : data_(std::move(d)) {}
    std::shared_ptr<const DocumentData> data_;
};

}  // namespace ms::xml
