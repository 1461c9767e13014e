// The Shell's windows bottom to top, as the program lists and composes them.
import Meta from 'gi://Meta';
import Shell from 'gi://Shell';

// Every window, bottom to top, with its actor (windows without one are not
// drawn anywhere).
export function stacked() {
    const display = global.display;
    return display.sort_windows_by_stacking(display.list_all_windows())
        .map(window => ({window, actor: window.get_compositor_private()}))
        .filter(entry => entry.actor);
}

// Whether the window is drawn on the screen now: its actor is visible, it
// is not minimised and it is on the active workspace. The desktop window is
// the background, not a window.
export function isShown({window, actor}) {
    if (!actor.visible || window.minimized)
        return false;
    if (window.get_window_type() === Meta.WindowType.DESKTOP)
        return false;
    const active = global.workspace_manager.get_active_workspace();
    return window.is_on_all_workspaces() || window.located_on_workspace(active);
}

// The listing goes to the program as one JSON text: packing nested tuples
// into a GLib.Variant leaks in GJS (about 18 KB per listing of four windows
// in GJS 1.74), a string does not.
// An actor not yet shown has no transformed place (NaN): it counts as 0.
function rectangle(x, y, width, height) {
    return [x, y, width, height].map(v => Number.isFinite(v) ? Math.round(v) : 0);
}

function shellApp(window) {
    const app = Shell.WindowTracker.get_default().get_window_app(window);
    // Windows the Shell matched to no desktop entry get made-up ids
    // ("window:N"); they name nothing.
    if (!app || app.get_id().startsWith('window:'))
        return ['', ''];
    return [app.get_id().replace(/\.desktop$/, ''), app.get_name() || ''];
}

// The window it is transient for, 0 when none. A dialog another process
// shows for a window (xdg-foreign, as the portals attach their file
// choosers) is transient for it too: Mutter makes the imported parent the
// window's transient-for.
function parentId(window) {
    const parent = window.get_transient_for();
    return parent ? parent.get_stable_sequence() : 0;
}

// One record per window, bottom to top.
export function windowRecords() {
    return stacked().map(entry => {
        const {window, actor} = entry;
        const frame = window.get_frame_rect();
        const [ax, ay] = actor.get_transformed_position();
        const [aw, ah] = actor.get_transformed_size();
        const workspace = window.get_workspace();
        const [appId, appName] = shellApp(window);
        return {
            id: window.get_stable_sequence(),
            pid: window.get_pid() > 0 ? window.get_pid() : 0,
            appId,
            appName,
            gtkAppId: window.get_gtk_application_id() || '',
            wmClass: window.get_wm_class() || '',
            wmInstance: window.get_wm_class_instance() || '',
            sandboxedAppId: window.get_sandboxed_app_id() || '',
            title: window.get_title() || '',
            frame: rectangle(frame.x, frame.y, frame.width, frame.height),
            actor: rectangle(ax, ay, aw, ah),
            type: window.get_window_type(),
            focus: window.has_focus(),
            minimized: window.minimized,
            shown: isShown(entry),
            workspace: workspace ? workspace.index() : -1,
            monitor: window.get_monitor(),
            xwayland: window.get_client_type() === Meta.WindowClientType.X11,
            transientFor: parentId(window),
        };
    });
}

// (x, y, width, height, scale) per monitor, in the Shell's order.
export function monitorRecords() {
    const display = global.display;
    const monitors = [];
    for (let i = 0; i < display.get_n_monitors(); i++) {
        const g = display.get_monitor_geometry(i);
        monitors.push([g.x, g.y, g.width, g.height, display.get_monitor_scale(i)]);
    }
    return monitors;
}
