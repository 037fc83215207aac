/*
 * Drives a promo component through a real engine, a loopback HTTP server and a per-test data
 * folder, then checks what it leaves in the store, on disk, in the log and on screen. Hand-over
 * passes parallel lists of store links and image addresses; list position ties together the keys
 * storeLink, imgLink, ImageName_ and Imageclick_. Downloads finish over later frames, so the tests
 * settle the pass before looking at results. Showing then draws a random position, and playLink
 * acts on the position last drawn.
 */
#include "promo/promo_image.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "ads/ads_test_support.h"
#include "io/files.h"
#include "io/links.h"
#include "engine/log.h"
#include "engine/random.h"
#include "io/store.h"
#include "presentation/ui.h"

namespace ms::test {
namespace {

// Some log line holds `text`.
bool logMentions(const std::string& text) {
    for (auto& l : log::lines())
        if (l.text.find(text) != std::string::npos) return true;
    return false;
}

namespace fs = std::filesystem;

class PromoTest : public AdsTest {
  protected:
    void SetUp() override {
        AdsTest::SetUp();
        promo = makePromo();
    }
    // Builds a fresh pop-up, image and component and points popup and img at the new ones. Tests
    // call it again after destroying the old component, to imitate a later start with the same
    // store and files.
    Promo_Image* makePromo() {
        popup = engine().createObject("PromoPopup");
        img = popup->addComponent<UIImage>();
        auto* p = engine().createObject("Promo")->addComponent<Promo_Image>();
        // Must be set before the step below, since that step is when the component starts and
        // hides its pop-up.
        p->promoImage = img;
        engine().step();
        return p;
    }
    // Hands over and waits for the download pass to finish.
    void handOver(const std::vector<std::string>& stores, const std::vector<std::string>& images) {
        promo->PromoLinks(stores, images);
        settlePass();
    }
    // Downloads, then pictures decoded and written off the frame loop, one after another.
    void settlePass() {
        // One settle is not enough: work done off the frame loop can finish later and lead to
        // another download. The loop repeats until the component is idle, and the deadline turns a
        // stuck pass into a failure instead of an endless loop.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        do {
            settle();
        } while (promo->busy() && std::chrono::steady_clock::now() < deadline);
        EXPECT_FALSE(promo->busy());
    }
    // Three promos on the server, told apart by their width (10, 11, 12 pixels).
    void threePromos() {
        // Position i gets width 10 + i, so a shown width of 12 proves that the picture of position
        // 2 is on show.
        for (int i = 0; i < 3; ++i) server.serveBytes("/p/" + std::to_string(i) + ".png", pngOf(10 + i, 4));
        handOver({"https://s.example/0", "https://s.example/1", "https://s.example/2"},
                 {server.url("/p/0.png"), server.url("/p/1.png"), server.url("/p/2.png")});
    }
    // The width of the picture on show, or -1 when the pop-up is hidden.
    int shownWidth() const {
        if (!popup->activeSelf() || !img->texture()) return -1;
        return img->texture()->w;
    }
    std::set<fs::path> filesUnder(const fs::path& root) const {
        // Paths are kept relative to root so that two snapshots can be compared and the first path
        // element names the top-level folder.
        std::set<fs::path> out;
        for (auto& e : fs::recursive_directory_iterator(root))
            if (e.is_regular_file()) out.insert(fs::relative(e.path(), root));
        return out;
    }

