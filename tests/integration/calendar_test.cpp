// The calendar command against a real Evolution Data Server: a private
// session bus with a fresh home, events written through libecal into the
// built-in personal calendar, and the helper asked for the right days.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libecal/libecal.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>
#include <tuple>

#include "support/manual_examples.h"
#include "support/process.h"

using testing_support::Coprocess;
using testing_support::runHelper;
using testing_support::runProgram;

namespace {

namespace fs = std::filesystem;

// A session bus of our own in a fresh home. The services it starts on
// demand are not its children; they are found by the bus address in their
// environment and stopped by pid, and this process becomes their reaper.
class PrivateSession {
  public:
    // The environment is set before the fork, so that the bus, the services it starts and every
    // helper run by the tests inherit the same home, zone and bus address. If the bus never
    // answers, connection_ stays null and ready() reports it.
    PrivateSession() {
        char pattern[] = "/tmp/helper-eds.XXXXXX";
        root_ = mkdtemp(pattern);
        for (const char* dir : {"run", "config", "data", "cache"})
            fs::create_directory(root_ / dir);
        // The runtime directory must be accessible to its owner alone, as the XDG base directory
        // rules demand, so its mode is set to 0700 whatever the umask.
        fs::permissions(root_ / "run", fs::perms::owner_all);
        setenv("HOME", root_.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
        // The memory backend keeps GSettings from reading or changing the real user's stored
        // settings.
        setenv("GSETTINGS_BACKEND", "memory", 1);
        // Days are cut at Berlin midnights, and the expected timestamps in most tests depend on
        // this zone.
        setenv("TZ", "Europe/Berlin", 1);
        address_ = "unix:path=" + (root_ / "run" / "bus").string();
        setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        // Orphaned descendants are now handed to this process instead of init, which is what lets
        // crash() and stop() wait for services that it did not fork itself.
        prctl(PR_SET_CHILD_SUBREAPER, 1);

        bus_ = fork();
        if (bus_ == 0) {
            // The bus and the services it starts share this output; their
            // chatter is not the helper's.
            int null = open("/dev/null", O_WRONLY);
            dup2(null, STDERR_FILENO);
            // With --nofork the daemon stays in the forked process, so bus_ is the pid that the
            // destructor has to stop.
            std::string arg = "--address=" + address_;
            execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile",
                   arg.c_str(), static_cast<char*>(nullptr));
            // Reached only when exec fails. _exit skips the exit handlers and buffered output that
            // the child copied from the test process.
            _exit(127);
        }
        // The socket does not exist until the daemon listens on it, so connecting is tried up to
        // 200 times, 20 ms apart, which gives it about four seconds.
        for (int i = 0; i < 200 && !connection_; ++i) {
            // The message bus flag makes GDBus register with the bus as part of connecting, so a
            // non-null result means that the daemon really answers and that owner() can call it.
            connection_ = g_dbus_connection_new_for_address_sync(
                address_.c_str(),
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
            if (!connection_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // This process writes the events through the shared connection too;
        // stopping the bus must not end the test.
        if (GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
            g_dbus_connection_set_exit_on_close(shared, FALSE);
            g_object_unref(shared);
        }
    }

    ~PrivateSession() {
        if (connection_) {
            g_dbus_connection_set_exit_on_close(connection_, FALSE);
            g_object_unref(connection_);
        }
        // The bus goes first, so that no service is started while the others
        // stop; every service it started carries its address.
        stop(bus_);
        for (pid_t pid : sessionProcesses()) stop(pid);
        // Collects adopted processes that have already ended, and stops as soon as none is waiting
        // to be reaped, without blocking on those still alive.
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        // The overload with an error code is used because a destructor must not throw when a file
        // cannot be removed.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    bool ready() const { return connection_ != nullptr; }

    // The pid of the process owning `name` on the bus, or 0.
    pid_t owner(const char* name) {
        // Asks the bus daemon itself, waiting at most two seconds. A name without an owner comes
        // back as an error, hence a null reply and the result 0. The session must be ready(),
        // since connection_ is used unchecked.
        GVariant* pid = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "GetConnectionUnixProcessID", g_variant_new("(s)", name), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        if (!pid) return 0;
        guint32 value = 0;
        g_variant_get(pid, "(u)", &value);
        g_variant_unref(pid);
        return static_cast<pid_t>(value);
    }

    // Ends a service the way a crash would, and reaps it.
    void crash(const char* name) {
        pid_t pid = owner(name);
        // A pid of 0 must not reach kill(), which would then signal the whole process group of the
        // test.
        if (pid <= 0) return;
        // SIGKILL leaves the service no chance to say goodbye or save anything. The wait that
        // follows returns once it is gone, so the caller can go on knowing that the old process no
        // longer answers.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }

  private:
    // The processes whose environment names this session's bus.
    std::vector<pid_t> sessionProcesses() const {
        std::vector<pid_t> pids;
        std::string needle = "DBUS_SESSION_BUS_ADDRESS=" + address_;
        std::error_code error;
        // Processes come and go during the scan; with an error code a failure to open /proc yields
        // an empty list instead of an exception.
        for (const auto& entry : fs::directory_iterator("/proc", error)) {
            std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            pid_t pid = std::stoi(name);
            if (pid == getpid()) continue;
            // The environ file of a process that has ended or belongs to another user cannot be
            // read; its text is then empty and the loop below does not run.
            std::ifstream environ(entry.path() / "environ", std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(environ)), {});
            // Entries are separated by NUL bytes, so each one is cut out and compared on its own;
            // the last may lack its NUL.
            for (std::size_t at = 0; at < text.size();) {
                std::size_t end = text.find('\0', at);
                if (end == std::string::npos) end = text.size();
                // The address must match to its end or be followed by a comma, since D-Bus
                // addresses may carry more keys such as a guid. An address ending in run/bus
                // therefore matches "run/bus,guid=..." but not "run/bus2".
                if (text.compare(at, end - at, needle) == 0 ||
                    text.compare(at, needle.size() + 1, needle + ",") == 0) {
                    pids.push_back(pid);
                    break;
                }
                at = end + 1;
            }
        }
        return pids;
    }

    static void stop(pid_t pid) {
        // The guard matters for bus_, which is -1 if the fork failed: kill(-1) would signal every
        // process this user may signal.
        if (pid <= 0 || kill(pid, SIGTERM) != 0) return;
        // A polite end gets 100 checks 20 ms apart, about two seconds, before SIGKILL.
        for (int i = 0; i < 100; ++i) {
            // waitpid answers for a child of this process, adopted ones included. For any other
            // process it fails, and kill with signal 0 tells whether the pid still exists.
            if (waitpid(pid, nullptr, WNOHANG) == pid || kill(pid, 0) != 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }

    fs::path root_;
    std::string address_;
    pid_t bus_ = -1;
    // Owned; null until the bus has accepted a connection, which is what ready() tests.
    GDBusConnection* connection_ = nullptr;
};

// The built-in personal calendar ("Personal") of the private session.
class PersonalCalendar {
  public:
    // Either step may fail and leaves client_ null, so a test must check ready() before it adds
    // events. The source is only needed to connect, and its reference is dropped straight after.
    PersonalCalendar() {
        registry_ = e_source_registry_new_sync(nullptr, nullptr);
        if (!registry_) return;
        ESource* source = e_source_registry_ref_builtin_calendar(registry_);
        client_ = connect(source);
        g_object_unref(source);
    }
    ~PersonalCalendar() {
        if (client_) g_object_unref(client_);
        if (registry_) g_object_unref(registry_);
    }

    bool ready() const { return client_ != nullptr; }
    // The pointer is borrowed: it stays valid only as long as this object, and the caller must not
    // unref it.
    ESourceRegistry* registry() const { return registry_; }

    // The caller owns the returned client and must unref it; null means that the calendar could
    // not be opened. The value -1 tells libecal not to wait for the backend to report itself
    // connected.
    static ECalClient* connect(ESource* source) {
        EClient* client = e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS,
                                                    static_cast<guint32>(-1), nullptr, nullptr);
        return client ? E_CAL_CLIENT(client) : nullptr;
    }

    // Like the desktop's calendar programs, this stores the zone's
    // definition in the calendar along with the events that refer to it.
    static bool add(ECalClient* client, const std::string& vevent) {
        // Built-in zones belong to libical, so this one is not released here, unlike the component
        // below.
        ICalTimezone* berlin = i_cal_timezone_get_builtin_timezone("Europe/Berlin");
        if (!e_cal_client_add_timezone_sync(client, berlin, nullptr, nullptr)) return false;
        ICalComponent* component = i_cal_component_new_from_string(vevent.c_str());
        if (!component) return false;
        gchar* uid = nullptr;
        bool ok = e_cal_client_create_object_sync(client, component, E_CAL_OPERATION_FLAG_NONE,
                                                  &uid, nullptr, nullptr);
        // The server's uid for the new event is not used, but it is allocated for the caller.
        // After a failure it is still null, which g_free accepts.
        g_free(uid);
        g_object_unref(component);
        return ok;
    }

    bool add(const std::string& vevent) const { return add(client_, vevent); }

  private:
    ESourceRegistry* registry_ = nullptr;
    ECalClient* client_ = nullptr;
};

// The body must consist of whole property lines, each with its CRLF, because END:VEVENT is
// appended directly behind it. An empty body would be joined correctly too.
std::string vevent(const std::string& uid, const std::string& body) {
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\n" + body + "END:VEVENT\r\n";
}

// The zone id as the desktop's calendar programs write it, matching the zone
// definition stored with the events.
std::string berlin() {
    return i_cal_timezone_get_tzid(i_cal_timezone_get_builtin_timezone("Europe/Berlin"));
}

// Both times are local to Berlin and carry no Z. For example 20240603T093000 is 09:30 summer time,
// 07:30 UTC, which the tests expect as 1717399800.
std::string timed(const std::string& start, const std::string& end) {
    return "DTSTART;TZID=" + berlin() + ":" + start + "\r\nDTEND;TZID=" + berlin() + ":" + end +
           "\r\n";
}

// (title, start, end, allday) of each entry, sorted: the store's order is
// its own business.
using Entry = std::tuple<std::string, double, double, bool>;

std::vector<Entry> entries(const std::string& reply) {
    std::vector<Entry> out;
    // Text that is not JSON makes parse throw, which GoogleTest reports as a failure of the
    // running test.
    auto list = nlohmann::json::parse(reply);
    EXPECT_TRUE(list.is_array()) << reply;
    for (const auto& e : list) {
        // Every entry has exactly five keys. The calendar's name is checked for its type only and
        // left out of the tuple, so tests that care about it compare the raw reply.
        EXPECT_EQ(e.size(), 5u) << e.dump();
        EXPECT_TRUE(e["start"].is_number() && e["end"].is_number()) << e.dump();
        EXPECT_TRUE(e["title"].is_string() && e["cal"].is_string()) << e.dump();
        EXPECT_TRUE(e["allday"].is_boolean()) << e.dump();
        out.emplace_back(e["title"], e["start"], e["end"], e["allday"]);
    }
    // Tuples sort by title first and by start only among equal titles, so expected lists must be
    // written in that order.
    std::sort(out.begin(), out.end());
    return out;
}

class Calendar : public ::testing::Test {
  protected:
    // A fatal failure in SetUp keeps the test body from running. Each test gets a fixture, and so
    // a session, of its own; objects local to the body are destroyed before that session ends.
    void SetUp() override { ASSERT_TRUE(session_.ready()) << "private session bus did not start"; }
    PrivateSession session_;
};

}  // namespace

TEST_F(Calendar, ListsEachDaysEventsFromThePersonalCalendar) {
    PersonalCalendar personal;
    ASSERT_TRUE(personal.ready());
    ASSERT_TRUE(personal.add(
        vevent("standup", "SUMMARY:Standup\r\n" + timed("20240603T093000", "20240603T100000"))));
    // No SUMMARY line: the event must still be listed, with an empty title.
    ASSERT_TRUE(personal.add(vevent("untitled", timed("20240603T140000", "20240603T150000"))));
    ASSERT_TRUE(personal.add(
        vevent("holiday",
               "SUMMARY:Holiday\r\nDTSTART;VALUE=DATE:20240604\r\nDTEND;VALUE=DATE:20240605\r\n")));
    // Five daily occurrences run from 10 to 14 June. The exception removes the 12th without adding
    // a sixth at the end, so the 15th stays empty.
    ASSERT_TRUE(
        personal.add(vevent("gym", "SUMMARY:Gym\r\n" + timed("20240610T070000", "20240610T074500") +
                                       "RRULE:FREQ=DAILY;COUNT=5\r\n"
                                       "EXDATE;TZID=" +
                                       berlin() + ":20240612T070000\r\n")));
    // Crosses midnight, so it belongs to both the 20th and the 21st, each time with its full start
    // and end rather than the part inside the day.
    ASSERT_TRUE(personal.add(
        vevent("night", "SUMMARY:Night shift\r\n" + timed("20240620T230000", "20240621T010000"))));
    // Around the daylight-saving changes of 2024 in Berlin.
    ASSERT_TRUE(personal.add(
        vevent("late", "SUMMARY:Late\r\n" + timed("20240331T233000", "20240331T234500"))));
    // Only 23 hours separate the midnights of 31 March and 1 April. A day taken as 24 hours would
    // end at 01:00 on 1 April and wrongly list this event under 31 March.
    ASSERT_TRUE(personal.add(
        vevent("early", "SUMMARY:Early\r\n" + timed("20240401T003000", "20240401T004500"))));
    // The opposite case: 27 October has 25 hours, and a day of 24 would end at 23:00, before this
    // event starts.
    ASSERT_TRUE(personal.add(
        vevent("last", "SUMMARY:Last\r\n" + timed("20241027T233000", "20241027T234500"))));

    // One all-day event, checked to the byte; the day after does not list it.
    EXPECT_EQ(
        runHelper({"calendar", "2024-06-04"}).out,
        R"([{"title":"Holiday","start":1717452000,"end":1717538400,"cal":"Personal","allday":true}])"
        "\n");
    // The holiday ends at 1717538400, the very moment 5 June begins; an event that only touches
    // the start of a day is not part of it.
    EXPECT_EQ(runHelper({"calendar", "2024-06-05"}).out, "[]\n");

    // Entries follow the sort order of entries(): the untitled event comes before Standup although
    // it starts later.
    const std::vector<std::pair<std::string, std::vector<Entry>>> days = {
        {"2024-06-03",
         {{"", 1717416000, 1717419600, false}, {"Standup", 1717399800, 1717401600, false}}},
        {"2024-06-10", {{"Gym", 1717995600, 1717998300, false}}},
        {"2024-06-11", {{"Gym", 1718082000, 1718084700, false}}},
        {"2024-06-12", {}},  // the exception date
        {"2024-06-14", {{"Gym", 1718341200, 1718343900, false}}},
        {"2024-06-15", {}},  // after the last of five
        {"2024-06-20", {{"Night shift", 1718917200, 1718924400, false}}},
        {"2024-06-21", {{"Night shift", 1718917200, 1718924400, false}}},
        {"2024-06-22", {}},
        {"2024-03-31", {{"Late", 1711920600, 1711921500, false}}},  // a 23-hour day
        {"2024-04-01", {{"Early", 1711924200, 1711925100, false}}},
        {"2024-10-27", {{"Last", 1730068200, 1730069100, false}}},  // a 25-hour day
    };
    // One process answers all the days, so nothing left over from one request may show up in the
    // next.
    Coprocess helper;
    for (const auto& [day, expected] : days) {
        auto out = helper.ask({"calendar", day});
        ASSERT_TRUE(out) << day;
        EXPECT_EQ(entries(*out), expected) << day << ": " << *out;
    }
    // A date in another format, an empty one and a missing one all give an empty list, and the
    // process goes on answering.
    EXPECT_EQ(helper.ask({"calendar", "06/01/2024"}), "[]");
    EXPECT_EQ(helper.ask({"calendar", ""}), "[]");
    EXPECT_EQ(helper.ask({"calendar"}), "[]");
    EXPECT_EQ(nlohmann::json::parse(*helper.ask({"perm"}))["calendar"], true);
    EXPECT_EQ(helper.finish(), 0);
    EXPECT_EQ(helper.stderrText(), "");
}

TEST_F(Calendar, TheManualsExampleIsWhatTheProgramPrints) {
    PersonalCalendar personal;
    ASSERT_TRUE(personal.ready());
    ASSERT_TRUE(personal.add(
        vevent("standup", "SUMMARY:Stand-up\r\n" + timed("20261201T100000", "20261201T103000"))));
    int checked = 0;
    for (const auto& e :
         testing_support::manualExamples(std::string(HELPER_SOURCE_DIR) + "/docs/helper.1")) {
        if (e.kind != testing_support::ManualExample::OneShot || e.args.empty() ||
            e.args[0] != "calendar")
            continue;
        EXPECT_EQ(runHelper(e.args).out, e.output);
        ++checked;
    }
    // Exactly one example must have been compared; otherwise the test would pass without checking
    // anything if the manual lost its calendar example.
    EXPECT_EQ(checked, 1);
}

TEST_F(Calendar, EveryFormOfTZListsTheSameEventsAsItsNamedZone) {
    PersonalCalendar personal;
    ASSERT_TRUE(personal.ready());
    // An event at 23:30 Berlin time on 3 June is on the 4th in Seoul and
    // Tokyo; the all-day event of the 4th is read in the user's own zone.
    ASSERT_TRUE(personal.add(
        vevent("late", "SUMMARY:Late\r\n" + timed("20240603T233000", "20240603T234500"))));
    ASSERT_TRUE(personal.add(
        vevent("holiday",
               "SUMMARY:Holiday\r\nDTSTART;VALUE=DATE:20240604\r\nDTEND;VALUE=DATE:20240605\r\n")));
    ASSERT_TRUE(personal.add(
        vevent("last", "SUMMARY:Last\r\n" + timed("20241027T233000", "20241027T234500"))));
    // Setting TZ through env affects this one run and leaves the zone of the test process alone.
    auto listing = [](const std::string& tz, const std::string& day) {
        auto run = runProgram({"/usr/bin/env", "TZ=" + tz, HELPER_BINARY, "calendar", day});
        EXPECT_EQ(run.err, "") << tz;
        return run.out;
    };
    char pattern[] = "/tmp/helper-zonefile.XXXXXX";
    fs::path dir = mkdtemp(pattern);
    // A copy outside the zoneinfo tree has a path that does not name its zone, so the helper has
    // to get by with the file's content.
    fs::copy_file("/usr/share/zoneinfo/Asia/Seoul", dir / "seoul");
    // Each pair is a TZ value and the zone it must agree with. POSIX offsets count westwards, so
    // KST-9 lies nine hours east of UTC. The CET rule changes on the last Sundays of March and
    // October, at 02:00 and 03:00.
    const std::pair<std::string, std::string> forms[] = {
        {"KST-9", "Asia/Seoul"},
        {"JST-9", "Asia/Tokyo"},
        {":/usr/share/zoneinfo/Asia/Seoul", "Asia/Seoul"},
        {":" + (dir / "seoul").string(), "Asia/Seoul"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "Europe/Berlin"},
        {"UTC0", "UTC"},
        {"", "UTC"},
        {":/nonexistent/zone", "UTC"},  // unreadable: UTC, as for the C library
    };
    // Several forms share a zone, so the listing of each named zone and day is fetched once and
    // reused.
    std::map<std::string, std::string> byNamedZone;
    for (const auto& [tz, named] : forms) {
        int listed = 0;
        for (const char* day : {"2024-06-03", "2024-06-04", "2024-10-27", "2024-10-28"}) {
            auto key = named + " " + day;
            if (!byNamedZone.count(key)) byNamedZone[key] = listing(named, day);
            const std::string& expected = byNamedZone[key];
            listed += expected != "[]\n";
            EXPECT_EQ(listing(tz, day), expected) << "TZ=" << tz << " " << day;
        }
        // Two empty listings are equal too, so at least two days must have events. In Seoul these
        // are 4 June, with Late at 06:30 and the holiday, and 28 October, with Last at 07:30.
        EXPECT_GE(listed, 2) << named;
    }
    fs::remove_all(dir);
}

TEST_F(Calendar, CoprocessFollowsCalendarsAddedAndDisabled) {
    PersonalCalendar personal;
    ASSERT_TRUE(personal.ready());
    Coprocess helper;
    // Asked before the new calendar exists, so the helper is already running with the old set and
    // must notice the change.
    ASSERT_EQ(helper.ask({"calendar", "2024-07-01"}), "[]");

    ESource* work = e_source_new(nullptr, nullptr, nullptr);
    ASSERT_TRUE(work);
    e_source_set_display_name(work, "Work");
    e_source_set_parent(work, "local-stub");
    // Fetching the extension also creates it, and having it is what makes the source a calendar.
    e_source_backend_set_backend_name(
        E_SOURCE_BACKEND(e_source_get_extension(work, E_SOURCE_EXTENSION_CALENDAR)), "local");
    ASSERT_TRUE(e_source_registry_commit_source_sync(personal.registry(), work, nullptr, nullptr));
    ECalClient* client = PersonalCalendar::connect(work);
    ASSERT_TRUE(client);
    ASSERT_TRUE(PersonalCalendar::add(
        client,
        vevent("review", "SUMMARY:Review\r\n" + timed("20240701T090000", "20240701T100000"))));

    const std::string listed =
        R"([{"title":"Review","start":1719817200,"end":1719820800,"cal":"Work","allday":false}])";
    // The registry announces the new calendar asynchronously.
    auto waitFor = [&](const std::string& want) {
        std::optional<std::string> out;
        // Up to 100 requests, 50 ms apart. The last reply is returned even when it is not the
        // wanted one, so that a failed comparison shows what the helper really said.
        for (int i = 0; i < 100; ++i) {
            out = helper.ask({"calendar", "2024-07-01"});
            if (out == want) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return out;
    };
    EXPECT_EQ(waitFor(listed), listed);

    // Disabled through the registry's own copy of the source.
    ESource* registered = e_source_registry_ref_source(personal.registry(), e_source_get_uid(work));
    ASSERT_TRUE(registered);
    // This changes only the local object; the write below sends it to the registry service, which
    // tells the helper.
    e_source_set_enabled(registered, FALSE);
    ASSERT_TRUE(e_source_write_sync(registered, nullptr, nullptr));
    EXPECT_EQ(waitFor("[]"), "[]");
    g_object_unref(registered);

    g_object_unref(client);
    g_object_unref(work);
    EXPECT_EQ(helper.finish(), 0);
    EXPECT_EQ(helper.stderrText(), "");
}

TEST_F(Calendar, CoprocessRecoversWhenTheServicesRestart) {
    PersonalCalendar personal;
    ASSERT_TRUE(personal.ready());
    ASSERT_TRUE(personal.add(
        vevent("standup", "SUMMARY:Standup\r\n" + timed("20240603T093000", "20240603T100000"))));
    const std::string listed =
        R"([{"title":"Standup","start":1717399800,"end":1717401600,"cal":"Personal","allday":false}])";
    Coprocess helper;
    // This first reply makes sure that the helper has used the services before they are killed.
    ASSERT_EQ(helper.ask({"calendar", "2024-06-03"}), listed);

    session_.crash("org.gnome.evolution.dataserver.Calendar8");
    session_.crash("org.gnome.evolution.dataserver.Sources5");
    // The bus tells the helper of the loss asynchronously; a request in the
    // same instant may still find the calendar gone.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(helper.ask({"calendar", "2024-06-03"}), listed);
    // Asked twice: the first reply shows that the helper recovered, the second that it remains
    // usable afterwards.
    EXPECT_EQ(helper.ask({"calendar", "2024-06-03"}), listed);
    EXPECT_EQ(helper.finish(), 0);
    EXPECT_EQ(helper.stderrText(), "");
}

// No registry: no session bus at all, or a bus on which no calendar service
// can be started.
TEST(CalendarAccess, WithoutARegistryEveryDayIsEmpty) {
    char pattern[] = "/tmp/helper-nocal.XXXXXX";
    fs::path root = mkdtemp(pattern);
    fs::path config = root / "bus.conf";
    std::string socket = (root / "bus").string();
    FILE* f = std::fopen(config.c_str(), "w");
    ASSERT_TRUE(f);
    // The configuration names no service directory, so this bus accepts clients but has nothing it
    // could start for them.
    std::fprintf(
        f,
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig><type>session</type><listen>unix:path=%s</listen>\n"
        "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
        "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
        "</busconfig>\n",
        socket.c_str());
    std::fclose(f);
    pid_t bus = fork();
    if (bus == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        std::string arg = "--config-file=" + config.string();
        execlp("dbus-daemon", "dbus-daemon", "--nofork", "--nopidfile", arg.c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    // The socket file appears when the daemon begins to listen; the wait lasts at most about four
    // seconds.
    for (int i = 0; i < 200 && !fs::exists(socket); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

    // First the bus without services, then a path where no bus listens; both must look the same to
    // the user.
    for (const std::string& address :
         {"unix:path=" + socket, std::string("unix:path=/nonexistent")}) {
        auto withBus = [&](std::vector<std::string> args) {
            std::vector<std::string> argv = {"/usr/bin/env", "DBUS_SESSION_BUS_ADDRESS=" + address,
                                             HELPER_BINARY};
            argv.insert(argv.end(), args.begin(), args.end());
            return runProgram(argv);
        };
        auto day = withBus({"calendar", "2024-06-01"});
        EXPECT_EQ(day.out, "[]\n") << address;
        EXPECT_EQ(day.err, "") << address;
        EXPECT_EQ(withBus({"calendar", "nonsense"}).out, "[]\n") << address;
        EXPECT_EQ(nlohmann::json::parse(withBus({"perm"}).out)["calendar"], false) << address;
    }
    kill(bus, SIGTERM);
    waitpid(bus, nullptr, 0);
    fs::remove_all(root);
}
