#!/usr/bin/env bash
# dnsask against a real name server: dnsmasq on the loopback device of a
# network namespace of the test's own, with the resolver files replaced by
# bind mounts inside a private mount namespace. Needs root.
set -u

if [ "${1:-}" != --inside ]; then
  if [ "$(id -u)" != 0 ]; then echo "SKIP: needs root"; exit 77; fi
  if ! command -v dnsmasq >/dev/null; then
    echo "dnsmasq is missing (scripts/deps/helpers.list)"; exit 1
  fi
  if ! unshare --net --mount --propagation private true 2>/dev/null; then
    echo "SKIP: cannot make network and mount namespaces"; exit 77
  fi
  exec unshare --net --mount --propagation private "$0" --inside
fi

dnsask="${QN_BIN:?QN_BIN is not set}/dnsask"
work=$(mktemp -d)
dnsmasq_pid=
cleanup() {
  [ -n "$dnsmasq_pid" ] && kill "$dnsmasq_pid" 2>/dev/null && wait "$dnsmasq_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

ip link set lo up

# Only the name server answers: no hosts file entries, DNS alone.
printf 'nameserver 127.0.0.1\noptions timeout:1 attempts:1\n' > "$work/resolv.conf"
printf '127.0.0.1 localhost\n' > "$work/hosts"
printf 'hosts: dns\n' > "$work/nsswitch.conf"
for f in resolv.conf hosts nsswitch.conf; do
  target=$(readlink -f "/etc/$f")
  if [ ! -e "$target" ]; then echo "SKIP: /etc/$f leads nowhere"; exit 77; fi
  mount --bind "$work/$f" "$target" || { echo "cannot bind $f"; exit 1; }
done

dnsmasq --keep-in-foreground --conf-file=/dev/null --no-resolv --no-hosts --no-poll \
  --listen-address=127.0.0.1 --bind-interfaces --port=53 --user=root --group=root \
  --pid-file="$work/dnsmasq.pid" --log-facility="$work/dnsmasq.log" \
  --local=/test/ --local=/10.in-addr.arpa/ \
  --host-record=plain.test,10.1.2.3 \
  --host-record=real.test,10.1.2.4 \
  --cname=one.test,real.test \
  --cname=two.test,one.test \
  --cname=three.test,two.test \
  --txt-record=noaddr.test,"no address here" &
dnsmasq_pid=$!

# Up to 20 s for a loaded machine; a ready server ends the wait at once.
for _ in $(seq 200); do
  case "$("$dnsask" plain.test)" in DNS:*) break ;; esac
  sleep 0.1
done

failures=0
check() {  # check EXPECTED-LINE ARGUMENTS...
  local want=$1; shift
  local got status
  got=$("$dnsask" "$@"); status=$?
  if [ "$got" != "$want" ] || [ "$status" != 0 ]; then
    echo "FAIL: dnsask $*: got '$got' (status $status), want '$want'"
    failures=$((failures + 1))
  fi
}

check "DNS:plain.test:plain.test:10.1.2.3:none:none" plain.test
check "DNS:one.test:real.test:10.1.2.4:one.test:none" one.test
check "DNS:two.test:real.test:10.1.2.4:two.test:one.test" two.test
check "DNS:three.test:real.test:10.1.2.4:three.test:two.test" three.test
check "DNS:10.1.2.3:plain.test:10.1.2.3:none:none" 10.1.2.3
check "DNS:10.1.2.4:real.test:10.1.2.4:none:none" 10.1.2.4 ignored-second-argument
check "ERR:missing.test:Host not found" missing.test
check "ERR:10.9.9.9:Host not found" 10.9.9.9
check "ERR:noaddr.test:Valid name but host has no IP address" noaddr.test
check "ERR:none:No host to resolve"
# One name, one line: a line feed in the name cannot forge a second answer.
check 'ERR:missing.test\x0aDNS:plain.test:plain.test:10.6.6.6:none:none:Host not found' \
  "$(printf 'missing.test\nDNS:plain.test:plain.test:10.6.6.6:none:none')"

# An answer that cannot be written is told, not taken for success.
err=$("$dnsask" plain.test 2>&1 >/dev/full); status=$?
if [ "$status" != 1 ] || [ "$err" != "dnsask: cannot write the answer: No space left on device" ]; then
  echo "FAIL: dnsask plain.test >/dev/full: status $status, '$err'"
  failures=$((failures + 1))
fi

# No name server at all.
kill "$dnsmasq_pid"; wait "$dnsmasq_pid" 2>/dev/null; dnsmasq_pid=
check "ERR:plain.test:DNS temporaneous fault,try again" plain.test

if [ "$failures" != 0 ]; then
  echo "--- dnsmasq log"; cat "$work/dnsmasq.log" 2>/dev/null
fi
echo "dnsask: $failures failed"
[ "$failures" = 0 ]
