# start-weston.sh: Weston on its headless backend, or with WAYLAND_BACKEND=x11
# as a window on a private Xvfb (which gives it a seat). Sourced by
# with-wayland.sh.
announce_prepare "$work"
cat >"$work/weston.ini" <<EOF2
[core]
idle-time=0

[shell]
panel-position=none
locking=false
animation=none
startup-animation=none
close-animation=none
focus-animation=none

[autolaunch]
path=$work/announce.sh
EOF2
backend=(--backend=headless-backend.so)
if [[ "$kind" == x11 ]]; then
  mkfifo "$work/displayfd"
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$work/displayfd" \
    >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  read -r host <"$work/displayfd"
  backend=(--backend=x11-backend.so --use-pixman)
  export HELPER_WESTON_HOST_DISPLAY=":$host"
fi
DISPLAY=${HELPER_WESTON_HOST_DISPLAY:-} weston "${backend[@]}" --xwayland \
  --socket=wayland-helper --width="${size%x*}" --height="${size#*x}" \
  --config="$work/weston.ini" --log="$work/weston.log" >"$work/weston.out" 2>&1 &
pids+=($!)
announce_read "$work/weston.log"
export WAYLAND_DISPLAY="${announced[0]}" DISPLAY="${announced[1]}"
export HELPER_WAYLAND_COMPOSITOR=weston
# XWayland starts on the first X connection; the desktop is ready once
# Weston's X window manager has announced itself on the root window.
wait_for 20 sh -c "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'"
