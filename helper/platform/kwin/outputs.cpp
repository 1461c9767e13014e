// wl_output objects carry no logical geometry of their own: xdg-output adds
// it (and the name), and KWin's output-order protocol tells which screen is
// the primary one. Everything arrives within two round trips.
#include "platform/kwin/outputs.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "kwin-output-order-client-protocol.h"
#include "kwin-xdg-output-client-protocol.h"
#include "platform/wayland/dispatch.h"

namespace helper::kwin {
namespace {

struct Announced {
    wl_output* output = nullptr;
    zxdg_output_v1* xdg = nullptr;
    Output seen;
};

struct Registry {
    std::vector<std::unique_ptr<Announced>> outputs;
    zxdg_output_manager_v1* manager = nullptr;
    kde_output_order_v1* order = nullptr;
    std::vector<std::string> names;  // the order as it is being announced
    std::vector<std::string> ordered;
};

void logicalPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
    auto* a = static_cast<Announced*>(data);
    a->seen.box.x = x;
    a->seen.box.y = y;
}
void logicalSize(void* data, zxdg_output_v1*, int32_t width, int32_t height) {
    auto* a = static_cast<Announced*>(data);
    a->seen.box.width = width;
    a->seen.box.height = height;
}
void xdgDone(void*, zxdg_output_v1*) {}
void xdgName(void* data, zxdg_output_v1*, const char* name) {
    static_cast<Announced*>(data)->seen.name = name ? name : "";
}
void xdgDescription(void*, zxdg_output_v1*, const char*) {}
const zxdg_output_v1_listener xdgListener{logicalPosition, logicalSize, xdgDone, xdgName,
                                          xdgDescription};

void orderOutput(void* data, kde_output_order_v1*, const char* name) {
    static_cast<Registry*>(data)->names.push_back(name ? name : "");
}
void orderDone(void* data, kde_output_order_v1*) {
    auto* r = static_cast<Registry*>(data);
    r->ordered = std::move(r->names);
    r->names.clear();
}
const kde_output_order_v1_listener orderListener{orderOutput, orderDone};

void global(void* data, wl_registry* registry, uint32_t name, const char* interface,
            uint32_t version) {
    auto* r = static_cast<Registry*>(data);
    if (std::strcmp(interface, wl_output_interface.name) == 0) {
        auto a = std::make_unique<Announced>();
        a->output =
            static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1));
        r->outputs.push_back(std::move(a));
    } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 && !r->manager &&
               version >= 2) {
        r->manager = static_cast<zxdg_output_manager_v1*>(wl_registry_bind(
            registry, name, &zxdg_output_manager_v1_interface, std::min<uint32_t>(version, 3)));
    } else if (std::strcmp(interface, kde_output_order_v1_interface.name) == 0 && !r->order) {
        r->order = static_cast<kde_output_order_v1*>(
            wl_registry_bind(registry, name, &kde_output_order_v1_interface, 1));
        kde_output_order_v1_add_listener(r->order, &orderListener, r);
    }
}
void globalRemoved(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registryListener{global, globalRemoved};

}  // namespace

std::vector<Output> inOrder(std::vector<Output> outputs, const std::vector<std::string>& order) {
    auto rank = [&order](const Output& o) {
        auto at = std::find(order.begin(), order.end(), o.name);
        return static_cast<std::size_t>(at - order.begin());
    };
    std::stable_sort(outputs.begin(), outputs.end(),
                     [&](const Output& a, const Output& b) { return rank(a) < rank(b); });
    return outputs;
}

std::variant<std::vector<Output>, std::string> readOutputs() {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) return std::string("cannot reach KWin's Wayland display");
    Registry r;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &r);
    platform::Deadline deadline = platform::deadlineAfter(platform::wayland::kAnswerTimeout);
    bool ok = platform::wayland::roundtrip(display, deadline);
    if (ok && r.manager)
        for (auto& a : r.outputs) {
            a->xdg = zxdg_output_manager_v1_get_xdg_output(r.manager, a->output);
            zxdg_output_v1_add_listener(a->xdg, &xdgListener, a.get());
        }
    ok = ok && platform::wayland::roundtrip(display, deadline);
    std::vector<Output> outputs;
    for (auto& a : r.outputs) {
        if (a->seen.box.width > 0 && a->seen.box.height > 0 && !a->seen.name.empty())
            outputs.push_back(a->seen);
        if (a->xdg) zxdg_output_v1_destroy(a->xdg);
        wl_output_destroy(a->output);
    }
    const bool described = r.manager != nullptr;
    if (r.manager) zxdg_output_manager_v1_destroy(r.manager);
    if (r.order) kde_output_order_v1_destroy(r.order);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    if (!ok)
        return std::string(
            "KWin's Wayland display broke off or stopped answering while naming its screens");
    if (!described) return std::string("KWin does not describe its screens (no xdg-output)");
    return inOrder(std::move(outputs), r.ordered);
}

}  // namespace helper::kwin
