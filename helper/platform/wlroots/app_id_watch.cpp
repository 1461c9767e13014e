// The toplevel list over a short-lived connection: bound, read until every
// toplevel has been announced, then read again after the copy.
#include "platform/wlroots/app_id_watch.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "platform/wait/deadline.h"
#include "platform/wayland/dispatch.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace helper::wlroots {

struct Handle {
    zwlr_foreign_toplevel_handle_v1* proxy = nullptr;
    bool* changed = nullptr;
    bool announced = false;  // its first "done" came
    std::string appId;
};

struct AppIdWatch::State {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    zwlr_foreign_toplevel_manager_v1* manager = nullptr;
    std::vector<std::unique_ptr<Handle>> handles;
    std::uint32_t managerName = 0, managerVersion = 0;
    bool changed = false;

    ~State() {
        for (const auto& h : handles) zwlr_foreign_toplevel_handle_v1_destroy(h->proxy);
        if (manager) {
            zwlr_foreign_toplevel_manager_v1_stop(manager);
            zwlr_foreign_toplevel_manager_v1_destroy(manager);
        }
        if (registry) wl_registry_destroy(registry);
        if (display) wl_display_disconnect(display);
    }
};

namespace {

void onTitle(void*, zwlr_foreign_toplevel_handle_v1*, const char*) {}
void onAppId(void* data, zwlr_foreign_toplevel_handle_v1*, const char* appId) {
    auto* h = static_cast<Handle*>(data);
    std::string now = appId ? appId : "";
    if (h->announced && now != h->appId) *h->changed = true;
    h->appId = now;
}
void onOutput(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
void onState(void*, zwlr_foreign_toplevel_handle_v1*, wl_array*) {}
void onDone(void* data, zwlr_foreign_toplevel_handle_v1*) {
    static_cast<Handle*>(data)->announced = true;
}
void onClosed(void*, zwlr_foreign_toplevel_handle_v1*) {}
void onParent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}
const zwlr_foreign_toplevel_handle_v1_listener kHandle = {onTitle, onAppId, onOutput, onOutput,
                                                          onState, onDone,  onClosed, onParent};

void onToplevel(void* data, zwlr_foreign_toplevel_manager_v1*,
                zwlr_foreign_toplevel_handle_v1* proxy) {
    auto* s = static_cast<AppIdWatch::State*>(data);
    auto handle = std::make_unique<Handle>();
    handle->proxy = proxy;
    handle->changed = &s->changed;
    zwlr_foreign_toplevel_handle_v1_add_listener(proxy, &kHandle, handle.get());
    s->handles.push_back(std::move(handle));
}
void onFinished(void*, zwlr_foreign_toplevel_manager_v1*) {}
const zwlr_foreign_toplevel_manager_v1_listener kManager = {onToplevel, onFinished};

void onGlobal(void* data, wl_registry*, uint32_t name, const char* interface, uint32_t version) {
    auto* s = static_cast<AppIdWatch::State*>(data);
    if (!std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name)) {
        s->managerName = name;
        s->managerVersion = version;
    }
}
void onGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry = {onGlobal, onGlobalRemove};

}  // namespace

AppIdWatch::AppIdWatch(std::unique_ptr<State> state) : state_(std::move(state)) {}
AppIdWatch::~AppIdWatch() = default;

std::unique_ptr<AppIdWatch> AppIdWatch::start() {
    // libwayland reports a failed connect on standard error by itself.
    wl_log_set_handler_client([](const char*, va_list) {});
    auto s = std::make_unique<State>();
    s->display = wl_display_connect(nullptr);
    if (!s->display) return nullptr;
    platform::Deadline deadline = platform::deadlineAfter(platform::wayland::kAnswerTimeout);
    s->registry = wl_display_get_registry(s->display);
    wl_registry_add_listener(s->registry, &kRegistry, s.get());
    if (!platform::wayland::roundtrip(s->display, deadline) || !s->managerName) return nullptr;
    s->manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
        wl_registry_bind(s->registry, s->managerName, &zwlr_foreign_toplevel_manager_v1_interface,
                         std::min<uint32_t>(s->managerVersion, 3)));
    zwlr_foreign_toplevel_manager_v1_add_listener(s->manager, &kManager, s.get());
    // The first round trip brings the toplevels, the second their app ids
    // and "done".
    if (!platform::wayland::roundtrip(s->display, deadline) ||
        !platform::wayland::roundtrip(s->display, deadline))
        return nullptr;
    return std::unique_ptr<AppIdWatch>(new AppIdWatch(std::move(s)));
}

bool AppIdWatch::changed() {
    platform::Deadline deadline = platform::deadlineAfter(platform::wayland::kAnswerTimeout);
    // Two round trips: the second reads the app ids of toplevels the first
    // announced.
    if (!platform::wayland::roundtrip(state_->display, deadline) ||
        !platform::wayland::roundtrip(state_->display, deadline))
        return true;
    return state_->changed;
}

}  // namespace helper::wlroots
