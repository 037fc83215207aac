#include "promo/promo_image.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/engine.h"
#include "io/files.h"
#include "io/links.h"
#include "engine/log.h"
#include "engine/random.h"
#include "io/store.h"
#include "presentation/ui.h"
#include "io/web.h"

namespace ms {

namespace {

std::string key(const char* prefix, std::size_t i) {
    return prefix + std::to_string(i);
}

bool unsafeChar(unsigned char c) {
    return c == '/' || c == '\\' || c < 0x20 || c == 0x7f;
}

// The PNG encoding of `texture` written to `file`; false with the reason.
bool writePng(const image::Image& texture, const std::filesystem::path& file, std::string* why) {
    const std::vector<std::uint8_t> png = image::encodePng(texture);
    if (png.empty()) {
        *why = "the picture could not be encoded";
        return false;
    }
    return writeFileAtomic(file, png, why);
}

}  // namespace

std::filesystem::path Promo_Image::folder() {
    return dataDir() / "promo";
}

std::optional<std::filesystem::path> Promo_Image::writableFolder(std::string* why) {
    return dataSubdir("promo", why);
}

Promo_Image::~Promo_Image() {
    for (auto& job : jobs_)
        if (job->thread.joinable()) job->thread.join();
}

std::shared_ptr<Promo_Image::Job> Promo_Image::startJob(std::vector<std::uint8_t> body,
                                                        std::filesystem::path file) {
    // Finished jobs are joined as new ones start, so at most one pass's worth stays around.
    std::erase_if(jobs_, [](const std::shared_ptr<Job>& j) {
        if (!j->done.load()) return false;
        if (j->thread.joinable()) j->thread.join();
        return true;
    });
    auto job = std::make_shared<Job>();
    jobs_.push_back(job);
    // The thread touches only its own data and the file: no log, no store, no component.
    auto work = [raw = job.get(), body = std::move(body), file = std::move(file)] {
        std::string why;
        if (auto img = image::decode(body, &why, kMaxPixels)) writePng(*img, file, &why);
        raw->error = std::move(why);
        raw->done.store(true);
    };
#ifdef __EMSCRIPTEN__
    work();  // a page has one thread: the frame that got the download decodes it
#else
    job->thread = std::thread(std::move(work));
#endif
    return job;
}

std::string Promo_Image::safeFileName(std::string_view name) {
    bool safe = !name.empty() && name != "." && name != ".." && name.size() <= kMaxNameBytes;
    for (unsigned char c : name) safe = safe && !unsafeChar(c);
    if (safe) return std::string(name);
    std::string cleaned;
    for (unsigned char c : name) cleaned += unsafeChar(c) ? '_' : static_cast<char>(c);
    if (cleaned.empty() || cleaned == "." || cleaned == "..") cleaned = "promo";
    // The hash keeps two different unsafe names apart once their characters are replaced.
    std::uint32_t h = 2166136261u;
    for (unsigned char c : name) h = (h ^ c) * 16777619u;
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "-%08x", h);
    // Too long for the file system (with the room an atomic write's temporary name needs): keep the start,
    // cut at a character boundary, and the hash.
    const std::size_t room = kMaxNameBytes - std::strlen(suffix);
    if (cleaned.size() > room) {
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(cleaned[cut]) & 0xC0) == 0x80) --cut;
        cleaned.resize(cut);
    }
    return cleaned + suffix;
}

std::string Promo_Image::lastSegment(std::string_view address) {
    const std::size_t slash = address.rfind('/');
    return std::string(slash == std::string_view::npos ? address : address.substr(slash + 1));
}

void Promo_Image::onStart() {
    ins = this;
    if (UIImage* img = promoImage.get()) img->object().setActive(false);
}

bool Promo_Image::PromoLinks(const std::vector<std::string>& storeIds,
                             const std::vector<std::string>& imgLinks) {
    store_Ids.assign(storeIds.size(), std::string());
    img_Links.assign(imgLinks.size(), std::string());
    KeyValueStore& kv = store();
    for (std::size_t i = 0; i < storeIds.size(); ++i) {
        store_Ids[i] = storeIds[i];
        kv.setString(key("storeLink", i), storeIds[i]);
        // Fewer images than store links: the hand-over ends here, without a download pass.
        if (i >= imgLinks.size()) return false;
        img_Links[i] = imgLinks[i];
        kv.setString(key("imgLink", i), imgLinks[i]);
    }
    log::info("image ");
    // An earlier pass still running goes on beside this one.
    startRoutine(GetTexture());
    return true;
}

