// Listing top-level windows: the window tree is read one level at a time
// with every request of a level sent before any reply is read, so a screen
// of fifty windows costs four round trips, not a few hundred.
#include "platform/x11/capture_windows.h"

#include <algorithm>
#include <string>

#include "platform/apps.h"
#include "platform/x11/atoms.h"
#include "platform/x11/connection.h"
#include "platform/x11/properties.h"
#include "platform/x11/window_owner.h"

namespace helper::x11 {

Rect Rect::intersection(const Rect& o) const {
    int left = std::max(x, o.x), top = std::max(y, o.y);
    int right = std::min(x + width, o.x + o.width), bottom = std::min(y + height, o.y + o.height);
    if (right <= left || bottom <= top) return {};
    return {left, top, right - left, bottom - top};
}

Rect Rect::around(const Rect& o) const {
    int left = std::min(x, o.x), top = std::min(y, o.y);
    int right = std::max(x + width, o.x + o.width), bottom = std::max(y + height, o.y + o.height);
    return {left, top, right - left, bottom - top};
}

void addIdentities(std::vector<capture::App>& to, const std::vector<capture::App>& more) {
    for (const capture::App& app : more) {
        bool known = false;
        for (const capture::App& had : to)
            known = known || (had.bundleId == app.bundleId && had.name == app.name);
        if (!known) to.push_back(app);
    }
}

namespace {

// One window below a frame, as far down as the client search looks: the
// frame's children and their children.
struct Node {
    xcb_window_t id = 0;
    bool hasState = false;  // carries WM_STATE
    bool viewable = false;
    std::vector<Node> children;  // bottom to top; only read for the frame's children
};

struct NodeRequests {
    xcb_get_property_cookie_t state{};
    xcb_get_window_attributes_cookie_t attrs{};
    xcb_query_tree_cookie_t tree{};
    bool askedTree = false;
};

NodeRequests requestNode(xcb_connection_t* conn, xcb_window_t w, xcb_atom_t wmState,
                         bool withTree) {
    NodeRequests r;
    r.state = xcb_get_property(conn, 0, w, wmState, XCB_GET_PROPERTY_TYPE_ANY, 0, 0);
    r.attrs = xcb_get_window_attributes(conn, w);
    if (withTree) r.tree = xcb_query_tree(conn, w);
    r.askedTree = withTree;
    return r;
}

std::vector<xcb_window_t> childrenOf(xcb_connection_t* conn, xcb_query_tree_cookie_t cookie) {
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(conn, cookie, nullptr));
    if (!tree) return {};
    xcb_window_t* children = xcb_query_tree_children(tree.get());
    return {children, children + xcb_query_tree_children_length(tree.get())};
}

// Reads what requestNode asked; returns the node's children when the tree
// was asked for.
std::vector<xcb_window_t> collectNode(xcb_connection_t* conn, const NodeRequests& r, Node& node) {
    Reply<xcb_get_property_reply_t> state(xcb_get_property_reply(conn, r.state, nullptr));
    Reply<xcb_get_window_attributes_reply_t> attrs(
        xcb_get_window_attributes_reply(conn, r.attrs, nullptr));
    node.hasState = state && state->type != XCB_NONE;
    node.viewable = attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
    return r.askedTree ? childrenOf(conn, r.tree) : std::vector<xcb_window_t>{};
}

// The window carrying WM_STATE: the frame itself, else the top-most child
// that carries it or has a child that does (window managers put the client
// one or two levels down).
const Node* stateCarrier(const Node& frame) {
    if (frame.hasState) return &frame;
    for (auto child = frame.children.rbegin(); child != frame.children.rend(); ++child) {
        if (child->hasState) return &*child;
        for (auto inner = child->children.rbegin(); inner != child->children.rend(); ++inner)
            if (inner->hasState) return &*inner;
    }
    return nullptr;
}

// The windows of a frame whose owners the foreign-child search compares:
// the frame first, then everything below it.
std::vector<const Node*> ownedNodes(const Node& frame) {
    std::vector<const Node*> nodes{&frame};
    for (const Node& child : frame.children) {
        nodes.push_back(&child);
        for (const Node& inner : child.children) nodes.push_back(&inner);
    }
    return nodes;
}

// A window inside the frame owned by another process than the frame: the
// client of a frame that has no WM_STATE yet (a window manager maps the frame
// and reparents the client before it sets the state, and unmapping and
// mapping again repeats that). Without this the picture would take the frame
// for the window manager's own and draw a left-out client's pixels. `pids`
// holds the owners of ownedNodes(frame), in that order.
const Node* foreignChild(const Node& frame, const std::vector<const Node*>& nodes,
                         const std::vector<std::optional<pid_t>>& pids) {
    auto foreign = [&](const Node& n) {
        for (std::size_t i = 1; i < nodes.size(); ++i)
            if (nodes[i] == &n) return pids[i] && pids[i] != pids.front();
        return false;
    };
    for (auto child = frame.children.rbegin(); child != frame.children.rend(); ++child) {
        if (foreign(*child)) return &*child;
        for (auto inner = child->children.rbegin(); inner != child->children.rend(); ++inner)
            if (foreign(*inner)) return &*inner;
    }
    return nullptr;
}

std::vector<capture::App> identitiesOf(const WindowOwner& owner) {
    std::vector<capture::App> out;
    for (const platform::RunningApp& app :
         platform::windowApplications(owner.pid, owner.claimedPid, owner.hints))
        out.push_back({app.bundleId.value_or(""), app.localizedName.value_or("")});
    return out;
}

// A window without application hints of its own (a popup, a menu, a
// splash) says nothing about which of its process's applications it
// belongs to: it may belong to any application its process shows, and to
// that of the window it is transient for or grouped with, so it takes all
// their identities (a rule leaving out any of them leaves it out).
void widenHintless(xcb_connection_t* conn, std::vector<TopLevel>& windows,
                   const std::vector<TopLevel*>& asked,
                   const std::vector<std::optional<pid_t>>& pids, const std::vector<bool>& hintless,
                   const OwnerMemo* memo, const Atoms& atoms) {
    struct Links {
        xcb_get_property_cookie_t transient, hints, leader;
    };
    std::vector<std::size_t> bare;
    std::vector<Links> links;
    for (std::size_t i = 0; i < asked.size(); ++i) {
        if (!hintless[i]) continue;
        xcb_window_t w = asked[i]->client;
        bare.push_back(i);
        links.push_back({requestProperty(conn, w, XCB_ATOM_WM_TRANSIENT_FOR),
                         requestProperty(conn, w, XCB_ATOM_WM_HINTS, 9),
                         requestProperty(conn, w, atoms.WM_CLIENT_LEADER)});
    }
    if (bare.empty()) return;
    // The identities every window of a process was found with.
    auto sameProcess = [&](pid_t pid, std::vector<capture::App>& to) {
        for (const TopLevel& other : windows)
            if (other.pid == pid) addIdentities(to, other.identities);
        if (memo)
            for (const auto& [client, found] : memo->byClient)
                if (found.pid == pid) addIdentities(to, found.identities);
    };
    std::vector<std::vector<xcb_window_t>> related(bare.size());
    for (std::size_t k = 0; k < bare.size(); ++k) {
        PropertyReply transient = takeProperty(conn, links[k].transient);
        PropertyReply hints = takeProperty(conn, links[k].hints);
        PropertyReply leader = takeProperty(conn, links[k].leader);
        if (auto t = first32(transient.get(), XCB_ATOM_WINDOW)) related[k].push_back(*t);
        if (auto l = first32(leader.get(), XCB_ATOM_WINDOW)) related[k].push_back(*l);
        // WM_HINTS: flags, then the group leader as the ninth item when the
        // window group flag (bit 6) is set.
        std::vector<std::uint32_t> h = items32(hints.get(), XCB_ATOM_WM_HINTS);
        if (h.size() >= 9 && (h[0] & (1u << 6))) related[k].push_back(h[8]);
    }
    // Related windows that are not in the list (a hidden group leader) are
    // asked about themselves, all at once.
    std::vector<xcb_window_t> unknown;
    std::vector<OwnerRequests> unknownRequests;
    auto listed = [&](xcb_window_t w) -> const TopLevel* {
        for (const TopLevel& t : windows)
            if (t.client == w || t.frame == w) return &t;
        return nullptr;
    };
    for (const auto& list : related)
        for (xcb_window_t w : list)
            if (w != XCB_NONE && !listed(w) &&
                std::find(unknown.begin(), unknown.end(), w) == unknown.end()) {
                unknown.push_back(w);
                unknownRequests.push_back(requestOwner(conn, w, atoms));
            }
    std::vector<std::vector<capture::App>> unknownIdentities;
    for (const OwnerRequests& r : unknownRequests) {
        WindowOwner owner = collectOwner(conn, r, atoms);
        unknownIdentities.push_back(owner.exists ? identitiesOf(owner)
                                                 : std::vector<capture::App>{});
    }
    for (std::size_t k = 0; k < bare.size(); ++k) {
        TopLevel& t = *asked[bare[k]];
        std::vector<capture::App> wider = t.identities;
        if (pids[bare[k]]) sameProcess(*pids[bare[k]], wider);
        for (xcb_window_t w : related[k]) {
            if (const TopLevel* other = listed(w)) addIdentities(wider, other->identities);
            for (std::size_t u = 0; u < unknown.size(); ++u)
                if (unknown[u] == w) addIdentities(wider, unknownIdentities[u]);
        }
        t.identities = std::move(wider);
        if (!t.identities.empty() && !t.app) t.app = t.identities.front();
    }
}
}  // namespace

