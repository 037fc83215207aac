#include "ads/reader.h"

#include <optional>

#include "ads/ads_sequence.h"
#include "engine/log.h"
#include "io/settings.h"
#include "io/store.h"
#include "promo/promo_image.h"

namespace ms {

namespace {

// Identifier attributes by slot, 0 to 12.
constexpr const char* kIdAttributes[] = {
    "AdmobInterstitialAdUnitID",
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
    "ChartboostAppSignature",
};

// Interstitial lists and their placements, in the order they are applied.
constexpr std::pair<const char*, int> kInterstitialLists[] = {
    {"MainMenu", 0}, {"OnSuccess", 1}, {"OnFailure", 2}, {"LoadingScene1", 4}};

// A list longer than any real one is cut, said once per attribute.
std::vector<std::string> cappedList(std::string_view value, const char* attribute) {
    std::vector<std::string> items = Reader::splitList(value);
    if (items.size() > Reader::kMaxListItems) {
        log::error(std::string("ad document: \"") + attribute + "\" has " + std::to_string(items.size()) +
                   " items; only the first " + std::to_string(Reader::kMaxListItems) + " are used");
        items.resize(Reader::kMaxListItems);
    }
    return items;
}

// The reason in the player's terms: refused, timed out, HTTP status, too large, redirect refused, ...
std::string failureReason(const web::TextOutcome& o) {
    if (!o.error.empty()) return o.error;
    if (o.httpStatus >= 400) return "HTTP " + std::to_string(o.httpStatus);
    return "no answer";
}

}  // namespace

std::string Reader::documentAddress() {
    std::string host = settings::platform().configHost;
    while (!host.empty() && host.back() == '/') host.pop_back();
    return host + kDocumentPath;
}

std::vector<std::string> Reader::splitList(std::string_view value) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = value.find(',', from);
        if (comma == std::string_view::npos) {
            out.emplace_back(value.substr(from));
            return out;
        }
        out.emplace_back(value.substr(from, comma - from));
        from = comma + 1;
    }
}

void Reader::onStart() {
    seturl();
    Adids.assign(kAdIdCount, std::string());
}

void Reader::seturl() {
    url = documentAddress();
    AdsSequence* seq = AdsSequence::instance.get();
    const web::Reachability r = web::reachability();
    if (r == web::Reachability::ReachableViaLocalAreaNetwork ||
        r == web::Reachability::ReachableViaCarrierDataNetwork) {
        SendRequest();
        if (seq) seq->NoInternet = false;
    } else {
        log::info("Internet Not Available...");
        if (seq) seq->NoInternet = true;
    }
}

void Reader::SendRequest() {
    auto request = std::make_shared<Request>();
    // The answer arrives on the main loop; the routine below picks it up.
    web::getText(url, [request](web::TextOutcome outcome) {
        request->outcome = std::move(outcome);
        request->done = true;
    });
    startRoutine(WaitForRequest(request));
}

Routine Reader::WaitForRequest(std::shared_ptr<Request> request) {
    struct InFlight {
        std::string address;
        bool answered = false;
        explicit InFlight(std::string a) : address(std::move(a)) { ++requestsInFlight; }
        ~InFlight() {  // also when the routine is dropped with its scene
            --requestsInFlight;
            if (!answered) log::error("ad document request to " + address + " dropped: its scene ended first");
        }
        InFlight(const InFlight&) = delete;
        InFlight& operator=(const InFlight&) = delete;
    } inFlight(url);
    // A named awaitable: this compiler destroys a temporary one twice inside a coroutine.
    WaitUntil answered{[request] { return request->done; }};
    co_await answered;
    inFlight.answered = true;
    if (!request->outcome.ok) {
        log::error("Error");
        log::error("ad document " + url + ": " + failureReason(request->outcome));
        if (AdsSequence* seq = AdsSequence::instance.get()) {
            seq->InspectorInterstitialAdsInit_Withoutnet();
            seq->InspectorRewardAdsInit_Withoutnet();
            seq->InspectorNativeAdsInit_Withoutnet();
            seq->AdsIdsInit_withoutNet();
        }
        co_return;
    }
    std::string why;
    auto doc = xml::Document::parse(request->outcome.body, &why);
    if (!doc) {
        log::error("ad document is not well-formed: " + why);
        co_return;
    }
    xmlObj = doc->root();
    getIDs();
}

void Reader::getIDs() {
    AdsSequence* seq = AdsSequence::instance.get();
    if (!seq) return;
    if (Adids.size() < static_cast<std::size_t>(kAdIdCount)) Adids.resize(kAdIdCount);
    // Everything later in the document waits on a required attribute; a missing one ends the whole pass.
    auto required = [](const xml::Element& e, const char* name) -> std::optional<std::string> {
        auto v = e.attribute(name);
        if (!v) log::error(std::string("ad document: \"IDs\" lacks \"") + name + "\"");
        return v;
    };
    std::vector<xml::Element> elements = xmlObj.children("IDs");
    if (elements.size() > kMaxIdsElements) {
        log::error("ad document: " + std::to_string(elements.size()) + " \"IDs\" elements; only the first " +
                   std::to_string(kMaxIdsElements) + " are used");
        elements.resize(kMaxIdsElements);
    }
    // Each element writes its identifiers (and promo links) to the store: one commit for the whole
    // document, not one disk sync per value on the frame loop.
    KeyValueStore::Batch batch(store());
    for (const xml::Element& ids : elements) {
        // Promo links are optional: whatever goes wrong here stays here.
        if (Promo_Image* promo = Promo_Image::ins.get()) {
            auto stores = ids.attribute("storeLink");
            auto images = ids.attribute("imgLinks");
            if (stores && images) promo->PromoLinks(cappedList(*stores, "storeLink"), cappedList(*images, "imgLinks"));
        }
        for (auto [name, placement] : kInterstitialLists) {
            auto v = required(ids, name);
            if (!v) return;
            seq->InspectorInterstitialAdsInit(cappedList(*v, name), placement);
        }
        auto reward = required(ids, "onReward");
        if (!reward) return;
        seq->InspectorRewardAdsInit(cappedList(*reward, "onReward"), 3);
        auto native = required(ids, "onNative");
        if (!native) return;
        seq->InspectorNativeAdsInit(cappedList(*native, "onNative"), 3);
        for (int i = 0; i < static_cast<int>(std::size(kIdAttributes)); ++i) {
            auto v = required(ids, kIdAttributes[i]);
            if (!v) return;
            Adids[i] = *v;
        }
        seq->AdsIdsInit(Adids);
    }
}

}  // namespace ms
