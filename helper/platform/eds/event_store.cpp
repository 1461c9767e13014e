// Evolution Data Server through libecal, driven asynchronously on a private
// main context: the blocking connect calls can wait their whole timeout, or
// for ever once the service restarted, and the main loop does not turn
// while a command runs.
#include "platform/eds/event_store.h"

#include <libecal/libecal.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "calendar/posix_zone.h"
#include "platform/eds/glib_loop.h"
#include "platform/session/bus.h"

namespace helper::platform::eds {
namespace {

using cal::CalendarEvent;

// How long one request waits for all its stages together (registry,
// connects, query), so the command answers in time with a stopped service.
// A stage that is late goes on in the background: a registry or client that
// arrives later is kept for the next request.
constexpr auto kRequestBudget = std::chrono::milliseconds(3500);
// A connect is waited for by later requests too, up to this long after it
// began; one that hangs is not waited for again.
constexpr auto kConnectBudget = std::chrono::seconds(5);

constexpr const char* kRegistryName = "org.gnome.evolution.dataserver.Sources5";

// The store reads the range it is given as wall-clock time of a zone of its
// own choosing, so it misses events near either end by up to a zone's
// offset from UTC. Asking for a day more on each side catches them; the
// caller keeps only the events that overlap its range.
constexpr std::int64_t kRangeMargin = 24 * 3600;

// The user's zone for libical: a built-in zone by its IANA name, else one
// made from the zone's POSIX rule (kept for the life of the process, as the
// built-in ones are), else UTC.
ICalTimezone* userZone(const std::string& zoneId) {
    if (ICalTimezone* builtin = i_cal_timezone_get_builtin_timezone(zoneId.c_str())) return builtin;
    static std::mutex mutex;
    static std::map<std::string, ICalTimezone*> made;
    std::lock_guard lock(mutex);
    auto found = made.find(zoneId);
    if (found != made.end()) return found->second;
    ICalTimezone* zone = nullptr;
    if (auto rule = cal::parsePosixZone(zoneId)) {
        ICalComponent* component =
            i_cal_component_new_from_string(cal::vtimezone(zoneId, *rule).c_str());
        if (component) {
            zone = i_cal_timezone_new();
            bool set = i_cal_timezone_set_component(zone, component);
            // The zone owns the component's data now (or frees it with
            // itself): the wrapper must not free it too.
            i_cal_object_set_always_destroy(I_CAL_OBJECT(component), FALSE);
            g_object_unref(component);
            if (!set) {
                g_object_unref(zone);
                zone = nullptr;
            }
        }
    }
    if (!zone) return i_cal_timezone_get_utc_timezone();
    made.emplace(zoneId, zone);
    return zone;
}

// Seconds since 1970 of an instance time. DATE values (all-day events) and
// floating times carry no zone of their own and belong to the user's.
double secondsOf(ICalTime* time, ICalTimezone* userZone) {
    ICalTimezone* zone = nullptr;
    if (!i_cal_time_is_date(time)) zone = const_cast<ICalTimezone*>(i_cal_time_get_timezone(time));
    if (!zone) zone = userZone;
    return static_cast<double>(i_cal_time_as_timet_with_zone(time, zone));
}

// The instances of one calendar. The store calls back on a worker thread of
// its own and signals the end through the destroy notification; the waiting
// request may have given up by then, hence the shared ownership.
struct Collector {
    std::string calendar;
    ICalTimezone* userZone = nullptr;  // built-in zones live as long as libical
    GMainContext* context = nullptr;   // the store's context, woken at the end
    std::mutex mutex;
    std::vector<CalendarEvent> events;
    std::atomic<bool> done{false};
};
using CollectorRef = std::shared_ptr<Collector>;

gboolean collectInstance(ICalComponent* component, ICalTime* start, ICalTime* end, gpointer data,
                         GCancellable*, GError**) {
    auto& collector = **static_cast<CollectorRef*>(data);
    CalendarEvent event;
    if (const char* summary = i_cal_component_get_summary(component)) event.title = summary;
    event.start = secondsOf(start, collector.userZone);
    event.end = secondsOf(end, collector.userZone);
    event.calendar = collector.calendar;
    event.allDay = i_cal_time_is_date(start);
    std::lock_guard lock(collector.mutex);
    collector.events.push_back(std::move(event));
    return TRUE;
}

void finishCollecting(gpointer data) {
    auto* ref = static_cast<CollectorRef*>(data);
    (*ref)->done.store(true);
    g_main_context_wakeup((*ref)->context);
    delete ref;
}

class Store {
  public:
    std::mutex mutex;  // one request at a time

    Store() : context_(g_main_context_new()) {}