std::vector<TopLevel> topLevels(xcb_connection_t* conn, xcb_window_t root) {
    std::vector<TopLevel> out;
    const Atoms atoms = x11::atoms();
    std::vector<xcb_window_t> children = childrenOf(conn, xcb_query_tree(conn, root));
    const std::size_t n = children.size();

    // Level 1: the root's children, and for each its own state and children.
    std::vector<xcb_get_window_attributes_cookie_t> attrs(n);
    std::vector<xcb_get_geometry_cookie_t> geoms(n);
    std::vector<NodeRequests> frameRequests(n);
    for (std::size_t i = 0; i < n; ++i) {
        attrs[i] = xcb_get_window_attributes(conn, children[i]);
        geoms[i] = xcb_get_geometry(conn, children[i]);
        frameRequests[i] = requestNode(conn, children[i], atoms.WM_STATE, true);
    }
    std::vector<Node> frames;
    std::vector<std::vector<xcb_window_t>> frameChildren;
    for (std::size_t i = 0; i < n; ++i) {
        Reply<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(conn, attrs[i], nullptr));
        Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(conn, geoms[i], nullptr));
        Node frame{children[i], false, false, {}};
        std::vector<xcb_window_t> inside = collectNode(conn, frameRequests[i], frame);
        if (!a || !g || a->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) continue;
        TopLevel t;
        t.frame = children[i];
        t.visual = a->visual;
        t.depth = g->depth;
        t.border = g->border_width;
        t.outer = {g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width};
        t.viewable = a->map_state == XCB_MAP_STATE_VIEWABLE;
        out.push_back(t);
        frames.push_back(frame);
        frameChildren.push_back(t.viewable && !frame.hasState ? std::move(inside)
                                                              : std::vector<xcb_window_t>{});
    }

    // Level 2: the children of viewable frames without WM_STATE of their own.
    std::vector<std::vector<NodeRequests>> childRequests(frames.size());
    for (std::size_t f = 0; f < frames.size(); ++f)
        for (xcb_window_t c : frameChildren[f])
            childRequests[f].push_back(requestNode(conn, c, atoms.WM_STATE, true));
    std::vector<std::vector<std::vector<xcb_window_t>>> grandChildren(frames.size());
    for (std::size_t f = 0; f < frames.size(); ++f)
        for (std::size_t c = 0; c < childRequests[f].size(); ++c) {
            Node child{frameChildren[f][c], false, false, {}};
            std::vector<xcb_window_t> inside = collectNode(conn, childRequests[f][c], child);
            grandChildren[f].push_back(child.hasState ? std::vector<xcb_window_t>{}
                                                      : std::move(inside));
            frames[f].children.push_back(std::move(child));
        }

    // Level 3: their children, where the child itself carries no WM_STATE.
    std::vector<std::vector<std::vector<NodeRequests>>> innerRequests(frames.size());
    for (std::size_t f = 0; f < frames.size(); ++f)
        for (const auto& list : grandChildren[f]) {
            innerRequests[f].emplace_back();
            for (xcb_window_t w : list)
                innerRequests[f].back().push_back(requestNode(conn, w, atoms.WM_STATE, false));
        }
    for (std::size_t f = 0; f < frames.size(); ++f)
        for (std::size_t c = 0; c < innerRequests[f].size(); ++c)
            for (std::size_t k = 0; k < innerRequests[f][c].size(); ++k) {
                Node inner{grandChildren[f][c][k], false, false, {}};
                collectNode(conn, innerRequests[f][c][k], inner);
                frames[f].children[c].children.push_back(std::move(inner));
            }

    std::vector<const Node*> carriers(frames.size(), nullptr);
    for (std::size_t f = 0; f < frames.size(); ++f)
        if (out[f].viewable && atoms.WM_STATE) carriers[f] = stateCarrier(frames[f]);

    // Frames without a client found by its state: their windows' owners,
    // all asked at once.
    std::vector<std::vector<const Node*>> owned(frames.size());
    std::vector<std::vector<OwnerRequests>> ownerRequests(frames.size());
    for (std::size_t f = 0; f < frames.size(); ++f) {
        // A frame without children has no client inside to tell apart.
        if (!out[f].viewable || carriers[f] || frames[f].children.empty()) continue;
        owned[f] = ownedNodes(frames[f]);
        for (const Node* node : owned[f])
            ownerRequests[f].push_back(requestOwner(conn, node->id, atoms));
    }
    for (std::size_t f = 0; f < frames.size(); ++f) {
        if (ownerRequests[f].empty()) continue;
        std::vector<std::optional<pid_t>> pids;
        for (const OwnerRequests& r : ownerRequests[f])
            pids.push_back(collectOwner(conn, r, atoms).pid);
        carriers[f] = foreignChild(frames[f], owned[f], pids);
    }

    for (std::size_t f = 0; f < frames.size(); ++f) {
        TopLevel& t = out[f];
        if (!t.viewable) continue;
        const Node* client = carriers[f];
        t.client = client ? client->id : t.frame;
        t.clientViewable = !client || client->id == t.frame || client->viewable;
    }
    return out;
}