    LoopbackServer server;
    // These three point at engine objects and dangle once those are destroyed; makePromo must
    // assign them again before further use.
    Promo_Image* promo = nullptr;
    SceneObject* popup = nullptr;
    UIImage* img = nullptr;
};

TEST_F(PromoTest, StartRegistersAndHidesThePopUp) {
    EXPECT_EQ(Promo_Image::ins.get(), promo);
    EXPECT_FALSE(popup->activeSelf());
}

TEST_F(PromoTest, HandOverStoresLinksAndEachPositionFileOnce) {
    server.serveBytes("/p/a.png", pngOf(8, 8, 10));
    server.serveBytes("/p/b.png", pngOf(9, 9, 20));
    handOver({"https://s.example/a", "market://details?id=b"},
             {server.url("/p/a.png"), server.url("/p/b.png")});
    EXPECT_TRUE(log::contains("image "));
    EXPECT_EQ(store().getString("storeLink0"), "https://s.example/a");
    EXPECT_EQ(store().getString("storeLink1"), "market://details?id=b");
    EXPECT_EQ(store().getString("imgLink1"), server.url("/p/b.png"));
    EXPECT_EQ(store().getString("ImageName_0"), "a.png");
    EXPECT_EQ(store().getString("ImageName_1"), "b.png");
    auto first = readFile(Promo_Image::folder() / "a.png");
    ASSERT_TRUE(first);
    EXPECT_EQ(image::decode(*first)->w, 8);

    // Every hand-over downloads again, but a stored position keeps its file.
    server.serveBytes("/p/a.png", pngOf(30, 30, 99));
    // The second download is counted by the server, yet its 30-pixel picture is dropped because
    // position 0 already has a name in the store.
    handOver({"https://s.example/a", "market://details?id=b"},
             {server.url("/p/a.png"), server.url("/p/b.png")});
    EXPECT_EQ(server.hitsOf("/p/a.png"), 2);
    EXPECT_EQ(readFile(Promo_Image::folder() / "a.png"), first);

    // Even when the document moves the position to another address.
    server.serveBytes("/p/c.png", pngOf(5, 5));
    handOver({"https://s.example/a"}, {server.url("/p/c.png")});
    EXPECT_EQ(store().getString("ImageName_0"), "a.png");
    EXPECT_FALSE(fileExists(Promo_Image::folder() / "c.png"));
}

TEST_F(PromoTest, AJpegNamedImageIsStoredUnderThatNameAsPng) {
    // The body is PNG although the address ends in .jpg; the stored name follows the address while
    // the file content starts with the PNG signature.
    server.serveBytes("/shots/cover.jpg", pngOf(6, 3));
    handOver({"https://s.example/x"}, {server.url("/shots/cover.jpg")});
    EXPECT_EQ(store().getString("ImageName_0"), "cover.jpg");
    auto bytes = readFile(Promo_Image::folder() / "cover.jpg");
    ASSERT_TRUE(bytes);
    // Asserted, not just expected, because the next check reads eight bytes and would run past the
    // end of a shorter file.
    ASSERT_GE(bytes->size(), 8u);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes->begin(), bytes->begin() + 8),
              (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}));
    EXPECT_TRUE(log::contains("cover.jpg"));
}

TEST_F(PromoTest, MoreImagesThanStoreLinksLeavesTheExtraPositionEmpty) {
    for (const char* n : {"/p/0.png", "/p/1.png", "/p/2.png"}) server.serveBytes(n, pngOf(4, 4));
    handOver({"https://s.example/0", "https://s.example/1"},
             {server.url("/p/0.png"), server.url("/p/1.png"), server.url("/p/2.png")});
    EXPECT_EQ(store().getString("ImageName_0"), "0.png");
    EXPECT_EQ(store().getString("ImageName_1"), "1.png");
    EXPECT_EQ(store().getString("ImageName_2"), "");
    // Position 2 has an image address but no store link, so it is not even requested. It still
    // counts in img_Links, which keeps it in the range of the draw.
    EXPECT_EQ(server.hitsOf("/p/2.png"), 0);
    EXPECT_EQ(promo->img_Links.size(), 3u);

    // Drawn, position 2 shows nothing and no other position is tried.
    for (std::uint64_t s = 1; s < 200; ++s) {
        // Seeding makes the draw repeatable: the first below(3) tells whether this seed gives 2,
        // and seeding again lets showPopUp draw the same number. The probe must match the
        // component's own first draw, which the random_No check confirms.
        random().seed(s);
        if (random().below(3) != 2) continue;
        random().seed(s);
        promo->showPopUp();
        EXPECT_EQ(promo->random_No, 2);
        EXPECT_EQ(shownWidth(), -1);
        return;
    }
    FAIL() << "no seed draws position 2";
}

