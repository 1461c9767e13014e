// The accessibility vocabulary over AT-SPI D-Bus calls, fetched ahead of a
// walk with many calls in flight.
#include "platform/atspi/live_tree.h"

#include <atspi/atspi-constants.h>

#include <algorithm>

#include "platform/atspi/a11y_bus.h"
#include "platform/atspi/active_window_title.h"
#include "platform/atspi/focus_tracker.h"
#include "platform/atspi/registry_watch.h"
#include "platform/session/bus.h"

namespace helper::platform::atspi {
namespace {

constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kTextInterface = "org.a11y.atspi.Text";
constexpr const char* kDocumentInterface = "org.a11y.atspi.Document";
constexpr const char* kCollection = "org.a11y.atspi.Collection";

// Calls in flight at once while prefetching: enough to keep an application
// busy without flooding the bus.
constexpr int kMaxInFlight = 96;
// Elements fetched ahead beyond what the walk will examine.
constexpr int kPrefetchSlack = 32;
// Containers with more children than this are read child by child: one
// GetChildren call for thousands of children can take the application
// longer than a call may last. No walk examines more than kMaxChildren.
constexpr std::int32_t kBulkChildren = 1024;
constexpr std::int32_t kMaxChildren = 4096;
constexpr int kChildCallsInFlight = 32;
// Characters of a text asked for at most: no reader keeps more (ax cuts
// each text to 32 KiB, the focus rules need only the first few hundred),
// and an application cannot make one reply of megabytes.
constexpr std::int32_t kMaxTextCharacters = 32 * 1024;

bool applicationGone(const GError* error) {
    return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_DISCONNECTED) ||
           g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED);
}

std::vector<Ref> refsOf(GVariant* list) {
    std::vector<Ref> refs;
    GVariantIter iter;
    g_variant_iter_init(&iter, list);
    const gchar* bus = nullptr;
    const gchar* path = nullptr;
    while (g_variant_iter_next(&iter, "(&s&o)", &bus, &path)) refs.push_back({bus, path});
    return refs;
}

std::map<std::string, std::string> attributesOf(GVariant* dict) {
    std::map<std::string, std::string> out;
    GVariantIter iter;
    g_variant_iter_init(&iter, dict);
    const gchar* key = nullptr;
    const gchar* value = nullptr;
    while (g_variant_iter_next(&iter, "{&s&s}", &key, &value)) out[key] = value;
    return out;
}

// Unique bus name -> process id, kept across commands for the same bus
// connection and pruned to the applications the registry lists.
struct PidCache {
    std::uint64_t connection = 0;  // unique names mean nothing on another connection
    std::map<std::string, pid_t> pids;
    // Names whose lookup failed: a unique name never changes its owner, so
    // it is not asked again while the registry lists it.
    std::set<std::string> failed;
    // The registry's applications by bus name, in its order without
    // repeats, as last read; kept by a co-process until the registry
    // announces a change (registryRead, at that count of changes).
    std::vector<std::string> registryNames;
    bool registryRead = false;
    std::uint64_t registryChanges = 0;
    // The names on the bus at the last selection, and the names selected:
    // the same again gives the same selection.
    std::set<std::string> live;
    std::vector<std::string> listed;
};

// Applications of the registry considered at most, and names looked up for
// the first time at most, per command: a client that registers thousands
// of made-up names cannot make every command ask about each.
constexpr std::size_t kMaxApplications = 1024;
constexpr int kMaxNewLookups = 256;

PidCache& pidCache() {
    static PidCache cache;
    return cache;
}

}  // namespace

struct LiveTree::Call {
    LiveTree* tree;
    Handler handler;
};

LiveTree::LiveTree(std::chrono::milliseconds budget)
    : wire_(Wire::connect(lastTrustedA11yAddress())),
      deadline_(std::chrono::steady_clock::now() + budget) {}

LiveTree::~LiveTree() {
    // Replies still due would call into this tree: they are dropped.
    if (wire_) wire_->abandonAll();
}

bool LiveTree::expired() const {
    return std::chrono::steady_clock::now() >= deadline_;
}

int LiveTree::callTimeoutMs() const {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline_ - std::chrono::steady_clock::now())
                    .count();
    return static_cast<int>(std::clamp<long long>(left, 1, bus::kTimeoutMs));
}

