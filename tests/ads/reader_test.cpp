/*
 * Runs a Reader against a loopback HTTP server and checks how the ad document it downloads
 * configures the sequencer, the identifier cache, the ad networks and the promo. A test builds the
 * XML from attribute maps, serves it, then starts the reader and pumps until its work is done. Two
 * parameterised suites carry the variations: one changes the document, the other mostly makes the
 * download fail. Placements 0, 1, 2 and 4 take the document's interstitial lists, placement 3
 * holds the rewarded and native lists, and identifier i is cached under "ID_" followed by i.
 */
#include "ads/reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "ads/ad_adapters.h"
#include "ads/ads_sequence.h"
#include "ads/ads_test_support.h"
#include "engine/log.h"
#include "io/store.h"
#include "presentation/ui.h"
#include "promo/promo_image.h"

namespace ms::test {
namespace {

using IM = MyInterstitialAdsMediation;
using RM = MyRewardedVideoAdsMediation;
using NM = MyNativeAdsMediation;
using Attrs = std::map<std::string, std::string>;

// The path the reader must ask for below the host setting. The shipped example document lies under
// the same path in the dev-server assets.
constexpr const char* kPath = "/AdsXML/com.vantorix.mechshift.xml";

// The order is part of the test: entry i gets the value "v<i>" and must come back as Adids[i] and
// as the key "ID_<i>". UnityadsAppID is entry 5, for example, so the video network must be started
// with "v5". The reader has 15 slots; the last two have no name here and stay empty.
const char* const kIdNames[13] = {"AdmobInterstitialAdUnitID",
                                  "AdmobRewardedVideoAdUnitID",
                                  "AdmobBannerAdUnitID",
                                  "AdmobNativeAdUnitID",
                                  "ApplovinID",
                                  "UnityadsAppID",
                                  "StartappApplicationId",
                                  "FacebookInterstitialUnitId",
                                  "FacebookRewardedUnitId",
                                  "FacebookNativeId",
                                  "FacebookBannerId",
                                  "ChartboostAppID",
                                  "ChartboostAppSignature"};

// Every required attribute with a value; identifiers read "v<index>".
Attrs fullIds() {
    // These lists feed placements 0, 1, 2 and 4 in turn, then the rewarded and native lists of
    // placement 3.
    Attrs a{{"MainMenu", "UNITYADS,ADMOBINTERSTITIAL"},
            {"OnSuccess", "APPLOVININTERSTITIAL,UNITYADS"},
            {"OnFailure", "ADMOBINTERSTITIAL"},
            {"LoadingScene1", "STARTAPPINTERSTITIAL,CHARTBOOST,FACEBOOKINTERSTITIAL"},
            {"onReward", "ADMOBREWARDEDVIDEO,UNITYADSREWARDEDVIDEO"},
            {"onNative", "AdmobNative,FacebookNative"}};
    for (int i = 0; i < 13; ++i) a[kIdNames[i]] = std::string("v").append(std::to_string(i));
    return a;
}

// Values are written without escaping, so they must not hold a quote, an ampersand or a less-than
// sign. Attributes come out sorted by name, as the map keeps them.
std::string element(const std::string& name, const Attrs& attrs) {
    std::string s = "<" + name;
    for (auto& [k, v] : attrs) s += " " + k + "=\"" + v + "\"";
    return s + "/>";
}
std::string document(const std::vector<Attrs>& ids, const std::string& root = "AdsData") {
    std::string s = "<?xml version=\"1.0\"?>\n<" + root + ">";
    for (auto& a : ids) s += element("IDs", a);
    return s + "</" + root + ">";
}
// Takes its map by value, so the caller's copy stays as it was and calls can be nested to change
// several attributes.
Attrs with(Attrs a, const std::string& key, const std::string& value) {
    a[key] = value;
    return a;
}
// Removes the attribute altogether, which the reader treats differently from one that is present
// with an empty value.
Attrs without(Attrs a, const std::string& key) {
    a.erase(key);
    return a;
}

// Adds a loopback server and a sequencer to the ads fixture. The server thread is already
// listening when SetUp runs, since the member is built with the fixture.
class ReaderTest : public AdsTest {
  protected:
    void SetUp() override {
        AdsTest::SetUp();
        // The port is known only at run time, so the host is set here. configure rebuilds its
        // patch on each call, so a test that calls it again has to repeat configHost.
        configure({{"configHost", server.base()}});
        seq = engine().createObject("AdsSequence")->addComponent<AdsSequence>();
        engine().step();
    }
    // A promo component with its pop-up, as the start scene has it.
    Promo_Image* addPromo() {
        SceneObject* popup = engine().createObject("PromoPopup");
        auto* img = popup->addComponent<UIImage>();
        auto* promo = engine().createObject("Promo")->addComponent<Promo_Image>();
        // Set before the first frame, so that the component already has its image when the engine
        // first runs it.
        promo->promoImage = img;
        engine().step();
        return promo;
    }
    // Starts a reader and lets its one request run to the end.
    Reader* startReader() {
        // The answer must be served before this is called. The step gets the request going, and
        // the rounds of settle also cover image downloads that begin while the document is being
        // handled.
        auto* r = engine().createObject("Reader")->addComponent<Reader>();
        engine().step();
        settle();
        return r;
    }
    // An empty optional means that nothing has configured this placement, which is not the same as
    // a list with no items.
    std::optional<std::vector<IM>> interstitials(int p) {
        return seq->scenesArray[p].interstialScene.interstitialAndVideoDetails;
    }
    std::optional<std::vector<RM>> rewarded() {
        return seq->scenesArray[3].rewardedScene.RewardedVideoDetails;
    }
    std::optional<std::vector<NM>> native() { return seq->scenesArray[3].nativeAdScene.NativeDetails; }
    // Looks for the keys and not their values, because an identifier cached as an empty string
    // still counts as written.
    bool anyIdCached() {
        for (int i = 0; i < 15; ++i)
            if (store().hasKey("ID_" + std::to_string(i))) return true;
        return false;
    }
    // The state before any document or fallback was applied. The missing interstitial object
    // stands for networks that were not initialised.
    bool unconfigured() {
        for (int p = 0; p < kPlacementCount; ++p)
            if (interstitials(p)) return false;
        return !rewarded() && !native() && !anyIdCached() && !seq->admob->interstitial;
    }