TEST_F(PromoTest, FewerImagesThanStoreLinksEndsTheHandOverWithoutDownloads) {
    server.serveBytes("/p/0.png", pngOf(4, 4));
    // The links are stored before the lengths are compared, so storeLink1 is there although the
    // hand-over returns false and requests nothing.
    EXPECT_FALSE(promo->PromoLinks({"https://s.example/0", "https://s.example/1"}, {server.url("/p/0.png")}));
    settle();
    EXPECT_EQ(store().getString("storeLink1"), "https://s.example/1");
    EXPECT_FALSE(log::contains("image "));
    EXPECT_TRUE(server.hits().empty());
}

TEST_F(PromoTest, AFailedDownloadIsLoggedAndTriedAgainNextTime) {
    handOver({"https://s.example/0"}, {server.url("/p/late.png")});  // 404
    EXPECT_TRUE(log::contains("HTTP 404"));
    // The name is written only after success; its absence is what lets the next hand-over fill the
    // position.
    EXPECT_EQ(store().getString("ImageName_0"), "");
    server.serveBytes("/p/late.png", pngOf(4, 4));
    handOver({"https://s.example/0"}, {server.url("/p/late.png")});
    EXPECT_EQ(store().getString("ImageName_0"), "late.png");
}

TEST_F(PromoTest, BodyThatIsNoImageStoresNothing) {
    server.serveText("/p/x.png", "not an image");
    handOver({"https://s.example/0"}, {server.url("/p/x.png")});
    EXPECT_EQ(store().getString("ImageName_0"), "");
    EXPECT_FALSE(fs::exists(Promo_Image::folder() / "x.png"));
}

TEST_F(PromoTest, APictureTooLargeToShowIsRefusedAndTheOthersStored) {
    // 4096x4096 is 16,777,216 pixels, while 2048x2 is just 4,096. The large one comes first, so
    // the second being stored shows that a refusal does not end the pass.
    server.serveBytes("/p/huge.png", pngOf(4096, 4096));  // a few kilobytes of one colour
    server.serveBytes("/p/fine.png", pngOf(2048, 2));
    handOver({"https://s.example/0", "https://s.example/1"},
             {server.url("/p/huge.png"), server.url("/p/fine.png")});
    EXPECT_EQ(store().getString("ImageName_0"), "");
    EXPECT_FALSE(fs::exists(Promo_Image::folder() / "huge.png"));
    EXPECT_TRUE(log::contains("promo image 0 (huge.png): image of 4096x4096 exceeds the pixel limit"));
    EXPECT_EQ(store().getString("ImageName_1"), "fine.png");
    EXPECT_EQ(promo->LoadSprite("fine.png")->w, 2048);
}

// A promo folder planted as a link would put the downloads wherever it leads.
TEST_F(PromoTest, APromoFolderThatIsALinkReceivesNothing) {
    // The suffix is added to the string, not as a path element, so this folder is a sibling of the
    // data folder and not inside it.
    const fs::path outside = dataDir().string() + "-outside";
    fs::create_directories(outside);
    // Creating the link throws if the promo folder already exists, so this has to come before
    // anything is saved.
    fs::create_directory_symlink(outside, Promo_Image::folder());
    server.serveBytes("/p/a.png", pngOf(4, 4));
    handOver({"https://s.example/0"}, {server.url("/p/a.png")});
    // One RGBA pixel, four bytes, to try SaveTexture directly as well as through a download.
    image::Image pic;
    pic.w = pic.h = 1;
    pic.rgba.assign(4, 9);
    EXPECT_FALSE(promo->SaveTexture(pic, "b.png"));
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_EQ(store().getString("ImageName_0"), "");
    EXPECT_TRUE(logMentions("promo image 0 not written: " + Promo_Image::folder().string() +
                            " is a symbolic link, not followed"));
    // Removes the link itself, not its target; the real folder goes next.
    fs::remove(Promo_Image::folder());
    fs::remove_all(outside);
}

TEST_F(PromoTest, PopUpShowsADownloadedPicture) {
    threePromos();
    promo->showPopUp();
    EXPECT_TRUE(log::contains("In"));
    EXPECT_TRUE(log::contains("Not Clicked"));
    EXPECT_EQ(shownWidth(), 10 + promo->random_No);
    promo->destroyPopUp();
    EXPECT_FALSE(popup->activeSelf());
}