ax::Element LiveTree::nodeFor(const Ref& ref) {
    auto found = byRef_.find(ref);
    if (found != byRef_.end()) return found->second;
    nodes_.push_back(Node{});
    nodes_.back().ref = ref;
    auto element = static_cast<ax::Element>(nodes_.size() - 1);
    byRef_.emplace(ref, element);
    return element;
}

ax::Element LiveTree::application(pid_t pid) {
    for (std::size_t i = 0; i < nodes_.size(); ++i)
        if (nodes_[i].appPid == pid) return static_cast<ax::Element>(i);
    nodes_.push_back(Node{});
    nodes_.back().appPid = pid;
    return static_cast<ax::Element>(nodes_.size() - 1);
}

void LiveTree::issue(const std::string& bus, const std::string& path, const char* interface,
                     const char* method, GVariant* parameters, Handler handler) {
    if (!wire_ || expired() || deadBuses_.count(bus)) {
        if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
        handler(nullptr, nullptr);
        return;
    }
    ++inFlight_;
    ++callsSent_;
    bool sent = wire_->call(bus.c_str(), path.c_str(), interface, method, parameters,
                            callTimeoutMs(), [this, handler](GVariant* reply, GError* error) {
                                --inFlight_;
                                handler(reply, error);
                                pump();
                            });
    if (!sent) {
        --inFlight_;
        handler(nullptr, nullptr);
    }
}

void LiveTree::send(ax::Element element, Part part) {
    Node& node = nodes_[element];
    if (node.status[part] != Status::kNone) return;
    if (node.appPid > 0) {
        node.status[part] = Status::kFailed;
        return;
    }
    node.status[part] = Status::kPending;
    if (part == kChildren && node.status[kProps] == Status::kDone &&
        node.childCount > kBulkChildren) {
        fetchChildrenOneByOne(element);
        return;
    }
    const char* interface = kAccessible;
    const char* method = nullptr;
    GVariant* parameters = nullptr;
    switch (part) {
        case kRole:
            method = "GetRole";
            break;
        case kStates:
            method = "GetState";
            break;
        case kChildren:
            method = "GetChildren";
            break;
        case kAttributes:
            method = "GetAttributes";
            break;
        case kRoleName:
            method = "GetLocalizedRoleName";
            break;
        case kProps:
            interface = "org.freedesktop.DBus.Properties";
            method = "GetAll";
            parameters = g_variant_new("(s)", kAccessible);
            break;
        case kText:
            interface = kTextInterface;
            method = "GetText";
            parameters = g_variant_new("(ii)", 0, kMaxTextCharacters);
            break;
        case kDocument:
            interface = kDocumentInterface;
            method = "GetAttributes";
            break;
        case kInterfaces:
            method = "GetInterfaces";
            break;
        case kPartCount:
            return;
    }
    issue(node.ref.bus, node.ref.path, interface, method, parameters,
          [this, element, part](GVariant* reply, GError* error) {
              received(element, part, reply, error);
          });
}

void LiveTree::fetchChildrenOneByOne(ax::Element element) {
    struct Job {
        std::vector<std::optional<Ref>> refs;
        std::int32_t next = 0, outstanding = 0;
        bool failed = false;
    };
    auto job = std::make_shared<Job>();
    job->refs.resize(static_cast<std::size_t>(std::min(nodes_[element].childCount, kMaxChildren)));
    auto step = std::make_shared<std::function<void()>>();
    *step = [this, element, job, weakStep = std::weak_ptr(step)]() {
        auto total = static_cast<std::int32_t>(job->refs.size());
        while (!job->failed && job->next < total && job->outstanding < kChildCallsInFlight) {
            std::int32_t index = job->next++;
            ++job->outstanding;
            const Ref ref = nodes_[element].ref;
            auto again = weakStep.lock();
            issue(ref.bus, ref.path, kAccessible, "GetChildAtIndex", g_variant_new("(i)", index),
                  [this, job, index, again](GVariant* reply, GError*) {
                      --job->outstanding;
                      if (reply && g_variant_is_of_type(reply, G_VARIANT_TYPE("((so))"))) {
                          const gchar* bus = nullptr;
                          const gchar* path = nullptr;
                          g_variant_get(reply, "((&s&o))", &bus, &path);
                          job->refs[static_cast<std::size_t>(index)] = Ref{bus, path};
                      } else {
                          job->failed = true;
                      }
                      (void)this;
                      if (again) (*again)();
                  });
        }
        if (job->outstanding > 0 || (!job->failed && job->next < total)) return;
        if (nodes_[element].status[kChildren] != Status::kPending) return;
        if (job->failed) {
            received(element, kChildren, nullptr, nullptr);
            return;
        }
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("a(so)"));
        for (const auto& ref : job->refs)
            g_variant_builder_add(&list, "(so)", ref->bus.c_str(), ref->path.c_str());
        GVariant* reply =
            g_variant_ref_sink(g_variant_new("(@a(so))", g_variant_builder_end(&list)));
        received(element, kChildren, reply, nullptr);
        g_variant_unref(reply);
    };
    (*step)();
    // The step function lives as long as a call of the job is out: each
    // call's handler holds it.
}

