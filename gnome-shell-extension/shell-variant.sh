#!/bin/sh
# shell-variant.sh: prints which generated variant of the extension the
# GNOME Shell on this machine loads: 45 (ES modules, Shell 45 and later) or
# 43 (Shell 43 and 44). Without a Shell to ask, the newer one.
major=$(gnome-shell --version 2>/dev/null | sed -nE 's/^GNOME Shell ([0-9]+).*/\1/p')
if [ -n "$major" ] && [ "$major" -lt 45 ]; then
  echo 43
else
  echo 45
fi
