#pragma once
// Fetches the remote ad document at start-up and hands its content to the sequencer (network lists,
// identifiers) and to the promo component (store and image links). When the download fails the
// sequencer configures itself offline; with no connection at all nothing is configured this run.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/object.h"
#include "engine/routine.h"
#include "io/web.h"
#include "io/xml.h"

namespace ms {

class Reader : public Component {
  public:
    // Path of the document on the configuration server (the host is a platform setting).
    static constexpr const char* kDocumentPath = "/AdsXML/com.vantorix.mechshift.xml";

    std::string url;
    std::vector<std::string> Adids;  // 15 identifier slots; 0 to 12 come from the document
    // Root element of the last document parsed.
    static inline xml::Element xmlObj;

    // A request in flight: filled on the main loop when the answer arrives.
    struct Request {
        bool done = false;
        web::TextOutcome outcome;
    };

    // A real document has one "IDs" element and lists of a few items; beyond these the rest is ignored
    // (logged), so a hostile document cannot hold the frame loop with store writes and downloads.
    static constexpr std::size_t kMaxIdsElements = 16;
    static constexpr std::size_t kMaxListItems = 64;

    // Documents asked for and not yet applied (the title card waits for them, within a limit).
    static inline int requestsInFlight = 0;

    void onStart() override;
    void seturl();
    void SendRequest();
    Routine WaitForRequest(std::shared_ptr<Request> request);
    void getIDs();

    // configHost + kDocumentPath.
    static std::string documentAddress();
    // Items separated by ",", taken exactly as written; "" is one empty item.
    static std::vector<std::string> splitList(std::string_view value);
};

}  // namespace ms