void LiveTree::received(ax::Element element, Part part, GVariant* reply, GError* error) {
    Node& node = nodes_[element];
    if (error && applicationGone(error)) deadBuses_[node.ref.bus] = true;
    bool ok = reply != nullptr;
    if (ok) {
        switch (part) {
            case kRole:
                ok = g_variant_is_of_type(reply, G_VARIANT_TYPE("(u)"));
                if (ok) g_variant_get(reply, "(u)", &node.role);
                break;
            case kStates: {
                ok = g_variant_is_of_type(reply, G_VARIANT_TYPE("(au)"));
                if (!ok) break;
                GVariant* words = g_variant_get_child_value(reply, 0);
                gsize count = 0;
                const auto* bits =
                    static_cast<const guint32*>(g_variant_get_fixed_array(words, &count, 4));
                node.states.bits = 0;
                for (gsize i = 0; i < count && i < 2; ++i)
                    node.states.bits |= std::uint64_t(bits[i]) << (32 * i);
                g_variant_unref(words);
                break;
            }
            case kProps: {
                ok = g_variant_is_of_type(reply, G_VARIANT_TYPE("(a{sv})"));
                if (!ok) break;
                GVariant* dict = g_variant_get_child_value(reply, 0);
                const gchar* text = nullptr;
                if (g_variant_lookup(dict, "Name", "&s", &text)) node.name = text;
                if (g_variant_lookup(dict, "Description", "&s", &text)) node.description = text;
                if (g_variant_lookup(dict, "AccessibleId", "&s", &text)) node.accessibleId = text;
                gint32 count = -1;
                if (g_variant_lookup(dict, "ChildCount", "i", &count)) node.childCount = count;
                g_variant_unref(dict);
                break;
            }
            case kChildren: {
                ok = g_variant_is_of_type(reply, G_VARIANT_TYPE("(a(so))"));
                if (!ok) break;
                GVariant* list = g_variant_get_child_value(reply, 0);
                std::vector<Ref> refs = refsOf(list);
                g_variant_unref(list);
                ax::Elements children;
                children.reserve(refs.size());
                for (const Ref& ref : refs) children.push_back(nodeFor(ref));
                // nodeFor may have grown the deque; `node` stays valid in a deque.
                node.children = children;
                if (hint_ && node.depth >= 0) {
                    for (std::size_t i = 0; i < children.size(); ++i) {
                        Node& c = nodes_[children[i]];
                        if (c.queued || c.depth >= 0) continue;
                        c.depth = node.depth + 1;
                        c.position = node.position;
                        c.position.push_back(static_cast<std::uint32_t>(i));
                        if (c.depth > hint_->maxDepth + 1) continue;
                        c.queued = true;
                        frontier_.emplace(walkKey(c), children[i]);
                    }
                }
                break;
            }
            case kText:
                ok = g_variant_is_of_type(reply, G_VARIANT_TYPE("(s)"));
                if (ok) {
                    const gchar* text = nullptr;
                    g_variant_get(reply, "(&s)", &text);
                    node.text = text;
                }
                break;
            case kRoleName:
                ok = g_variant_is_of_type(reply, G_VARIANT_TYPE("(s)"));
                if (ok) {
                    const gchar* text = nullptr;
                    g_variant_get(reply, "(&s)", &text);
                    node.roleName = text;
                }
                break;
            case kInterfaces: {
                ok = g_variant_is_of_type(reply, G_VARIANT_TYPE("(as)"));
                if (!ok) break;
                GVariantIter* names = nullptr;
                g_variant_get(reply, "(as)", &names);
                const gchar* interfaceName = nullptr;
                while (g_variant_iter_next(names, "&s", &interfaceName)) {
                    if (g_strcmp0(interfaceName, kTextInterface) == 0) node.hasText = true;
                    if (g_strcmp0(interfaceName, kDocumentInterface) == 0) node.hasDocument = true;
                }
                g_variant_iter_free(names);
                break;
            }
            case kAttributes:
            case kDocument: {
                ok = g_variant_is_of_type(reply, G_VARIANT_TYPE("(a{ss})"));
                if (!ok) break;
                GVariant* dict = g_variant_get_child_value(reply, 0);
                (part == kAttributes ? node.attributes : node.document) = attributesOf(dict);
                g_variant_unref(dict);
                break;
            }
            case kPartCount:
                break;
        }
    }
    node.status[part] = ok ? Status::kDone : Status::kFailed;
    bool basicPart = part == kRole || part == kStates || part == kProps;
    if (hint_ && node.depth >= 0 && basicPart && basicDone(node)) basicFetched(element);
    // A walk that reads values asks for the text once the element has said
    // it has one.
    if (part == kInterfaces && ok && node.hasText && hint_ && node.depth >= 0 &&
        hint_->readsValues && node.status[kRole] == Status::kDone && !isPasswordRole(node.role))
        send(element, kText);
}

