// libFuzzer target for the remote ad document: whatever body the configuration server sends is parsed and
// applied to a live sequencer and promo component (lists, identifiers, store writes, promo links) without
// a crash, a leak or unbounded work. Image links are handed over but never fetched (no network).
#include <cstddef>
#include <cstdint>
#include <string>

#include "ads/ads_sequence.h"
#include "ads/reader.h"
#include "fuzz/fuzz_world.h"
#include "io/xml.h"
#include "presentation/ui.h"
#include "promo/promo_image.h"

namespace {

struct AdWorld : ms::fuzz::World {
    AdWorld() {
        using namespace ms;
        engine().createObject("AdsSequence")->addComponent<AdsSequence>();
        SceneObject* popup = engine().createObject("PromoPopup");
        auto* img = popup->addComponent<UIImage>();
        auto* promo = engine().createObject("Promo")->addComponent<Promo_Image>();
        promo->promoImage = img;
        reader = engine().createObject("Reader")->addComponent<Reader>();
        engine().step();
    }
    ms::Reader* reader = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static AdWorld world;
    const std::string body(reinterpret_cast<const char*>(data), size);
    std::string why;
    auto doc = ms::xml::Document::parse(body, &why);
    if (!doc) {
        if (why.empty()) __builtin_trap();  // every rejection carries its reason
        return 0;
    }
    ms::Reader::xmlObj = doc->root();
    world.reader->getIDs();
    // The promo names that would become files.
    if (ms::Promo_Image* promo = ms::Promo_Image::ins.get())
        for (const std::string& link : promo->img_Links) {
            const std::string name = ms::Promo_Image::safeFileName(ms::Promo_Image::lastSegment(link));
            if (name.empty() || name.size() > ms::Promo_Image::kMaxNameBytes || !ms::dataFile(name))
                __builtin_trap();
        }
    world.settle();
    return 0;
}
