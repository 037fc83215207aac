/*
 * Registers the promo pop-up component with its image reference and the operations callable by
 * name.
 */
#include "game/register.h"

#include "engine/engine.h"
#include "engine/registry.h"
#include "presentation/ui.h"
#include "promo/promo_image.h"

namespace ms {

void registerPromoComponents(Registry& r) {
    // A function-local static initialises once, so repeated registration adds the reset only once.
    static const bool resetsAdded = [] {
        Engine::addStaticReset([] { Promo_Image::ins.reset(); });
        return true;
    }();
    (void)resetsAdded;

    r.component<Promo_Image>("Promo_Image")
        .field("promoImage", &Promo_Image::promoImage)
        .op("showPopUp", &Promo_Image::showPopUp)
        .op("destroyPopUp", &Promo_Image::destroyPopUp)
        .op("playLink", &Promo_Image::playLink);
}

}  // namespace ms