bool LiveTree::implements(ax::Element element, bool Node::*interface) {
    return fetch(element, kInterfaces) && nodes_[element].*interface;
}

std::vector<std::uint32_t> LiveTree::walkKey(const Node& node) const {
    // Index paths compare in depth-first pre-order; led by the depth they
    // compare breadth first, level by level.
    std::vector<std::uint32_t> key;
    if (hint_ && hint_->order == ax::WalkHint::Order::BreadthFirst)
        key.push_back(static_cast<std::uint32_t>(node.depth));
    key.insert(key.end(), node.position.begin(), node.position.end());
    return key;
}

bool LiveTree::basicDone(const Node& node) const {
    auto done = [&](Part part) {
        return node.status[part] == Status::kDone || node.status[part] == Status::kFailed;
    };
    return done(kRole) && (!hint_->readsRoles || done(kStates)) &&
           (!hint_->readsNames || done(kProps));
}

void LiveTree::basicFetched(ax::Element element) {
    Node& node = nodes_[element];
    bool roleKnown = node.status[kRole] == Status::kDone;
    bool webArea = roleKnown && node.role == ATSPI_ROLE_DOCUMENT_WEB;
    bool leaf = node.status[kProps] == Status::kDone && node.childCount == 0;
    if (node.depth <= hint_->maxDepth && !leaf && !(hint_->skipsWebAreas && webArea))
        send(element, kChildren);
    // Text is asked only of elements whose interface list names it: asked
    // of others, toolkits refuse it with a critical warning in the
    // application's log. The role comes first, so a password field is
    // never asked.
    if (hint_->readsValues && roleKnown && !isPasswordRole(node.role)) send(element, kInterfaces);
}

void LiveTree::pump() {
    if (!hint_) return;
    while (inFlight_ < kMaxInFlight && !frontier_.empty() &&
           prefetched_ < hint_->maxElements + kPrefetchSlack) {
        ax::Element element = frontier_.begin()->second;
        frontier_.erase(frontier_.begin());
        ++prefetched_;
        send(element, kRole);
        if (hint_->readsRoles) send(element, kStates);
        if (hint_->readsNames) send(element, kProps);
        if (basicDone(nodes_[element])) basicFetched(element);
    }
}

void LiveTree::expectWalk(ax::Element root, const ax::WalkHint& hint) {
    hint_ = hint;
    frontier_.clear();
    prefetched_ = 0;
    Node& node = nodes_[root];
    if (node.appPid > 0) return;
    node.depth = 0;
    node.queued = true;
    node.position.clear();
    frontier_.emplace(walkKey(node), root);
    pump();
}

bool LiveTree::waitWhile(const std::function<bool()>& pending) {
    while (pending()) {
        // Calls still out when the budget runs out end by their own
        // timeouts; nothing more is waited for.
        if (expired() || !wire_) return false;
        wire_->wait(deadline_);
    }
    return true;
}

