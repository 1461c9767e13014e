# start-gnome.sh: sourced by with-wayland.sh for WAYLAND_BACKEND=gnome.
# Starts GNOME Shell headless on a virtual monitor (WAYLAND_SIZE, default
# 1920x1080) with the project's extension, generated from the source tree
# for this Shell's version, enabled, and
# leaves the overview the Shell opens at start. Expects `work` (scratch
# directory), `pids` (processes to stop), `here` (the scripts directory) and
# the private session bus to exist; exports WAYLAND_DISPLAY, DISPLAY and
# XAUTHORITY (the Shell's XWayland, which it runs as a session does) and,
# for tests,
#   HELPER_GNOME_CALLERS   the file of executables the extension admits
#                          besides the installed program (one path a line;
#                          the build trees' helper programs and
#                          HELPER_GNOME_ADMIT, when set, are in it)
#   HELPER_GNOME_EXTENSION the extension's uuid
#   HELPER_GNOME_OLD_EXTENSION the uuid of a copy speaking another protocol
#                          (not enabled), for version tests
# Settings live in a key file of the session's own, which `gsettings` run by
# CMD (same environment) changes live, e.g. to disable the extension.
# PipeWire and WirePlumber run beside it for Mutter's screen cast (the
# route without the extension); WAYLAND_GNOME_PIPEWIRE=0 leaves them out.
gnome_size=${WAYLAND_SIZE:-1920x1080}
# WAYLAND_GNOME_MONITORS="WxH ..." adds further virtual monitors.
gnome_monitors=(--virtual-monitor "$gnome_size")
for gnome_extra in ${WAYLAND_GNOME_MONITORS:-}; do gnome_monitors+=(--virtual-monitor "$gnome_extra"); done
HELPER_GNOME_EXTENSION=quenlarch-helper@local.quenlarch
HELPER_GNOME_OLD_EXTENSION=quenlarch-helper-protocol0@local.quenlarch
gnome_session_ext=helper-test-session@local.quenlarch

export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export HOME="$work/home" GSETTINGS_BACKEND=keyfile
mkdir -p "$XDG_CONFIG_HOME/glib-2.0/settings" "$XDG_DATA_HOME/gnome-shell/extensions" \
  "$XDG_CACHE_HOME" "$HOME"

# The Shell exits without a system bus; an empty private one is enough.
cat >"$work/system-bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>system</type><listen>unix:path=$work/system_bus_socket</listen>
<auth>EXTERNAL</auth><policy context="default"><allow send_destination="*"/><allow receive_sender="*"/>
<allow own="*"/><allow user="*"/></policy></busconfig>
EOF
dbus-daemon --config-file="$work/system-bus.conf" --nofork --nopidfile >"$work/system-dbus.log" 2>&1 &
pids+=($!)
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/system_bus_socket"
wait_for 10 gdbus call --system --dest org.freedesktop.DBus --object-path / \
  --method org.freedesktop.DBus.GetId
# The extension as generated for this Shell (ES modules from 45 on), a copy
# of it that speaks another protocol, and a test-only one that closes the
# overview and then owns a bus name, which is the readiness signal.
gnome_major=$(gnome-shell --version | sed -nE 's/^GNOME Shell ([0-9]+).*/\1/p')
extensions=$XDG_DATA_HOME/gnome-shell/extensions
"$here/../gnome-shell-extension/generate.sh" "$gnome_major" "$work/extension"
cp -r "$work/extension/$HELPER_GNOME_EXTENSION" "$extensions/$HELPER_GNOME_EXTENSION"
cp -r "$work/extension/$HELPER_GNOME_EXTENSION" "$extensions/$HELPER_GNOME_OLD_EXTENSION"
sed -i 's/^const PROTOCOL = .*/const PROTOCOL = 0;/' "$extensions/$HELPER_GNOME_OLD_EXTENSION/extension.js"
sed -i "s/\"uuid\": .*/\"uuid\": \"$HELPER_GNOME_OLD_EXTENSION\",/" \
  "$extensions/$HELPER_GNOME_OLD_EXTENSION/metadata.json"
mkdir -p "$extensions/$gnome_session_ext"
cat >"$extensions/$gnome_session_ext/metadata.json" <<EOF
{"uuid": "$gnome_session_ext", "name": "helper test session", "shell-version": ["$gnome_major"],
 "session-modes": ["user", "unlock-dialog"],
 "description": "Leaves the overview at start, then owns local.quenlarch.HelperTestSession; locks and unlocks for tests."}
EOF
if ((gnome_major >= 45)); then
  gnome_session_head="import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import * as Main from 'resource:///org/gnome/shell/ui/main.js';