    // As a member it outlives TearDown, so requests still being waited for there have a server to
    // talk to.
    LoopbackServer server;
    AdsSequence* seq = nullptr;
};

TEST_F(ReaderTest, FullDocumentConfiguresEveryPlacementIdentifierAndCacheKey) {
    Promo_Image* promo = addPromo();
    Attrs ids = fullIds();
    ids["storeLink"] = "market://details?id=a,https://example.invalid/b";
    ids["imgLinks"] = server.url("/img/a.png") + "," + server.url("/img/b.png");
    server.serveText(kPath, document({ids}));
    Reader* r = startReader();

    EXPECT_EQ(r->url, server.base() + kPath);
    EXPECT_EQ(server.hitsOf(kPath), 1);
    EXPECT_FALSE(seq->NoInternet);
    EXPECT_EQ(*interstitials(0), (std::vector<IM>{IM::UNITYADS, IM::ADMOBINTERSTITIAL}));
    EXPECT_EQ(*interstitials(1), (std::vector<IM>{IM::APPLOVININTERSTITIAL, IM::UNITYADS}));
    EXPECT_EQ(*interstitials(2), (std::vector<IM>{IM::ADMOBINTERSTITIAL}));
    // No attribute of the document feeds the interstitial list of placement 3, so it stays unset
    // even here.
    EXPECT_FALSE(interstitials(3));
    EXPECT_EQ(*interstitials(4),
              (std::vector<IM>{IM::STARTAPPINTERSTITIAL, IM::CHARTBOOST, IM::FACEBOOKINTERSTITIAL}));
    EXPECT_EQ(*rewarded(), (std::vector<RM>{RM::ADMOBREWARDEDVIDEO, RM::UNITYADSREWARDEDVIDEO}));
    EXPECT_EQ(*native(), (std::vector<NM>{NM::AdmobNative, NM::FacebookNative}));

    ASSERT_EQ(r->Adids.size(), 15u);
    for (int i = 0; i < 15; ++i) {
        SCOPED_TRACE(i);
        // Slots 13 and 14 must be cached too, as empty strings. The key is asserted apart from the
        // value, since an empty value alone does not prove that anything was written.
        const std::string want = i < 13 ? "v" + std::to_string(i) : "";
        EXPECT_EQ(r->Adids[i], want);
        ASSERT_TRUE(store().hasKey("ID_" + std::to_string(i)));
        EXPECT_EQ(store().getString("ID_" + std::to_string(i)), want);
    }
    EXPECT_EQ(seq->AdIdList.AdmobInterstitialAdUnitID, "v0");
    EXPECT_EQ(seq->AdIdList.ChartboostAppSignature, "v12");
    // The identifiers must also reach the networks: entry 0 the interstitial, entry 5 the video
    // network, entry 4 the preload network.
    EXPECT_EQ(seq->admob->interstitial->adUnitId(), "v0");
    EXPECT_EQ(ads_sdk::video::gameId(), "v5");
    EXPECT_EQ(ads_sdk::preload::sdkKey(), "v4");
    EXPECT_EQ(Reader::xmlObj.name(), "AdsData");

    EXPECT_EQ(promo->store_Ids,
              (std::vector<std::string>{"market://details?id=a", "https://example.invalid/b"}));
    EXPECT_EQ(store().getString("storeLink1"), "https://example.invalid/b");
    EXPECT_EQ(store().getString("imgLink0"), server.url("/img/a.png"));
    // Neither image has an answer, so both get a 404. The server records a hit before it looks the
    // path up, so the request still counts.
    EXPECT_EQ(server.hitsOf("/img/a.png"), 1);
    EXPECT_EQ(server.hitsOf("/img/b.png"), 1);
}

// The slash must not be doubled: the address has to equal the one built from a host without it.
TEST_F(ReaderTest, TheHostSettingMayEndWithASlash) {
    configure({{"configHost", server.base() + "/"}});
    server.serveText(kPath, document({fullIds()}));
    EXPECT_EQ(startReader()->url, server.base() + kPath);
    EXPECT_EQ(server.hitsOf(kPath), 1);
}

TEST_F(ReaderTest, TheShippedExampleDocumentConfiguresEverything) {
    std::ifstream in(std::string(MS_ASSETS_DIR) + "/dev-server" + kPath);
    ASSERT_TRUE(in) << "example document missing";
    std::stringstream text;
    text << in.rdbuf();
    server.serveText(kPath, text.str());
    startReader();
    // Placement 3 is left out because the document has no interstitial list for it.
    for (int p : {0, 1, 2, 4}) EXPECT_TRUE(interstitials(p) && !interstitials(p)->empty()) << p;
    EXPECT_TRUE(rewarded());
    EXPECT_TRUE(native());
    for (int i = 0; i < 13; ++i) EXPECT_FALSE(store().getString("ID_" + std::to_string(i)).empty()) << i;
}

// One document variant and what it must leave behind.
struct DocCase {
    // Becomes part of the test's name, so it must be unique in the suite and made of letters and
    // digits.
    std::string name;
    std::string xml;
    // Takes the base fixture because the derived one is declared further down. The casts in the
    // cases hold because Applies passes itself.
    std::function<void(ReaderTest&)> check;
};

// The using lines make protected members public, as the checks are free lambdas and could not
// reach them otherwise.
class ReaderDocumentTest : public ReaderTest, public ::testing::WithParamInterface<DocCase> {
  public:
    using ReaderTest::interstitials;
    using ReaderTest::native;
    using ReaderTest::rewarded;
    using ReaderTest::seq;
    using ReaderTest::unconfigured;
};

TEST_P(ReaderDocumentTest, Applies) {
    server.serveText(kPath, GetParam().xml);
    startReader();
    EXPECT_FALSE(log::contains("Error"));  // never the offline path
    GetParam().check(*this);
}

// Most cases start from the full document and change one thing, so a failure points at that
// change. The list is built when the tests are registered, before any fixture exists, so a case
// cannot use the server or the engine while it is being built.
std::vector<DocCase> documentCases() {
    const Attrs full = fullIds();
    std::vector<DocCase> c;
    c.push_back(
        {"BareComma", document({with(full, "MainMenu", "UNITYADS,ADMOBINTERSTITIAL")}), [](ReaderTest& t) {
             auto& d = static_cast<ReaderDocumentTest&>(t);
             EXPECT_EQ(*d.interstitials(0), (std::vector<IM>{IM::UNITYADS, IM::ADMOBINTERSTITIAL}));
         }});
    // The second item is " ADMOBINTERSTITIAL" with its blank, which matches no name. An unmatched
    // interstitial is not dropped but becomes FACEBOOKINTERSTITIAL.
    c.push_back(
        {"CommaBlankKeepsTheBlank", document({with(full, "MainMenu", "UNITYADS, ADMOBINTERSTITIAL")}),
         [](ReaderTest& t) {
             auto& d = static_cast<ReaderDocumentTest&>(t);
             EXPECT_EQ(*d.interstitials(0), (std::vector<IM>{IM::UNITYADS, IM::FACEBOOKINTERSTITIAL}));
         }});
    c.push_back({"EmptyValueIsOneEmptyItem", document({with(with(full, "onReward", ""), "OnFailure", "")}),
                 [](ReaderTest& t) {
                     auto& d = static_cast<ReaderDocumentTest&>(t);
                     EXPECT_EQ(*d.rewarded(), (std::vector<RM>{RM::UNITYADSREWARDEDVIDEO}));
                     EXPECT_EQ(*d.interstitials(2), (std::vector<IM>{IM::FACEBOOKINTERSTITIAL}));
                 }});
    // ",UNITYADS," splits into "", "UNITYADS" and "", so three entries come out, the outer two
    // unmatched.
    c.push_back(
        {"EmptyItemsBetweenCommasStay", document({with(full, "OnSuccess", ",UNITYADS,")}), [](ReaderTest& t) {
             auto& d = static_cast<ReaderDocumentTest&>(t);
             EXPECT_EQ(*d.interstitials(1),
                       (std::vector<IM>{IM::FACEBOOKINTERSTITIAL, IM::UNITYADS, IM::FACEBOOKINTERSTITIAL}));
         }});
    c.push_back({"LetterCaseMismatchCountsAsZero",
                 document({with(full, "onNative", "Admobnative,AdmobNative")}), [](ReaderTest& t) {
                     auto& d = static_cast<ReaderDocumentTest&>(t);
                     EXPECT_EQ(*d.native(), (std::vector<NM>{NM::FacebookNative, NM::AdmobNative}));
                 }});
    // The lists are applied one by one in a fixed order. What was set before the gap at OnFailure
    // stays, and what follows, identifiers included, is not reached.
    c.push_back({"MissingListStopsThere", document({without(full, "OnFailure")}), [](ReaderTest& t) {
                     auto& d = static_cast<ReaderDocumentTest&>(t);
                     EXPECT_TRUE(d.interstitials(0));
                     EXPECT_TRUE(d.interstitials(1));
                     EXPECT_FALSE(d.interstitials(2));
                     EXPECT_FALSE(d.interstitials(4));
                     EXPECT_FALSE(d.rewarded());
                     EXPECT_FALSE(d.native());
                     EXPECT_FALSE(store().hasKey("ID_0"));
                     EXPECT_FALSE(d.seq->admob->interstitial);
                 }});
    // The missing name is entry 4, yet entries 0 to 3 are not cached either: the identifiers must
    // all be there before the first is written. The lists come earlier and are kept.
    c.push_back({"MissingIdentifierWritesNoCacheAndInitialisesNothing",
                 document({without(full, "ApplovinID")}), [](ReaderTest& t) {
                     auto& d = static_cast<ReaderDocumentTest&>(t);
                     EXPECT_TRUE(d.interstitials(4));
                     EXPECT_TRUE(d.native());
                     for (int i = 0; i < 15; ++i)
                         EXPECT_FALSE(store().hasKey("ID_" + std::to_string(i))) << i;
                     EXPECT_FALSE(d.seq->admob->interstitial);
                     EXPECT_EQ(ads_sdk::preload::sdkKey(), "");
                 }});
    // The second element sets placement 0 to CHARTBOOST and then stops at the missing OnSuccess,
    // so placement 1 and the identifiers remain those of the first.
    c.push_back(
        {"MissingAttributeInASecondElementKeepsTheFirst",
         document({full, without(with(full, "MainMenu", "CHARTBOOST"), "OnSuccess")}), [](ReaderTest& t) {
             auto& d = static_cast<ReaderDocumentTest&>(t);
             EXPECT_EQ(*d.interstitials(0), (std::vector<IM>{IM::CHARTBOOST}));
             EXPECT_EQ(*d.interstitials(1), (std::vector<IM>{IM::APPLOVININTERSTITIAL, IM::UNITYADS}));
             EXPECT_EQ(store().getString("ID_0"), "v0");
         }});
    // Each complete element initialises the networks, so two of them give two rewarded load
    // requests, and the last identifier wins.
    c.push_back({"LaterElementsOverwriteAndInitialiseAgain",
                 document({full, with(with(full, "MainMenu", "APPLOVININTERSTITIAL"),
                                      "AdmobInterstitialAdUnitID", "second")}),
                 [](ReaderTest& t) {
                     auto& d = static_cast<ReaderDocumentTest&>(t);
                     EXPECT_EQ(*d.interstitials(0), (std::vector<IM>{IM::APPLOVININTERSTITIAL}));
                     EXPECT_EQ(store().getString("ID_0"), "second");
                     EXPECT_EQ(d.seq->admob->interstitial->adUnitId(), "second");
                     EXPECT_EQ(ads_sdk::display::RewardedVideo::instance()->loadRequests(), 2);
                 }});
    // The root's own name is not checked: here it is Root instead of AdsData.
    c.push_back({"OnlyDirectIdsChildrenOfTheRootCount",
                 "<Root>" + element("ids", with(full, "MainMenu", "CHARTBOOST")) + "<Group>" +
                     element("IDs", with(full, "MainMenu", "CHARTBOOST")) + "</Group>" +
                     element("IDs", full) + element("Other", full) + "</Root>",
                 [](ReaderTest& t) {
                     auto& d = static_cast<ReaderDocumentTest&>(t);
                     EXPECT_EQ(*d.interstitials(0), (std::vector<IM>{IM::UNITYADS, IM::ADMOBINTERSTITIAL}));
                 }});
    // The root itself is not looked at as an entry, even when it has the right name and all
    // attributes.
    c.push_back({"RootNamedIdsWithoutIdsChildrenConfiguresNothing", element("IDs", full),
                 [](ReaderTest& t) { EXPECT_TRUE(static_cast<ReaderDocumentTest&>(t).unconfigured()); }});
    c.push_back({"NoIdsChildConfiguresNothing", "<AdsData><Other/></AdsData>",
                 [](ReaderTest& t) { EXPECT_TRUE(static_cast<ReaderDocumentTest&>(t).unconfigured()); }});
    // The IDs element is readable up to the broken closing tag, but nothing of it may be applied.
    // The download itself succeeded, so the offline fallback stays out as well.
    c.push_back({"MalformedBodyConfiguresNothingAndNoFallback",
                 "<AdsData><IDs MainMenu=\"UNITYADS\"></AdsData",
                 [](ReaderTest& t) { EXPECT_TRUE(static_cast<ReaderDocumentTest&>(t).unconfigured()); }});
    return c;
}

INSTANTIATE_TEST_SUITE_P(ReaderDocuments, ReaderDocumentTest, ::testing::ValuesIn(documentCases()),
                         [](const auto& info) { return info.param.name; });

// Store links without image links are not handed over at all, so the promo's list stays empty
// while the rest is configured.
TEST_F(ReaderTest, MissingImageLinksStillConfiguresEverythingButThePromo) {
    Promo_Image* promo = addPromo();
    server.serveText(kPath, document({with(fullIds(), "storeLink", "https://example.invalid/a")}));
    startReader();
    EXPECT_TRUE(interstitials(0) && interstitials(1) && interstitials(2) && interstitials(4));
    EXPECT_TRUE(rewarded() && native());
    EXPECT_EQ(store().getString("ID_12"), "v12");
    EXPECT_TRUE(promo->store_Ids.empty());
    EXPECT_FALSE(log::contains("image "));
}

// Both limits are exceeded at once: 300 elements against 16, and 1 + 199 = 200 items against 64.
// The promo's single store link shows that each pass replaces the list instead of adding to it.
TEST_F(ReaderTest, AHugeDocumentIsCappedAndWrittenInOneGo) {
    Promo_Image* promo = addPromo();
    server.serveBytes("/img/a.png", pngOf(4, 4));
    Attrs ids = fullIds();
    ids["MainMenu"] = "UNITYADS";
    for (int i = 0; i < 199; ++i) ids["MainMenu"] += ",ADMOBINTERSTITIAL";
    ids["storeLink"] = "https://example.invalid/a";
    ids["imgLinks"] = server.url("/img/a.png");
    server.serveText(kPath, document(std::vector<Attrs>(300, ids)));
    startReader();
    EXPECT_TRUE(log::contains("ad document: 300 \"IDs\" elements; only the first 16 are used"));
    EXPECT_TRUE(log::contains("ad document: \"MainMenu\" has 200 items; only the first 64 are used"));
    EXPECT_EQ(interstitials(0)->size(), 64u);
    EXPECT_EQ(server.hitsOf("/img/a.png"), 16);  // one download pass per element used
    EXPECT_EQ(promo->store_Ids.size(), 1u);
    EXPECT_EQ(store().getString("ID_12"), "v12");
}

TEST_F(ReaderTest, ARequestCutOffByTheEndOfItsSceneIsLogged) {
    // The held answer keeps the request in flight while its object is destroyed. startReader
    // cannot be used here, since it would wait for that answer.
    server.serve(kPath, {200, document({fullIds()}), "text/xml", true});
    auto* r = engine().createObject("Reader")->addComponent<Reader>();
    engine().step();
    ASSERT_EQ(Reader::requestsInFlight, 1);
    engine().destroy(&r->object());
    engine().step();
    EXPECT_EQ(Reader::requestsInFlight, 0);
    EXPECT_TRUE(log::contains("ad document request to " + Reader::documentAddress() +
                              " dropped: its scene ended first"));
    // Lets the server's handler return, so that the cancelled request leaves nothing waiting
    // behind it.
    server.release();
    settle();
}

// Two store links meet one image link. The store links are already set when the hand-over fails,
// no image is fetched, and the identifiers are still cached.
TEST_F(ReaderTest, APromoHandOverThatFailsLeavesTheRestAlone) {
    Promo_Image* promo = addPromo();
    Attrs ids = fullIds();
    ids["storeLink"] = "https://example.invalid/a,https://example.invalid/b";
    ids["imgLinks"] = server.url("/img/a.png");  // fewer images than store links
    server.serveText(kPath, document({ids}));
    startReader();
    EXPECT_EQ(promo->store_Ids.size(), 2u);
    EXPECT_FALSE(log::contains("image "));
    EXPECT_EQ(server.hitsOf("/img/a.png"), 0);
    EXPECT_EQ(store().getString("ID_0"), "v0");
}

// What a failed download leaves: the offline fallback, or nothing at all for a body that is not XML.
struct FailureCase {
    std::string name;
    // Runs inside the test body, after SetUp, so it can change the settings as well as the
    // server's answers.
    std::function<void(ReaderTest&, LoopbackServer&)> arrange;
    bool fallback;
    std::string reason = "";  // in the line after "Error"
};

class ReaderFailureTest : public ReaderTest, public ::testing::WithParamInterface<FailureCase> {
  public:
    using ReaderTest::configure;
};

TEST_P(ReaderFailureTest, TakesItsPath) {
    GetParam().arrange(*this, server);
    // One cached identifier, with the others absent, shows that the fallback reads the cache:
    // entry 1 comes back as the rewarded unit while entry 0 stays empty.
    store().setString("ID_1", "cached-rewarded");
    startReader();
    EXPECT_EQ(log::contains("Error"), GetParam().fallback);
    if (GetParam().fallback) {
        // The bare line, then why.
        const auto& lines = log::lines();
        auto error = std::find_if(lines.begin(), lines.end(), [](auto& l) { return l.text == "Error"; });
        // Both positions are asserted before use, because the reason is read from the line right
        // after the bare one.
        ASSERT_NE(error, lines.end());
        ASSERT_NE(error + 1, lines.end());
        EXPECT_EQ((error + 1)->text.rfind("ad document " + Reader::documentAddress() + ": ", 0), 0u)
            << (error + 1)->text;
        EXPECT_NE((error + 1)->text.find(GetParam().reason), std::string::npos) << (error + 1)->text;
        // The fallback fills every placement with four interstitials, including placement 3, which
        // a document leaves unset.
        for (int p = 0; p < kPlacementCount; ++p) EXPECT_EQ(interstitials(p)->size(), 4u) << p;
        EXPECT_EQ(*rewarded(),
                  (std::vector<RM>{RM::UNITYADSREWARDEDVIDEO, RM::ADMOBREWARDEDVIDEO, RM::FACEBOOKREWARDED}));
        EXPECT_EQ(*native(), (std::vector<NM>{NM::FacebookNative, NM::AdmobNative}));
        EXPECT_EQ(seq->AdIdList.AdmobRewardedVideoAdUnitID, "cached-rewarded");
        ASSERT_TRUE(seq->admob->interstitial);  // initialised, with the empty identifier of a first run
        EXPECT_EQ(seq->admob->interstitial->adUnitId(), "");
    } else {
        for (int p = 0; p < kPlacementCount; ++p) EXPECT_FALSE(interstitials(p)) << p;
        EXPECT_FALSE(seq->admob->interstitial);
    }
}

// Http404 arranges nothing, as the server answers 404 for a path it was not given. Http500 sends a
// valid document, so the status alone must decide. MalformedBody arrives with status 200 and
// therefore takes no fallback.
INSTANTIATE_TEST_SUITE_P(
    ReaderOutcomes, ReaderFailureTest,
    ::testing::Values(
        FailureCase{"Http404", [](ReaderTest&, LoopbackServer&) {}, true, "HTTP 404"},
        FailureCase{"Http500",
                    [](ReaderTest&, LoopbackServer& s) { s.serveText(kPath, document({fullIds()}), 500); },
                    true, "HTTP 500"},
        FailureCase{"TooLarge",
                    [](ReaderTest&, LoopbackServer& s) {
                        web::setBodyCap(100);
                        s.serveText(kPath, document({fullIds()}));
                    },
                    true, "larger than 100 bytes"},
        FailureCase{"RedirectRefused",
                    [](ReaderTest&, LoopbackServer& s) {
                        s.serve(kPath, {302, "", "text/plain", false, "file:///etc/passwd"});
                    },
                    true, "redirect refused"},
        FailureCase{"ConnectionRefused",
                    [](ReaderTest& t, LoopbackServer&) {
                        // A second server claims a free port and is stopped again, which leaves an
                        // address where nothing is listening.
                        LoopbackServer gone;
                        const std::string base = gone.base();
                        gone.stop();
                        static_cast<ReaderFailureTest&>(t).configure({{"configHost", base}});
                    },
                    true, "refused"},
        FailureCase{"TimeOut",
                    [](ReaderTest&, LoopbackServer& s) {
                        // The limit is set before the reader starts, and the held answer is sure
                        // to outlast it. The server releases the held handler when it stops.
                        web::setTimeLimit(std::chrono::milliseconds(200));
                        s.serve(kPath, {200, document({fullIds()}), "text/xml", true});
                    },
                    true, "timed out"},
        FailureCase{"MalformedBody",
                    [](ReaderTest&, LoopbackServer& s) { s.serveText(kPath, "<AdsData><IDs"); }, false}),
    [](const auto& info) { return info.param.name; });

// The server is up and its host configured, so an empty hit list shows that the reader did not
// even try.
TEST_F(ReaderTest, NoConnectivityMeansNoRequestAndNoFallback) {
    configure({{"configHost", server.base()}, {"reachability", "none"}});
    startReader();
    EXPECT_TRUE(log::contains("Internet Not Available..."));
    EXPECT_TRUE(seq->NoInternet);
    EXPECT_TRUE(server.hits().empty());
    EXPECT_FALSE(log::contains("Error"));
    EXPECT_TRUE(unconfigured());
}

TEST_F(ReaderTest, CarrierDataCountsAsConnected) {
    configure({{"configHost", server.base()}, {"reachability", "carrier"}});
    // Set beforehand, so the check below proves that the reader clears the flag and not just that
    // it started out false.
    seq->NoInternet = true;
    server.serveText(kPath, document({fullIds()}));
    startReader();
    EXPECT_FALSE(seq->NoInternet);
    EXPECT_EQ(server.hitsOf(kPath), 1);
}

// The second document replaces the first under the same path. Two hits and the new identifier show
// that nothing was reused from the earlier run.
TEST_F(ReaderTest, EnteringTheStartSceneAgainRunsTheWholeSequenceAgain) {
    server.serveText(kPath, document({fullIds()}));
    engine().destroy(&startReader()->object());
    server.serveText(kPath, document({with(fullIds(), "AdmobInterstitialAdUnitID", "again")}));
    startReader();
    EXPECT_EQ(server.hitsOf(kPath), 2);
    EXPECT_EQ(store().getString("ID_0"), "again");
}

// splitList is static and needs neither engine nor server, so this is a plain test without the
// fixture.
TEST(ReaderSplit, ItemsAreTakenExactlyAsWritten) {
    using V = std::vector<std::string>;
    EXPECT_EQ(Reader::splitList(""), V{""});
    EXPECT_EQ(Reader::splitList("a"), V{"a"});
    EXPECT_EQ(Reader::splitList("a,b"), (V{"a", "b"}));
    EXPECT_EQ(Reader::splitList("a, b"), (V{"a", " b"}));
    // A text with n commas gives n + 1 items: the three commas here give four, with the empty ones
    // kept at both ends.
    EXPECT_EQ(Reader::splitList(",a,,"), (V{"", "a", "", ""}));
}

}  // namespace
}  // namespace ms::test
