#!/usr/bin/env bash
# File: run_in_netns.sh
# Runs a node test inside a network namespace of its own: only loopback is
# up, /etc/resolv.conf names 127.0.0.1 (the test's own resolver) and
# /etc/hosts holds only the localhost entries, so nothing the test starts can
# reach or ask anything beyond loopback.
#
#   run_in_netns.sh NODE TEST_FILE
#
# Needs root (network namespaces). Without it, prints "offline_dns skipped:"
# and exits 0 (CTest reports it as skipped). The namespace and its /etc/netns
# folder are removed on exit.
set -euo pipefail

if [ "$#" -ne 2 ]; then
  echo "usage: $0 NODE TEST_FILE" >&2
  exit 2
fi
node_bin=$1
test_file=$2

if [ "$(id -u)" -ne 0 ]; then
  echo "offline_dns skipped: needs root for a network namespace"
  exit 0
fi
if ! command -v ip >/dev/null; then
  echo "run_in_netns.sh: 'ip' (iproute2) is missing" >&2
  exit 1
fi

# Namespaces left by an earlier run that was killed before its trap ran.
for stale in $(ip netns list 2>/dev/null | awk '/^ov-dns-[0-9]+( |$)/ {print $1}'); do
  if ! kill -0 "${stale#ov-dns-}" 2>/dev/null; then
    ip netns del "$stale" 2>/dev/null || true
    rm -rf "/etc/netns/$stale"
  fi
done

ns="ov-dns-$$"
made_netns_dir=0
[ -d /etc/netns ] || made_netns_dir=1

cleanup() {
  # Whatever the test left running in the namespace (all started by it).
  for pid in $(ip netns pids "$ns" 2>/dev/null); do
    kill -KILL "$pid" 2>/dev/null || true
  done
  ip netns del "$ns" 2>/dev/null || true
  rm -rf "/etc/netns/$ns"
  if [ "$made_netns_dir" -eq 1 ]; then rmdir /etc/netns 2>/dev/null || true; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Another run ending at once may remove an empty /etc/netns under our mkdir.
for _ in 1 2 3; do mkdir -p "/etc/netns/$ns" 2>/dev/null && break; done
[ -d "/etc/netns/$ns" ] || { echo "run_in_netns.sh: cannot make /etc/netns/$ns" >&2; exit 1; }
# `ip netns exec` bind-mounts these over /etc/resolv.conf and /etc/hosts.
printf 'nameserver 127.0.0.1\noptions attempts:1 timeout:2\n' > "/etc/netns/$ns/resolv.conf"
printf '127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n' > "/etc/netns/$ns/hosts"

ip netns add "$ns"
ip -n "$ns" link set lo up
# glibc's getaddrinfo with AI_ADDRCONFIG (GLib asks for IPv4 and IPv6 apart)
# answers "no such name" without asking any server when the only addresses
# are 127.0.0.1 and ::1. A second loopback address makes the resolver really
# ask ours, as on a machine with a network; it is still on lo only.
ip -n "$ns" addr add 127.0.0.53/32 dev lo

status=0
OV_NETNS="$ns" ip netns exec "$ns" "$node_bin" --test "$test_file" || status=$?
exit "$status"