    // Everything below runs with `mutex` held, inside a ContextScope of
    // context().
    GMainContext* context() const { return context_; }

    bool ensureRegistry(Clock::time_point deadline) {
        dispatchPending(context_);
        dropDeadClients();
        if (bus_ && g_dbus_connection_is_closed(bus_)) reset();
        // Our own bounded lookup of the session bus comes first: GLib would
        // otherwise autolaunch a bus of its own when none is configured.
        GDBusConnection* session = bus::sessionBus();
        if (!session) return false;
        // A bus that does not answer at all (stopped) fails the request at
        // once rather than after the whole budget.
        std::optional<bool> running = registryRunning(session);
        if (!running) return false;
        if (registry_ && !*running) dropRegistry();
        if (!bus_) {
            if (!busPending_) {
                busPending_ = true;
                g_bus_get(G_BUS_TYPE_SESSION, nullptr, onBus, this);
            }
            runUntil(
                context_, [this] { return !busPending_; }, deadline);
            if (!bus_) return false;
        }
        if (!registry_) {
            if (!registryPending_) {
                registryPending_ = true;
                e_source_registry_new(nullptr, onRegistry, this);
            }
            runUntil(
                context_, [this] { return !registryPending_; }, deadline);
        }
        // A registry object also comes up on a bus where no registry
        // service can be started; only a running service gives access.
        return registry_ && registryRunning(session).value_or(false);
    }

    std::vector<CalendarEvent> events(std::int64_t start, std::int64_t end,
                                      const std::string& zoneId, Clock::time_point deadline) {
        GList* list = e_source_registry_list_enabled(registry_, E_SOURCE_EXTENSION_CALENDAR);
        std::vector<ESource*> sources;
        for (GList* item = list; item; item = item->next)
            sources.push_back(static_cast<ESource*>(item->data));
        forgetClientsExcept(sources);
        connectClients(sources, deadline);
        auto found = query(sources, start, end, zoneId, deadline);
        g_list_free_full(list, g_object_unref);
        return found;
    }

  private:
    struct Client {
        ECalClient* client = nullptr;
        gulong diedHandler = 0;
    };

    struct ConnectRequest {
        Store* store;
        std::string uid;
    };

    static void onBus(GObject*, GAsyncResult* result, gpointer data) {
        auto* store = static_cast<Store*>(data);
        store->busPending_ = false;
        store->bus_ = g_bus_get_finish(result, nullptr);
        // The shared connection would end the process when the bus goes
        // away; a calendar request must only fail.
        if (store->bus_) g_dbus_connection_set_exit_on_close(store->bus_, FALSE);
    }

    static void onRegistry(GObject*, GAsyncResult* result, gpointer data) {
        auto* store = static_cast<Store*>(data);
        store->registryPending_ = false;
        ESourceRegistry* registry = e_source_registry_new_finish(result, nullptr);
        if (registry && store->registry_)
            g_object_unref(registry);
        else if (registry)
            store->registry_ = registry;
    }

    static void onConnected(GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<ConnectRequest> request(static_cast<ConnectRequest*>(data));
        Store& store = *request->store;
        store.connecting_.erase(request->uid);
        EClient* client = e_cal_client_connect_finish(result, nullptr);
        if (!client) return;
        if (store.clients_.count(request->uid)) {
            g_object_unref(client);
            return;
        }
        Client entry;
        entry.client = E_CAL_CLIENT(client);
        entry.diedHandler = g_signal_connect_data(
            client, "backend-died", G_CALLBACK(onBackendDied), new std::string(request->uid),
            [](gpointer uid, GClosure*) { delete static_cast<std::string*>(uid); },
            GConnectFlags(0));
        store.clients_[request->uid] = entry;
    }

    static void onBackendDied(EClient*, gpointer uid);