export default class Ext {"
  gnome_session_tail=
else
  gnome_session_head="const {Gio, GLib} = imports.gi;
const Main = imports.ui.main;
class Ext {"
  gnome_session_tail="function init() { return new Ext(); }"
fi
{
  cat <<'EOF'
// Test session only: leaves the overview, owns the readiness name, lets
// tests lock and unlock the screen (/local/quenlarch/HelperTestSession) and
// names the X display of the Shell's XWayland. Without logind the Shell has
// no lock screen of its own; entering its locked session mode stands in for
// it (and disables, as locking does, every extension not made for the lock
// screen).
EOF
  echo "$gnome_session_head"
  cat <<'EOF'
    enable() {
        const iface = `<node><interface name="local.quenlarch.HelperTestSession">
          <method name="Lock"/><method name="Unlock"/>
          <method name="IsLocked"><arg type="b" direction="out"/></method>
          <method name="Display"><arg type="s" direction="out"/><arg type="s" direction="out"/></method>
        </interface></node>`;
        this._object = Gio.DBusExportedObject.wrapJSObject(iface, {
            Lock: () => Main.sessionMode.pushMode('unlock-dialog'),
            Unlock: () => Main.sessionMode.popMode('unlock-dialog'),
            IsLocked: () => Main.sessionMode.isLocked,
            Display: () => [GLib.getenv('DISPLAY') || '', GLib.getenv('XAUTHORITY') || ''],
        });
        this._object.export(Gio.DBus.session, '/local/quenlarch/HelperTestSession');
        const ready = () => {
            Main.overview.hide();
            this._name = Gio.bus_own_name_on_connection(Gio.DBus.session,
                'local.quenlarch.HelperTestSession', Gio.BusNameOwnerFlags.NONE, null, null);
        };
        if (Main.layoutManager._startingUp)
            this._id = Main.layoutManager.connect('startup-complete', ready);
        else
            ready();
    }
    disable() {
        this._object.unexport();
        if (this._name)
            Gio.bus_unown_name(this._name);
    }
}
EOF
  echo "$gnome_session_tail"
} >"$extensions/$gnome_session_ext/extension.js"

export HELPER_GNOME_CALLERS="$work/gnome-callers"
: >"$HELPER_GNOME_CALLERS"
for gnome_build in "$here"/../build*/helper/helper ${HELPER_GNOME_ADMIT:-}; do
  [[ -x "$gnome_build" ]] && readlink -f "$gnome_build" >>"$HELPER_GNOME_CALLERS"
done
export HELPER_GNOME_EXTENSION HELPER_GNOME_OLD_EXTENSION

cat >"$XDG_CONFIG_HOME/glib-2.0/settings/keyfile" <<EOF
[org/gnome/shell]
enabled-extensions=['$HELPER_GNOME_EXTENSION', '$gnome_session_ext']
welcome-dialog-last-shown-version='999'

[org/gnome/desktop/interface]
enable-animations=false

[org/gnome/desktop/background]
primary-color='#023c88'
picture-options='none'

[org/gnome/desktop/notifications]
show-banners=false
EOF

if [[ "${WAYLAND_GNOME_PIPEWIRE:-1}" == 1 ]]; then
  pipewire >"$work/pipewire.log" 2>&1 &
  pids+=($!)
  wait_for 10 test -S "$XDG_RUNTIME_DIR/pipewire-0"
  wireplumber >"$work/wireplumber.log" 2>&1 &
  pids+=($!)
fi

# The Shell runs XWayland as a session does; Mutter makes its X sockets in
# the standard folder but not the folder.
[[ -d /tmp/.X11-unix ]] || mkdir -m 1777 /tmp/.X11-unix 2>/dev/null || true
QUENLARCH_HELPER_TEST_CALLERS="$HELPER_GNOME_CALLERS" gnome-shell --headless \
  "${gnome_monitors[@]}" --wayland --wayland-display=wayland-helper \
  >"$work/gnome-shell.log" 2>&1 &
pids+=($!)
export WAYLAND_DISPLAY=wayland-helper HELPER_WAYLAND_COMPOSITOR=gnome XDG_SESSION_TYPE=wayland
export XDG_CURRENT_DESKTOP=GNOME
if ! wait_for 60 gdbus call --session --dest org.freedesktop.DBus --object-path / \
    --method org.freedesktop.DBus.GetNameOwner local.quenlarch.HelperTestSession; then
  echo "with-wayland: GNOME Shell did not start (its log follows)" >&2
  cat "$work/gnome-shell.log" >&2
  exit 1
fi
gnome_display=$(gdbus call --session --dest org.gnome.Shell \
  --object-path /local/quenlarch/HelperTestSession --method local.quenlarch.HelperTestSession.Display)
gnome_xauthority=$(sed -nE "s/^\('.*', '(.*)'\)$/\1/p" <<<"$gnome_display")
gnome_display=$(sed -nE "s/^\('(.*)', '.*'\)$/\1/p" <<<"$gnome_display")
if [[ -z "$gnome_display" ]]; then
  echo "with-wayland: GNOME Shell runs no XWayland (its log follows)" >&2
  cat "$work/gnome-shell.log" >&2
  exit 1
fi
export DISPLAY=$gnome_display XAUTHORITY=$gnome_xauthority