TEST_F(PromoTest, NothingShowsBeforeAHandOverEvenWithFilesFromEarlierRuns) {
    threePromos();
    // The store entries and files outlive the component, but the addresses handed over do not, so
    // the new one has nothing to draw from.
    engine().destroy(&promo->object());
    engine().step();
    promo = makePromo();
    promo->showPopUp();
    EXPECT_EQ(shownWidth(), -1);
}

TEST_F(PromoTest, DrawsSkipPromosAlreadyOpened) {
    threePromos();
    store().setInt("Imageclick_1", 1);
    // A newly created component, as on a later start.
    engine().destroy(&promo->object());
    engine().step();
    promo = makePromo();
    threePromos();
    int redraws = 0;
    for (std::uint64_t s = 1; s <= 30; ++s) {
        SCOPED_TRACE(s);
        random().seed(s);
        // Cleared for each seed so that the counts below belong to a single showPopUp.
        log::clear();
        promo->destroyPopUp();
        promo->clicked = 0;  // as a newly created component: the count only ever grows
        promo->showPopUp();
        EXPECT_NE(promo->random_No, 1);
        EXPECT_TRUE(shownWidth() == 10 || shownWidth() == 12);
        // Each draw that lands on an opened promo logs "Clicked" and adds to clicked; the draw
        // that is shown logs "Not Clicked". Draws of 1, 1, 0 give two of the former, one of the
        // latter, and width 10.
        EXPECT_EQ(log::count("Not Clicked"), 1);
        EXPECT_EQ(log::count("Clicked"), promo->clicked);
        redraws += promo->clicked;
    }
    EXPECT_GT(redraws, 0);  // position 1 was drawn, and drawn again
}

TEST_F(PromoTest, AllOpenedGivesUpAfterOneDrawEachAndThenAtOnce) {
    threePromos();
    for (int i = 0; i < 3; ++i) store().setInt("Imageclick_" + std::to_string(i), 1);
    log::clear();
    promo->showPopUp();
    // With three positions, three opened draws use up the allowance. clicked is not reset between
    // calls, so the second showPopUp stops after its first draw.
    EXPECT_EQ(log::count("Clicked"), 3);
    EXPECT_EQ(shownWidth(), -1);
    log::clear();
    promo->showPopUp();
    EXPECT_EQ(log::count("Clicked"), 1);
    EXPECT_EQ(shownWidth(), -1);
}

TEST_F(PromoTest, PlayLinkOpensTheDrawnStoreLinkAndMarksIt) {
    threePromos();
    // Both conditions are needed: random_No alone could be 2 without a picture on show, and the
    // width proves the pop-up is up. The assertion bounds the search.
    for (std::uint64_t s = 1; promo->random_No != 2 || shownWidth() != 12; ++s) {
        ASSERT_LT(s, 500u);
        random().seed(s);
        promo->showPopUp();
    }
    promo->playLink("ignored");
    EXPECT_EQ(links::requests(), std::vector<std::string>{"https://s.example/2"});
    EXPECT_EQ(store().getInt("Imageclick_2"), 1);
    EXPECT_FALSE(popup->activeSelf());
}

TEST_F(PromoTest, PlayLinkOpensOnlyWebAndStoreLinks) {
    for (int i = 0; i < 2; ++i) server.serveBytes("/p/" + std::to_string(i) + ".png", pngOf(4, 4));
    handOver({"javascript:alert(1)", "file:///etc/passwd"}, {server.url("/p/0.png"), server.url("/p/1.png")});
    for (int i : {0, 1}) {
        // Sets the position directly, bypassing the draw, so both links are tried whatever the
        // random numbers are.
        promo->random_No = i;
        promo->playLink("");
    }
    EXPECT_TRUE(links::requests().empty());
}

TEST_F(PromoTest, PlayLinkBeforeAnyHandOverDoesNothing) {
    promo->playLink("");
    EXPECT_TRUE(links::requests().empty());
    // Checks for the key itself, since reading a missing integer could not be told from a stored
    // zero.
    EXPECT_FALSE(store().hasKey("Imageclick_0"));
}