Routine Promo_Image::GetTexture() {
    ++*passes_;
    struct PassEnd {
        std::shared_ptr<int> passes;
        ~PassEnd() { --*passes; }
    } passEnd{passes_};
    for (std::size_t i = 0; i < img_Links.size(); ++i) {
        const std::string address = img_Links[i];
        auto answer = std::make_shared<std::optional<web::BytesOutcome>>();
        web::getBytes(address, [answer](web::BytesOutcome o) { *answer = std::move(o); });
        // Named: this compiler destroys a temporary awaitable twice inside a coroutine.
        WaitUntil arrived{[answer] { return answer->has_value(); }};
        co_await arrived;
        web::BytesOutcome& o = **answer;
        if (!o.ok) {
            log::error(o.error);
            continue;
        }
        KeyValueStore& kv = store();
        if (!kv.getString(key("ImageName_", i)).empty()) continue;  // stored once, never replaced
        std::string why;
        const auto dir = writableFolder(&why);
        if (!dir) {
            log::error("promo image " + std::to_string(i) + " not written: " + why);
            continue;
        }
        const std::string name = safeFileName(lastSegment(address));
        log::info(name);
        auto job = startJob(std::move(o.body), *dir / name);
        WaitUntil written{[job] { return job->done.load(); }};
        co_await written;
        // Without its file the position would never be shown nor fetched again: the name is stored only
        // once the file is there, so the next hand-over tries again.
        if (!job->error.empty()) {
            log::error("promo image " + std::to_string(i) + " (" + name + "): " + job->error);
            continue;
        }
        kv.setString(key("ImageName_", i), name);
    }
}

bool Promo_Image::SaveTexture(const image::Image& texture, const std::string& imgname) {
    log::info(imgname);
    std::string why;
    const auto dir = writableFolder(&why);
    if (!dir || !writePng(texture, *dir / safeFileName(imgname), &why)) {
        log::error("promo image not written: " + imgname + ": " + why);
        return false;
    }
    return true;
}

std::shared_ptr<const image::Image> Promo_Image::LoadSprite(const std::string& name) {
    if (name.empty()) return nullptr;  // nothing stored under this position yet
    const std::filesystem::path path = folder() / safeFileName(name);
    if (!fileExists(path)) return nullptr;
    auto bytes = readFile(path);
    if (!bytes) return nullptr;
    auto img = image::decode(*bytes, nullptr, kMaxPixels);
    if (!img) return nullptr;
    return std::make_shared<const image::Image>(std::move(*img));
}

void Promo_Image::showPopUp() {
    log::info("In");
    const int n = static_cast<int>(img_Links.size());
    if (n == 0) return;  // no links handed over in this run
    KeyValueStore& kv = store();
    for (;;) {
        const int i = random().below(n);
        random_No = i;
        if (kv.getInt(key("Imageclick_", i)) != 1) {
            log::info("Not Clicked");
            auto picture = LoadSprite(kv.getString(key("ImageName_", i)));
            if (picture) {
                if (UIImage* img = promoImage.get()) {
                    img->object().setActive(true);
                    img->setTexture(std::move(picture));
                }
            }
            return;
        }
        log::info("Clicked");
        clicked += 1;
        if (clicked >= n) return;
    }
}

void Promo_Image::destroyPopUp() {
    if (UIImage* img = promoImage.get()) img->object().setActive(false);
}

void Promo_Image::playLink(const std::string&) {
    if (random_No < 0 || random_No >= static_cast<int>(store_Ids.size())) return;
    // Only http(s) and market links are opened; anything else is refused and logged.
    links::open(store_Ids[random_No]);
    store().setInt(key("Imageclick_", random_No), 1);
    destroyPopUp();
}

}  // namespace ms
