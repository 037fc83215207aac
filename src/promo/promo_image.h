#pragma once
// The cross-promotion pop-up: images of the maker's other games, downloaded once per position, kept as
// PNG files, and shown at random among the promos whose store link the player has not opened yet.
//
// Cached files live in their own folder under the data folder. Their names come from the network, so a
// name that could leave that folder (empty, ".", "..", a separator, a control character) is replaced by a
// safe one derived from it; any other name is used as it is.
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "io/image.h"
#include "engine/object.h"
#include "engine/ref.h"
#include "engine/routine.h"

namespace ms {

class UIImage;

class Promo_Image : public Component {
  public:
    // The live component, set when it starts.
    static inline Ref<Promo_Image> ins;

    Ref<UIImage> promoImage;  // the pop-up: shown, hidden and given its picture
    std::vector<std::string> store_Ids;
    std::vector<std::string> img_Links;  // its length is the number of promos
    int random_No = 0;
    int clicked = 0;

    ~Promo_Image() override;
    void onStart() override;

    // Stores the links and starts a download pass. False (nothing downloaded) when the image list is
    // shorter than the store list.
    bool PromoLinks(const std::vector<std::string>& storeIds, const std::vector<std::string>& imgLinks);
    // One request at a time, each position stored once.
    Routine GetTexture();
    void showPopUp();
    void destroyPopUp();
    // The pop-up's click: opens the drawn promo's store link (the argument is not used).
    void playLink(const std::string& link);
    // The stored picture of that name, or nothing.
    std::shared_ptr<const image::Image> LoadSprite(const std::string& name);
    // Writes the PNG encoding; false when it could not be written.
    bool SaveTexture(const image::Image& texture, const std::string& imgname);
    // True while a download pass or an image being decoded and written is under way.
    bool busy() const { return *passes_ > 0; }

    // Where the promo files are kept.
    static std::filesystem::path folder();
    // folder() when it is a folder of its own (created when missing); nothing, with the reason, when a link
    // or a file stands there: the images would land wherever it leads.
    static std::optional<std::filesystem::path> writableFolder(std::string* why);
    // A promo is shown in a pop-up of a few hundred pixels: bigger pictures are refused before they are
    // decoded (2048 x 2048 RGBA is 16 MiB).
    static constexpr std::size_t kMaxPixels = std::size_t{2048} * 2048;
    // `name` when it is one plain file name of at most kMaxNameBytes; otherwise a safe name made from it
    // (same input, same name), shortened to that size.
    static std::string safeFileName(std::string_view name);
    // File systems take 255 bytes a name; an atomic write adds 12 for its temporary file.
    static constexpr std::size_t kMaxNameBytes = 200;
    // The part of an address after its last "/".
    static std::string lastSegment(std::string_view address);

  private:
    // Decoding and re-encoding a large picture takes a frame's worth of time many times over: it runs on a
    // thread of its own while the pass waits for it. Joined at the latest when the component goes.
    struct Job {
        std::atomic<bool> done{false};
        std::string error;  // empty when written
        std::thread thread;
    };
    std::shared_ptr<Job> startJob(std::vector<std::uint8_t> body, std::filesystem::path file);
    std::vector<std::shared_ptr<Job>> jobs_;
    // Shared with the passes: a pass dropped with the component still counts itself out.
    std::shared_ptr<int> passes_ = std::make_shared<int>(0);
};

}  // namespace ms
