// A live application's accessibility tree on the AT-SPI bus, read through
// the attribute vocabulary the rules use. Reads are D-Bus calls kept in
// flight many at a time (Wire): when a walk is announced, the elements it
// will need next are fetched while the rules work, so a walk costs about as
// many round trips as the tree is deep, not one per attribute.
// Every call is bounded, the whole tree has a time budget, and an
// application that stops answering is not asked again.
#pragma once

#include <gio/gio.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>  // stable node addresses
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foreground/attr.h"
#include "platform/atspi/roles.h"
#include "platform/atspi/wire.h"

namespace helper::platform::atspi {

// An accessible object: the application's bus name and the object's path.
struct Ref {
    std::string bus;
    std::string path;
    auto operator<=>(const Ref&) const = default;
};

class LiveTree : public ax::AXTree {
  public:
    // Reads go to the accessibility bus until `budget` is spent.
    explicit LiveTree(std::chrono::milliseconds budget);
    ~LiveTree() override;
    LiveTree(const LiveTree&) = delete;
    LiveTree& operator=(const LiveTree&) = delete;

    // The application element of process `pid`; its reads fail while no
    // accessible application of that process is registered.
    ax::Element application(pid_t pid);

    std::optional<ax::Value> copy(ax::Element element, std::string_view name) override;
    void set(ax::Element element, std::string_view name, bool value) override;
    void expectWalk(ax::Element root, const ax::WalkHint& hint) override;

    // Calls sent so far (for benchmarks and tests).
    std::size_t callsSent() const { return callsSent_; }

  private:
    enum Part : int {
        kRole,
        kStates,
        kProps,
        kChildren,
        kText,
        kAttributes,
        kRoleName,
        kDocument,
        kInterfaces,
        kPartCount
    };
    enum class Status : std::uint8_t { kNone, kPending, kDone, kFailed };

    struct Node {
        Ref ref;
        pid_t appPid = 0;                     // > 0 for an application element
        int depth = -1;                       // in the announced walk; -1 when not part of it
        std::vector<std::uint32_t> position;  // child indices from the walk's root
        bool queued = false;
        Status status[kPartCount] = {};
        std::uint32_t role = 0;
        States states;
        std::string name, description, accessibleId;
        std::int32_t childCount = -1;
        ax::Elements children;
        std::string text, roleName;
        bool hasText = false, hasDocument = false;  // from the interface list
        std::map<std::string, std::string> attributes, document;
    };
    using Handler = std::function<void(GVariant* reply, GError* error)>;
    struct Call;

    ax::Element nodeFor(const Ref& ref);
    bool expired() const;
    int callTimeoutMs() const;
    void issue(const std::string& bus, const std::string& path, const char* interface,
               const char* method, GVariant* parameters, Handler handler);
    void send(ax::Element element, Part part);
    void fetchChildrenOneByOne(ax::Element element);
    void received(ax::Element element, Part part, GVariant* reply, GError* error);
    bool basicDone(const Node& node) const;
    std::vector<std::uint32_t> walkKey(const Node& node) const;
    bool fetch(ax::Element element, Part part);  // waits; true when it succeeded
    bool waitWhile(const std::function<bool()>& pending);
    void drain(const std::function<bool()>& pending);
    void pump();
    void basicFetched(ax::Element element);
    bool implements(ax::Element element, bool Node::*interface);  // waits for the list

    std::optional<ax::Value> copyFromApplication(Node& app, ax::Element element,
                                                 std::string_view name);
    std::vector<std::string> applicationBuses(pid_t pid);
    std::optional<ax::Element> activeWindow(pid_t pid, bool& answered);
    std::optional<std::vector<Ref>> focusedIn(ax::Element window);

    Wire* wire_;
    std::chrono::steady_clock::time_point deadline_;
    std::deque<Node> nodes_;  // stable addresses as it grows
    std::map<Ref, ax::Element> byRef_;
    std::map<std::string, bool> deadBuses_;
    std::map<pid_t, std::vector<std::string>> buses_;  // per pid, for this tree's life
    std::optional<ax::WalkHint> hint_;
    // Elements waiting to be fetched, in the order the walk will reach them.
    std::set<std::pair<std::vector<std::uint32_t>, ax::Element>> frontier_;
    int prefetched_ = 0;
    int inFlight_ = 0;
    std::size_t callsSent_ = 0;
};

}  // namespace helper::platform::atspi
