// Many D-Bus calls in flight on one thread. Messages are built and read as
// GDBus messages (GVariant bodies, GError errors) and travel over a libdbus
// connection that the calling thread reads itself: no worker thread hands
// each reply over, which is what a walk of thousands of small calls spends
// its time on otherwise.
#pragma once

#include <gio/gio.h>

#include "platform/session/bus.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

typedef struct DBusConnection DBusConnection;

namespace helper::platform::atspi {

class Wire {
  public:
    // Receives the reply (nullptr on failure) and the error (nullptr on
    // success); both are owned by the caller of the handler.
    using Handler = std::function<void(GVariant* reply, GError* error)>;

    // The process-wide connection to the bus at `address`, opened on first
    // use and reopened when it closed or the address changed; nullptr when
    // the bus cannot be reached.
    static Wire* connect(const std::string& address);

    // Sends a call; `handler` runs from a later wait(), with a timeout error
    // when no reply came within `timeoutMs`. Returns false (without running
    // the handler) when the call could not be sent.
    // Services are never started by a call unless `autoStart` says so.
    bool call(const char* destination, const char* path, const char* interface, const char* method,
              GVariant* parameters, int timeoutMs, Handler handler, bool autoStart = false);

    // One call of a batch; `reply` is set (owned) when it succeeded.
    struct Request {
        const char* destination;
        const char* path;
        const char* interface;
        const char* method;
        GVariant* parameters = nullptr;
        bool autoStart = false;
        bus::Variant reply;
    };
    // Sends every request at once and waits for all answers: true when all
    // succeeded.
    bool callAll(std::vector<Request>& requests, int timeoutMs);

    // Reads replies until `until` or until at least one handler ran; expired
    // calls get their timeout errors.
    void wait(std::chrono::steady_clock::time_point until);

    // Forgets every outstanding call without running its handler (their
    // late replies are dropped).
    void abandonAll();

    std::size_t outstanding() const;

    // Differs for every connection opened in this process.
    std::uint64_t id() const;

    ~Wire();

  private:
    explicit Wire(DBusConnection* conn);
    struct Pending;
    struct State;
    State* state_;
};

}  // namespace helper::platform::atspi