// Waits for handlers that refer to the caller's frame, whatever the budget:
// each ends by its reply or its own timeout.
void LiveTree::drain(const std::function<bool()>& pending) {
    while (pending() && wire_)
        wire_->wait(std::chrono::steady_clock::now() + std::chrono::milliseconds(bus::kTimeoutMs));
}

bool LiveTree::fetch(ax::Element element, Part part) {
    send(element, part);
    waitWhile([&] { return nodes_[element].status[part] == Status::kPending; });
    return nodes_[element].status[part] == Status::kDone;
}

std::optional<ax::Value> LiveTree::copy(ax::Element element, std::string_view name) {
    if (element >= nodes_.size()) return std::nullopt;
    if (nodes_[element].appPid > 0) return copyFromApplication(nodes_[element], element, name);

    auto roleNames = [&]() -> std::optional<AXRoleNames> {
        if (!fetch(element, kRole) || !fetch(element, kStates)) return std::nullopt;
        const Node& node = nodes_[element];
        return axRoleNames(node.role, node.states);
    };
    auto text = [](const std::optional<std::string>& value) -> ax::Value {
        if (!value) return {};
        return *value;
    };

    if (name == "AXRole" || name == "AXSubrole") {
        std::optional<AXRoleNames> names = roleNames();
        if (!names) return std::nullopt;
        return text(name == "AXRole" ? names->role : names->subrole);
    }
    if (name == "AXValue") {
        // The role is known before any text: a password field's text is
        // never asked for.
        if (!fetch(element, kRole)) return std::nullopt;
        if (isPasswordRole(nodes_[element].role)) return ax::Value{};
        if (!implements(element, &Node::hasText) || !fetch(element, kText)) return ax::Value{};
        return nodes_[element].text;
    }
    if (name == "AXTitle" || name == "AXDescription") {
        if (!fetch(element, kProps)) return std::nullopt;
        return name == "AXTitle" ? nodes_[element].name : nodes_[element].description;
    }
    if (name == "AXIdentifier") {
        if (fetch(element, kProps) && !nodes_[element].accessibleId.empty())
            return nodes_[element].accessibleId;
        if (!fetch(element, kAttributes)) return std::nullopt;
        auto& attributes = nodes_[element].attributes;
        auto id = attributes.find("id");
        if (id == attributes.end()) return ax::Value{};
        return id->second;
    }
    if (name == "AXRoleDescription") {
        if (!fetch(element, kRoleName)) return std::nullopt;
        return nodes_[element].roleName;
    }
    if (name == "AXChildren") {
        // A leaf says so in its properties, which a walk has read already.
        if (nodes_[element].status[kProps] != Status::kNone && fetch(element, kProps) &&
            nodes_[element].childCount == 0 && nodes_[element].status[kChildren] == Status::kNone)
            return ax::Elements{};
        if (!fetch(element, kChildren)) return std::nullopt;
        return nodes_[element].children;
    }
    if (name == "AXURL") {
        if (!fetch(element, kRole)) return std::nullopt;
        if (nodes_[element].role != ATSPI_ROLE_DOCUMENT_WEB) return ax::Value{};
        if (!implements(element, &Node::hasDocument)) return ax::Value{};
        if (!fetch(element, kDocument)) return std::nullopt;
        auto& document = nodes_[element].document;
        for (const char* key : {"DocURL", "URI"}) {
            auto found = document.find(key);
            if (found != document.end() && !found->second.empty()) return ax::Url{found->second};
        }
        return ax::Value{};
    }
    return std::nullopt;
}

