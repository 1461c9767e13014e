# start-kwin.sh: sourced by with-wayland.sh for WAYLAND_BACKEND=kwin.
# Starts KWin on its virtual (headless) backend at WAYLAND_SIZE and
# WAYLAND_SCALE with a rootless XWayland, on the session bus with-wayland.sh
# made, and returns once its screenshot service answers. Exports WAYLAND_DISPLAY, DISPLAY,
# HELPER_WAYLAND_COMPOSITOR=kwin, HELPER_KWIN_BINARY (the KWin program run,
# for tests that start a KWin of their own) and the XDG_CONFIG/DATA/CACHE
# folders KWin reads (desktop entries in XDG_DATA_HOME admit programs).
#
# /usr/bin/kwin_wayland carries a file capability (cap_sys_resource) that a
# container's bounding set may lack, and then exec fails with EPERM: a plain
# copy without the capability runs the same program.
#
# The screenshot service admits only programs whose desktop entry lists its
# interface, as in a real session: the tests give the binary under test an
# entry of its own. HELPER_KWIN_AUTHORISE names further executables to admit
# that way, or is "any" to switch the check off
# (KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1) for trying things by hand.

kwin_bin=/usr/bin/kwin_wayland
if ! "$kwin_bin" --version >/dev/null 2>&1; then
  cp "$kwin_bin" "$work/kwin_wayland"
  kwin_bin="$work/kwin_wayland"
fi

export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME/applications" "$XDG_CACHE_HOME"
# No animations: a window is at its final place and size the moment it maps.
cat >"$XDG_CONFIG_HOME/kwinrc" <<EOF
[Compositing]
AnimationSpeed=0
[Plugins]
blurEnabled=false
fadeEnabled=false
glideEnabled=false
scaleEnabled=false
slidingpopupsEnabled=false
EOF
# KWin makes its XWayland socket in the standard folder but not the folder.
[[ -d /tmp/.X11-unix ]] || mkdir -m 1777 /tmp/.X11-unix 2>/dev/null || true
announce_prepare "$work"
kwin_env=()
if [[ "${HELPER_KWIN_AUTHORISE:-}" == any ]]; then
  kwin_env+=(KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1)
elif [[ -n "${HELPER_KWIN_AUTHORISE:-}" ]]; then
  n=0
  for exe in $HELPER_KWIN_AUTHORISE; do
    n=$((n + 1))
    printf '[Desktop Entry]\nType=Application\nName=admitted %s\nExec=%s\nNoDisplay=true\nX-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n' \
      "$n" "$(readlink -f "$exe")" >"$XDG_DATA_HOME/applications/admitted-$n.desktop"
  done
  # KWin 6 reads the KService 6 cache, KWin 5 the KService 5 one.
  sycoca=kbuildsycoca5
  command -v kbuildsycoca6 >/dev/null && sycoca=kbuildsycoca6
  "$sycoca" --noincremental >"$work/kbuildsycoca.log" 2>&1 || true
fi

# WAYLAND_SCALE (default 1): device pixels per logical pixel; the screen is
# WAYLAND_SIZE logical pixels, its pixels that size times the scale.
env "${kwin_env[@]}" QT_LOGGING_RULES='*=false' "$kwin_bin" --virtual --xwayland \
  --width "${size%x*}" --height "${size#*x}" --scale "${WAYLAND_SCALE:-1}" \
  --socket wayland-helper-kwin \
  --no-lockscreen --no-global-shortcuts --no-kactivities \
  "$work/announce.sh" >"$work/kwin.log" 2>&1 &
pids+=($!)
announce_read "$work/kwin.log"
export WAYLAND_DISPLAY="${announced[0]}" DISPLAY="${announced[1]}" HELPER_WAYLAND_COMPOSITOR=kwin
# Tests that start a KWin of their own run the same program.
export HELPER_KWIN_BINARY="$kwin_bin"
# The screenshot service comes with KWin's screenshot effect, which KWin 6
# offers only when it composites with OpenGL, i.e. with a GPU render node
# (KWin 5.27 offers it under QPainter too). Without it the desktop is ready
# once the scripting interface the window list needs answers.
wait_for 20 gdbus call --session --dest org.kde.KWin --object-path /Effects \
  --method org.kde.kwin.Effects.isEffectSupported screenshot
if gdbus call --session --dest org.kde.KWin --object-path /Effects \
  --method org.kde.kwin.Effects.isEffectSupported screenshot | grep -q true; then
  wait_for 20 gdbus call --session --dest org.kde.KWin.ScreenShot2 \
    --object-path /org/kde/KWin/ScreenShot2 --method org.freedesktop.DBus.Peer.Ping
else
  echo "with-wayland: KWin offers no screenshot service here (its screenshot effect needs OpenGL compositing)" >&2
  wait_for 20 gdbus call --session --dest org.kde.KWin --object-path /Scripting \
    --method org.freedesktop.DBus.Introspectable.Introspect
fi
