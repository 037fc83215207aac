/*
 * Feeds short XML texts to the parser and checks what the resulting elements answer about names,
 * attributes, children and text. A parsed document must test true before its root is used, and
 * from the root the tests walk down to children and back up to parents. Lookups that find nothing
 * are expected to give nullopt, an empty value or a false element. Malformed texts must yield no
 * document at all.
 */
#include "io/xml.h"

#include <gtest/gtest.h>

namespace ms::test {
namespace {

using xml::Document;
using xml::Element;

TEST(XmlTest, TreeAttributesAndText) {
    auto doc = Document::parse(R"(<?xml version="1.0" encoding="utf-8"?>
<!-- served by the config host -->
<Config version="2">
  <IDs MainMenu="UNITYADS,ADMOBINTERSTITIAL" onReward="" />
  <Other/>
  <IDs MainMenu="UNITYADS, ADMOBINTERSTITIAL" note="a &amp; b &lt;c&gt;">hello <![CDATA[<raw>]]> world</IDs>
  <ids MainMenu="lower"/>
</Config>)");
    ASSERT_TRUE(doc);
    Element root = doc->root();
    EXPECT_EQ(root.name(), "Config");
    EXPECT_EQ(root.attribute("version"), "2");
    EXPECT_FALSE(root.parent());
    // IDs, Other, IDs and ids make four: the blanks between tags add no children.
    EXPECT_EQ(root.children().size(), 4u);

    auto ids = root.children("IDs");  // exact, case-sensitive
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0].attribute("MainMenu"), "UNITYADS,ADMOBINTERSTITIAL");
    EXPECT_EQ(ids[1].attribute("MainMenu"), "UNITYADS, ADMOBINTERSTITIAL");  // blanks kept as written
    EXPECT_EQ(ids[0].attribute("onReward"), "");                             // present but empty
    EXPECT_TRUE(ids[0].hasAttribute("onReward"));
    // A missing attribute gives nullopt, which keeps it apart from onReward, present with an empty
    // value.
    EXPECT_EQ(ids[0].attribute("imgLinks"), std::nullopt);
    EXPECT_EQ(ids[0].attribute("mainmenu"), std::nullopt);
    EXPECT_EQ(ids[1].attribute("note"), "a & b <c>");
    // Text joins plain runs and CDATA in order: "hello ", then "<raw>" unparsed, then " world".
    EXPECT_EQ(ids[1].text(), "hello <raw> world");
    EXPECT_EQ(ids[1].parent().name(), "Config");
    EXPECT_EQ(root.child("ids").attribute("MainMenu"), "lower");
    EXPECT_FALSE(root.child("Missing"));

    auto attrs = ids[0].attributes();
    ASSERT_EQ(attrs.size(), 2u);
    EXPECT_EQ(attrs[0].first, "MainMenu");
    EXPECT_EQ(attrs[1].first, "onReward");
}

TEST(XmlTest, PrefixedNamesAreNotPlainNames) {
    auto doc = Document::parse(R"(<r xmlns:x="urn:x"><x:IDs a="1"/></r>)");
    ASSERT_TRUE(doc);
    EXPECT_TRUE(doc->root().children("IDs").empty());
    // The prefix stays part of the name, so only the full "x:IDs" matches.
    EXPECT_EQ(doc->root().children("x:IDs").size(), 1u);
}

TEST(XmlTest, ElementsOutliveTheirDocument) {
    Element kept;
    {
        auto doc = Document::parse("<IDs><IDs MainMenu=\"x\"/></IDs>");
        ASSERT_TRUE(doc);
        // The document dies at the end of this block, so the element must keep the tree alive
        // itself.
        kept = doc->root();
    }
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept.name(), "IDs");
    EXPECT_EQ(kept.children("IDs").at(0).attribute("MainMenu"), "x");
}

TEST(XmlTest, NullElementAnswersNothing) {
    Element none;
    EXPECT_FALSE(none);
    EXPECT_EQ(none.name(), "");
    EXPECT_EQ(none.attribute("a"), std::nullopt);
    EXPECT_TRUE(none.children().empty());
    EXPECT_TRUE(none.children("x").empty());
    EXPECT_EQ(none.text(), "");
    EXPECT_FALSE(none.child("x"));
    EXPECT_FALSE(none.parent());
}

TEST(XmlTest, NotWellFormedIsRefused) {
    // Covers blank input, unclosed or crossed tags, repeated attributes at the root and deeper,
    // two roots and an unquoted value.
    const char* bad[] = {
        "",
        "   ",
        "just text",
        "<a><b></a>",
        "<a>",
        "<a x=\"1\" x=\"2\"/>",
        "<a><b y=\"1\" z=\"2\" y=\"3\"/></a>",
        "<a/><b/>",
        "<a x=1/>",
        "<html><body>502 Bad Gateway</body>",
    };
    for (const char* text : bad) {
        std::string error;
        EXPECT_FALSE(Document::parse(text, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

}  // namespace
}  // namespace ms::test
