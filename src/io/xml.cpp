/*
 * Wraps pugixml so that callers see a document as elements only. Document::parse loads the text,
 * adds checks the parser leaves out and puts the tree in a shared DocumentData; root() gives the
 * first Element, and further ones are reached from it. Each Element pairs an opaque node pointer
 * with a share of that DocumentData, which keeps the node's memory alive. Queries test valid()
 * first, so a chain of lookups may run through a missing element.
 */
#include "io/xml.h"

#include <pugixml.hpp>

#include <string_view>

namespace ms::xml {

// The node pointers held by elements point into this document's memory, so it stays in one place
// behind a shared_ptr and is not changed after parsing.
struct DocumentData {
    pugi::xml_document doc;
};

namespace {

// Undoes the void* of Element: `p` must come from internal_object() of a node whose document is
// still alive.
pugi::xml_node nodeOf(void* p) { return pugi::xml_node(static_cast<pugi::xml_node_struct*>(p)); }

bool isCharacterData(const pugi::xml_node& n) {
    return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata;
}

// Well-formedness the parser leaves unchecked: an attribute name at most once per element.
bool hasDuplicateAttribute(const pugi::xml_node& root) {
    // An explicit stack instead of recursion, so deep nesting cannot exhaust the call stack.
    std::vector<pugi::xml_node> stack{root};
    while (!stack.empty()) {
        pugi::xml_node n = stack.back();
        stack.pop_back();
        for (auto a = n.first_attribute(); a; a = a.next_attribute())
            for (auto b = a.next_attribute(); b; b = b.next_attribute())
                if (std::string_view(a.name()) == b.name()) return true;
        for (auto c : n.children())
            if (c.type() == pugi::node_element) stack.push_back(c);
    }
    return false;
}

}  // namespace

std::string Element::name() const { return valid() ? nodeOf(node_).name() : std::string(); }

// An attribute that is present but empty gives an empty string, not nullopt.
std::optional<std::string> Element::attribute(std::string_view name) const {
    if (!valid()) return std::nullopt;
    for (auto a : nodeOf(node_).attributes())
        if (name == a.name()) return std::string(a.value());
    return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> Element::attributes() const {
    std::vector<std::pair<std::string, std::string>> out;
    if (!valid()) return out;
    for (auto a : nodeOf(node_).attributes()) out.emplace_back(a.name(), a.value());
    return out;
}

// Text inside child elements is left out: for <a>x<b>y</b>z</a> the result on a is "xz".
std::string Element::text() const {
    std::string out;
    if (!valid()) return out;
    for (auto c : nodeOf(node_).children())
        if (isCharacterData(c)) out += c.value();
    return out;
}

std::vector<Element> Element::children() const {
    std::vector<Element> out;
    if (!valid()) return out;
    for (auto c : nodeOf(node_).children())
        if (c.type() == pugi::node_element) out.push_back(Element(doc_, c.internal_object()));
    return out;
}

std::vector<Element> Element::children(std::string_view name) const {
    std::vector<Element> out;
    if (!valid()) return out;
    for (auto c : nodeOf(node_).children())
        if (c.type() == pugi::node_element && name == c.name()) out.push_back(Element(doc_, c.internal_object()));
    return out;
}

Element Element::child(std::string_view name) const {
    if (!valid()) return {};
    for (auto c : nodeOf(node_).children())
        if (c.type() == pugi::node_element && name == c.name()) return Element(doc_, c.internal_object());
    return {};
}

Element Element::parent() const {
    if (!valid()) return {};
    auto p = nodeOf(node_).parent();
    // The parent of the root is the document node, which is no element, so climbing ends here with
    // an invalid Element.
    if (!p || p.type() != pugi::node_element) return {};
    return Element(doc_, p.internal_object());
}

std::optional<Document> Document::parse(std::string_view text, std::string* error) {
    auto data = std::make_shared<DocumentData>();
    // load_buffer works on its own copy, so `text` need not outlive this call.
    pugi::xml_parse_result r = data->doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_auto);
    auto fail = [&](std::string why) -> std::optional<Document> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    if (!r) return fail(std::string(r.description()) + " at offset " + std::to_string(r.offset));
    // The parser is lenient at the top level: a document has exactly one element. (Text beside the root
    // is dropped by the parser rather than refused.)
    int elements = 0;
    for (auto c : data->doc.children())
        if (c.type() == pugi::node_element) ++elements;
    if (elements != 1) return fail(elements == 0 ? "no root element" : "more than one root element");
    // Comes after the count, which ensures that document_element() covers the whole tree.
    if (hasDuplicateAttribute(data->doc.document_element())) return fail("an attribute appears twice in one element");
    return Document(std::move(data));
}

Element Document::root() const {
    return Element(data_, data_->doc.document_element().internal_object());
}

}  // namespace ms::xml