    // The registry service can exit or crash while we hold its proxy; a
    // fresh registry starts it again. Nothing when the bus did not answer.
    static std::optional<bool> registryRunning(GDBusConnection* session) {
        bus::Variant reply =
            bus::call(session, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                      "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kRegistryName));
        if (!reply) return std::nullopt;
        if (!g_variant_is_of_type(reply.get(), G_VARIANT_TYPE("(b)"))) return false;
        gboolean owned = FALSE;
        g_variant_get(reply.get(), "(b)", &owned);
        return owned != FALSE;
    }

    void connectClients(const std::vector<ESource*>& sources, Clock::time_point deadline) {
        auto now = Clock::now();
        for (ESource* source : sources) {
            std::string uid = e_source_get_uid(source);
            if (clients_.count(uid) || connecting_.count(uid)) continue;
            connecting_[uid] = now;
            // -1: open at once (offline if need be) rather than wait for a
            // remote calendar to come online.
            e_cal_client_connect(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, static_cast<guint32>(-1),
                                 nullptr, onConnected, new ConnectRequest{this, uid});
        }
        // Wait for the connects that are still within their budget; one that
        // hangs is not waited for again by later requests.
        auto waiting = [&] {
            for (ESource* source : sources) {
                auto it = connecting_.find(e_source_get_uid(source));
                if (it != connecting_.end() && Clock::now() < it->second + kConnectBudget)
                    return true;
            }
            return false;
        };
        runUntil(
            context_, [&] { return !waiting(); }, std::min(now + kConnectBudget, deadline));
    }

    std::vector<CalendarEvent> query(const std::vector<ESource*>& sources, std::int64_t start,
                                     std::int64_t end, const std::string& zoneId,
                                     Clock::time_point deadline) {
        ICalTimezone* zone = userZone(zoneId);
        GCancellable* cancel = g_cancellable_new();
        std::vector<CollectorRef> collectors;
        for (ESource* source : sources) {
            auto it = clients_.find(e_source_get_uid(source));
            if (it == clients_.end()) continue;
            auto collector = std::make_shared<Collector>();
            const char* name = e_source_get_display_name(source);
            collector->calendar = name ? name : "";
            collector->userZone = zone;
            collector->context = context_;
            collectors.push_back(collector);
            ECalClient* client = it->second.client;
            e_cal_client_set_default_timezone(client, zone);
            e_cal_client_generate_instances(client, static_cast<time_t>(start - kRangeMargin),
                                            static_cast<time_t>(end + kRangeMargin), cancel,
                                            collectInstance, new CollectorRef(collector),
                                            finishCollecting);
        }
        runUntil(
            context_,
            [&] {
                for (const auto& c : collectors)
                    if (!c->done.load()) return false;
                return true;
            },
            deadline);
        g_cancellable_cancel(cancel);
        g_object_unref(cancel);
        std::vector<CalendarEvent> found;
        for (const auto& collector : collectors) {
            if (!collector->done.load()) continue;
            std::lock_guard lock(collector->mutex);
            found.insert(found.end(), collector->events.begin(), collector->events.end());
        }
        return found;
    }

    void dropClient(const std::string& uid) {
        auto it = clients_.find(uid);
        if (it == clients_.end()) return;
        g_signal_handler_disconnect(it->second.client, it->second.diedHandler);
        g_object_unref(it->second.client);
        clients_.erase(it);
    }

    void forgetClientsExcept(const std::vector<ESource*>& sources) {
        std::set<std::string> enabled;
        for (ESource* source : sources) enabled.insert(e_source_get_uid(source));
        std::vector<std::string> gone;
        for (const auto& [uid, client] : clients_)
            if (!enabled.count(uid)) gone.push_back(uid);
        for (const auto& uid : gone) dropClient(uid);
    }

    void dropDeadClients() {
        std::set<std::string> dead;
        {
            std::lock_guard lock(deadMutex_);
            dead.swap(dead_);
        }
        for (const auto& uid : dead) dropClient(uid);
    }

    void dropRegistry() {
        if (registry_) g_object_unref(registry_);
        registry_ = nullptr;
    }

    void reset() {
        std::vector<std::string> all;
        for (const auto& [uid, client] : clients_) all.push_back(uid);
        for (const auto& uid : all) dropClient(uid);
        dropRegistry();
        if (bus_) g_object_unref(bus_);
        bus_ = nullptr;
    }

    GMainContext* context_;
    GDBusConnection* bus_ = nullptr;
    bool busPending_ = false;
    ESourceRegistry* registry_ = nullptr;
    bool registryPending_ = false;
    std::map<std::string, Client> clients_;
    std::map<std::string, Clock::time_point> connecting_;
    std::mutex deadMutex_;  // backend-died may be signalled from another thread
    std::set<std::string> dead_;
};

// Lives as long as the process: late callbacks may still arrive at exit.
Store& store() {
    static Store* instance = new Store();
    return *instance;
}

void Store::onBackendDied(EClient*, gpointer uid) {
    Store& s = store();
    std::lock_guard lock(s.deadMutex_);
    s.dead_.insert(*static_cast<std::string*>(uid));
}

}  // namespace

bool registryAnswers() {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    ContextScope scope(s.context());
    return s.ensureRegistry(Clock::now() + kRequestBudget);
}

std::vector<cal::CalendarEvent> eventsBetween(std::int64_t start, std::int64_t end,
                                              const std::string& zoneId) {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    ContextScope scope(s.context());
    Clock::time_point deadline = Clock::now() + kRequestBudget;
    if (!s.ensureRegistry(deadline)) return {};
    return s.events(start, end, zoneId, deadline);
}

}  // namespace helper::platform::eds