std::vector<std::string> LiveTree::applicationBuses(pid_t pid) {
    if (auto known = buses_.find(pid); known != buses_.end()) return known->second;
    if (!wire_) return {};
    PidCache& cache = pidCache();
    if (cache.connection != wire_->id()) cache = {wire_->id(), {}};

    // A co-process watches the registry: its list is read again only once
    // it announced a change, and the names on the bus come with the count.
    std::optional<RegistryView> view = registryView();
    const bool unchanged = view && cache.registryRead && cache.registryChanges == view->changes;
    if (!unchanged) {
        ax::Element registry = nodeFor({kRegistry, kRootPath});
        nodes_[registry].status[kChildren] = Status::kNone;  // the list changes between reads
        if (!fetch(registry, kChildren)) return {};
        std::vector<std::string> names;
        std::set<std::string> seen;
        for (ax::Element app : nodes_[registry].children)
            if (seen.insert(nodes_[app].ref.bus).second) names.push_back(nodes_[app].ref.bus);
        cache.registryNames = std::move(names);
        cache.registryRead = view.has_value();
        cache.registryChanges = view ? view->changes : 0;
        cache.live.clear();
        cache.listed.clear();
    }

    // The registry keeps listing names whose owner is gone (or that never
    // had one): only names on the bus now are looked up, found with one call.
    std::set<std::string> live;
    bool listedLive = false;
    if (view) {
        live = std::move(view->names);
        listedLive = true;
    } else {
        bool answered = false;
        issue("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
              nullptr, [&](GVariant* reply, GError*) {
                  answered = true;
                  if (!reply || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(as)"))) return;
                  listedLive = true;
                  GVariantIter* names = nullptr;
                  g_variant_get(reply, "(as)", &names);
                  const gchar* name = nullptr;
                  while (g_variant_iter_next(names, "&s", &name)) live.insert(name);
                  g_variant_iter_free(names);
              });
        if (!waitWhile([&] { return !answered; })) drain([&] { return !answered; });
    }

    std::vector<std::string> listed;
    if (unchanged && listedLive && cache.live == live) {
        listed = cache.listed;
    } else {
        for (const std::string& bus : cache.registryNames) {
            if (listedLive && !live.count(bus)) continue;
            listed.push_back(bus);
            if (listed.size() == kMaxApplications) break;
        }
        if (view) {
            cache.live = live;
            cache.listed = listed;
        }
    }
    std::map<std::string, pid_t> kept;
    std::set<std::string> failed;
    int waiting = 0, asked = 0;
    for (const std::string& bus : listed) {
        if (auto known = cache.pids.find(bus); known != cache.pids.end()) {
            kept.insert(*known);
            continue;
        }
        if (cache.failed.count(bus)) {
            failed.insert(bus);
            continue;
        }
        if (asked == kMaxNewLookups) continue;
        ++asked;
        ++waiting;
        issue("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
              "GetConnectionUnixProcessID", g_variant_new("(s)", bus.c_str()),
              [&kept, &failed, &waiting, bus](GVariant* reply, GError* error) {
                  --waiting;
                  if (reply && g_variant_is_of_type(reply, G_VARIANT_TYPE("(u)"))) {
                      guint32 owner = 0;
                      g_variant_get(reply, "(u)", &owner);
                      kept[bus] = static_cast<pid_t>(owner);
                  } else if (error && bus.starts_with(":") &&
                             !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) &&
                             !g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) &&
                             !g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY)) {
                      failed.insert(bus);  // a timeout is no answer: asked again later
                  }
              });
    }
    // The handlers above refer to this frame: finish them before leaving.
    if (!waitWhile([&] { return waiting > 0; })) drain([&] { return waiting > 0; });
    cache.pids = kept;
    cache.failed = failed;
    std::vector<std::string> buses;
    for (const std::string& bus : listed)
        if (auto found = kept.find(bus); found != kept.end() && found->second == pid)
            buses.push_back(bus);
    buses_[pid] = buses;
    return buses;
}

std::optional<ax::Element> LiveTree::activeWindow(pid_t pid, bool& answered) {
    answered = false;
    std::vector<ax::Element> windows;
    for (const std::string& bus : applicationBuses(pid)) {
        ax::Element root = nodeFor({bus, kRootPath});
        if (!fetch(root, kChildren)) continue;
        answered = true;
        for (ax::Element window : nodes_[root].children) windows.push_back(window);
    }
    // Chromium, once it has seen any event listener registered before its
    // tree was built, answers each window's children with the null
    // reference until that window is asked for its attributes (as screen
    // readers do first). The question goes out ahead of any children request,
    // and an application answers in order.
    for (ax::Element window : windows) {
        send(window, kStates);
        send(window, kAttributes);
    }
    for (ax::Element window : windows)
        if (fetch(window, kStates) && nodes_[window].states.has(ATSPI_STATE_ACTIVE)) return window;
    // Some applications never mark a window active; the active X window's
    // title then tells which of theirs it is.
    if (windows.empty()) return std::nullopt;
    std::optional<std::string> title = activeWindowTitle(pid);
    if (!title) return std::nullopt;
    for (ax::Element window : windows) send(window, kProps);
    for (ax::Element window : windows)
        if (fetch(window, kProps) && nodes_[window].name == *title) return window;
    return std::nullopt;
}