// Names come from the network: none may reach outside the promo folder, and each reads back.
TEST_F(PromoTest, HostileNamesStayInsideThePromoFolder) {
    const fs::path data = dataDir();
    const auto before = filesUnder(data);
    image::Image pic;
    pic.w = pic.h = 2;
    // 2 x 2 pixels of four bytes each make 16.
    pic.rgba.assign(16, 7);
    // The explicit length 4 keeps the embedded null and the letters after it; a plain literal
    // would end at "n". The character set searched below needs its length for the same reason.
    const std::vector<std::string> names{
        "../x.png",      "a\\b", "",         ".",      "..",
        "..\\..\\y.png", "c\nd", "/abs.png", "ok.png", std::string("n\0ul", 4)};
    std::set<std::string> made;
    for (const std::string& n : names) {
        SCOPED_TRACE(n);
        const std::string safe = Promo_Image::safeFileName(n);
        EXPECT_FALSE(safe.empty());
        EXPECT_EQ(safe.find_first_of(std::string("/\\\n\0", 4)), std::string::npos);
        EXPECT_TRUE(safe != "." && safe != "..");
        made.insert(safe);
        ASSERT_TRUE(promo->SaveTexture(pic, n));
        // The empty name is saved too, but reading it back is left to the download test, which
        // loads it by its safe name.
        if (!n.empty()) {
            EXPECT_TRUE(promo->LoadSprite(n));
        }
    }
    EXPECT_EQ(made.size(), names.size());  // different names never share a file
    EXPECT_EQ(Promo_Image::safeFileName("ok.png"), "ok.png");
    EXPECT_EQ(Promo_Image::safeFileName("cover.jpg?v=2"), "cover.jpg?v=2");
    for (const fs::path& f : filesUnder(data)) {
        if (before.count(f)) continue;
        EXPECT_EQ(*f.begin(), "promo") << f;
    }
    // The snapshot covers the data folder alone, so a "../x.png" resolved against that folder
    // would escape it unseen without this check.
    EXPECT_FALSE(fs::exists(data.parent_path() / "x.png"));
}

TEST_F(PromoTest, DownloadedImageWithAnUnsafeLastSegmentIsStoredUnderASafeName) {
    // The file name is the last segment of the address: a backslash name for the first, and
    // nothing at all for the second, which ends in a slash.
    server.serveBytes("/p/a\\b", pngOf(3, 3));
    server.serveBytes("/p/", pngOf(5, 5));
    handOver({"https://s.example/0", "https://s.example/1"}, {server.url("/p/a\\b"), server.url("/p/")});
    const std::string n0 = store().getString("ImageName_0");
    const std::string n1 = store().getString("ImageName_1");
    EXPECT_EQ(n0, Promo_Image::safeFileName("a\\b"));
    EXPECT_EQ(n1, Promo_Image::safeFileName(""));
    EXPECT_TRUE(fileExists(Promo_Image::folder() / n0));
    EXPECT_TRUE(fileExists(Promo_Image::folder() / n1));
    // The stored name is already the safe one, so LoadSprite has to find the file from it just as
    // it does from a raw name.
    EXPECT_EQ(promo->LoadSprite(n1)->w, 5);
}

TEST_F(PromoTest, ANameTooLongForTheFileSystemIsShortenedAndThePassGoesOn) {
    // With ".png" the name is 304 bytes, beyond the 255 that common file systems allow for one
    // name.
    const std::string longName(300, 'a');
    server.serveBytes("/p/" + longName + ".png", pngOf(6, 6));
    server.serveBytes("/p/next.png", pngOf(7, 7));
    handOver({"https://s.example/0", "https://s.example/1"},
             {server.url("/p/" + longName + ".png"), server.url("/p/next.png")});
    const std::string n0 = store().getString("ImageName_0");
    EXPECT_LE(n0.size(), Promo_Image::kMaxNameBytes);
    EXPECT_EQ(n0, Promo_Image::safeFileName(longName + ".png"));
    EXPECT_EQ(promo->LoadSprite(n0)->w, 6);
    EXPECT_EQ(store().getString("ImageName_1"), "next.png");  // the pass went on
    EXPECT_EQ(promo->LoadSprite("next.png")->w, 7);
    // Both names share their first 300 characters, so cutting off the tail alone would make them
    // collide; the shortened form must still depend on the whole name.
    EXPECT_NE(Promo_Image::safeFileName(longName + "b.png"), n0);
}

}  // namespace
}  // namespace ms::test