void identifyOwners(xcb_connection_t* conn, std::vector<TopLevel>& windows,
                    const std::function<bool(const TopLevel&)>& wanted, OwnerMemo* memo) {
    const Atoms atoms = x11::atoms();
    std::vector<TopLevel*> asked;
    std::vector<OwnerRequests> requests;
    for (TopLevel& t : windows) {
        if (!t.viewable || !wanted(t)) continue;
        if (memo)
            if (auto known = memo->byClient.find(t.client); known != memo->byClient.end()) {
                t.identities = known->second.identities;
                t.app.reset();
                if (!t.identities.empty()) t.app = t.identities.front();
                t.pid = known->second.pid;
                t.transientFor = known->second.transientFor;
                continue;
            }
        asked.push_back(&t);
        requests.push_back(requestOwner(conn, t.client, atoms));
    }
    std::vector<std::optional<pid_t>> pids(asked.size());
    std::vector<bool> hintless(asked.size(), false);
    for (std::size_t i = 0; i < asked.size(); ++i) {
        WindowOwner owner = collectOwner(conn, requests[i], atoms);
        TopLevel& t = *asked[i];
        t.pid = 0;
        t.transientFor = XCB_NONE;
        t.app.reset();
        t.identities.clear();
        if (!owner.exists) continue;
        t.identities = identitiesOf(owner);
        t.transientFor = owner.transientFor;
        pids[i] = owner.pid;
        hintless[i] = owner.hints.gtkApplicationId.empty() && owner.hints.wmInstance.empty() &&
                      owner.hints.wmClass.empty();
        if (!t.identities.empty()) {
            t.app = t.identities.front();
            t.pid = owner.pid.value_or(0);
        }
    }
    widenHintless(conn, windows, asked, pids, hintless, memo, atoms);
    if (memo)
        for (TopLevel* t : asked)
            memo->byClient[t->client] = {t->identities, t->pid, t->transientFor};
}

std::vector<platform::identity::JudgedWindow> judgedWindows(const std::vector<TopLevel>& windows) {
    std::vector<platform::identity::JudgedWindow> judged;
    for (const TopLevel& t : windows)
        judged.push_back(
            {t.client ? std::to_string(t.client) : std::string(), static_cast<pid_t>(t.pid),
             t.transientFor ? std::to_string(t.transientFor) : std::string(), t.identities});
    return judged;
}

}  // namespace helper::x11