std::optional<std::vector<Ref>> LiveTree::focusedIn(ax::Element window) {
    GVariantBuilder rule;
    g_variant_builder_init(&rule, G_VARIANT_TYPE("(aiia{ss}iaiiasib)"));
    GVariantBuilder states;
    g_variant_builder_init(&states, G_VARIANT_TYPE("ai"));
    g_variant_builder_add(&states, "i", gint32(1) << ATSPI_STATE_FOCUSED);
    g_variant_builder_add(&states, "i", gint32(0));
    g_variant_builder_add_value(&rule, g_variant_builder_end(&states));
    g_variant_builder_add(&rule, "i", gint32(ATSPI_Collection_MATCH_ALL));
    g_variant_builder_add_value(&rule, g_variant_new_array(G_VARIANT_TYPE("{ss}"), nullptr, 0));
    g_variant_builder_add(&rule, "i", gint32(ATSPI_Collection_MATCH_ALL));
    g_variant_builder_add_value(&rule, g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0));
    g_variant_builder_add(&rule, "i", gint32(ATSPI_Collection_MATCH_ALL));
    g_variant_builder_add_value(&rule, g_variant_new_array(G_VARIANT_TYPE_STRING, nullptr, 0));
    g_variant_builder_add(&rule, "i", gint32(ATSPI_Collection_MATCH_ALL));
    g_variant_builder_add(&rule, "b", FALSE);
    GVariant* parameters =
        g_variant_new("(@(aiia{ss}iaiiasib)uib)", g_variant_builder_end(&rule),
                      guint32(ATSPI_Collection_SORT_ORDER_CANONICAL), gint32(1), TRUE);

    std::optional<std::vector<Ref>> found;
    bool done = false;
    const Ref ref = nodes_[window].ref;
    issue(ref.bus, ref.path, kCollection, "GetMatches", parameters,
          [&](GVariant* reply, GError* error) {
              done = true;
              if (error && applicationGone(error)) deadBuses_[ref.bus] = true;
              if (!reply || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(a(so))"))) return;
              GVariant* list = g_variant_get_child_value(reply, 0);
              found = refsOf(list);
              g_variant_unref(list);
          });
    if (!waitWhile([&] { return !done; })) drain([&] { return !done; });
    return found;
}

std::optional<ax::Value> LiveTree::copyFromApplication(Node& app, ax::Element element,
                                                       std::string_view name) {
    (void)element;
    pid_t pid = app.appPid;
    if (name == "AXFocusedUIElement") {
        for (const std::string& bus : applicationBuses(pid)) {
            std::optional<Ref> tracked = trackedFocus(bus);
            if (!tracked) continue;
            ax::Element candidate = nodeFor(*tracked);
            // The focus rules read role, states and names next: one round
            // trip for all of them and the confirmation.
            send(candidate, kRole);
            send(candidate, kProps);
            if (fetch(candidate, kStates) && nodes_[candidate].states.has(ATSPI_STATE_FOCUSED))
                return candidate;
        }
        bool answered = false;
        std::optional<ax::Element> window = activeWindow(pid, answered);
        if (!window) return std::nullopt;
        std::optional<std::vector<Ref>> focused = focusedIn(*window);
        if (!focused) return std::nullopt;
        if (focused->empty()) return ax::Value{};
        noteFocus(focused->front());
        ax::Element found = nodeFor(focused->front());
        send(found, kRole);
        send(found, kStates);
        send(found, kProps);
        return found;
    }
    if (name == "AXFocusedWindow") {
        bool answered = false;
        std::optional<ax::Element> window = activeWindow(pid, answered);
        if (!window) return std::nullopt;
        return *window;
    }
    return std::nullopt;
}

void LiveTree::set(ax::Element element, std::string_view name, bool value) {
    if (element >= nodes_.size() || nodes_[element].appPid <= 0) return;
    if (name != "AXManualAccessibility" || !value) return;
    enableAccessibility();
    // Applications that start exposing their tree now register anew.
    buses_.clear();
}

}  // namespace helper::platform::atspi
