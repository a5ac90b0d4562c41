#!/bin/sh
# A small network for the installer's network tests, made inside a private
# root (build/tools/privroot: its own network, mount and UTS namespaces):
# the client's "eth0" is one end of a veth pair whose other end, 10.77.0.1/24
# (also 10.77.0.2-4), lies in the namespace "srv", where the servers run:
#
#   dnsmasq    DHCP and BOOTP (leases 10.77.0.50-60, up to 12 h), router 10.77.0.1,
#              four name servers, domain lab.test, host name "client" for the
#              fixed address 10.77.0.5 of MAC 02:00:00:00:00:05, boot file
#              and next server; DNS for lab.test and 10.77.0.0/24 (see below)
#   rpcbind    the portmapper
#   mountd     the MOUNT stand-in (build/tools/mountd-standin)
#
#   netlab.sh [--no-dnsmasq] [--no-rpcbind] [--no-mountd] [--mountd ARGS]
#             [--responder SCENARIO] -- COMMAND [ARG]...
#
# --responder answers BOOTP and DHCP with bootresponder.py's SCENARIO in
# place of dnsmasq (which is then not started).
#
# COMMAND runs in the client's namespace with the servers up; their logs
# and the lease file are left in /tmp/lab. The exit status is COMMAND's.
set -u
tools="${QN_BUILD_DIR:?QN_BUILD_DIR is not set}/tools"
here=$(cd "$(dirname "$0")" && pwd)
dnsmasq=yes rpcbind=yes mountd=yes mountd_args='' responder=''
while [ $# -gt 0 ]; do
  case "$1" in
    --no-dnsmasq) dnsmasq=no ;;
    --no-rpcbind) rpcbind=no ;;
    --no-mountd) mountd=no ;;
    --mountd) mountd_args=$2; shift ;;
    --responder) responder=$2; dnsmasq=no; shift ;;
    --) shift; break ;;
    *) echo "netlab: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
if [ "${QN_SANDBOX:-}" != 1 ]; then
  echo "netlab: runs only inside the private root (it configures networks)" >&2
  exit 2
fi

lab=/tmp/lab
mkdir -p $lab
pids=
cleanup() {
  for pid in $pids; do kill "$pid" 2>/dev/null; done
  for pid in $pids; do wait "$pid" 2>/dev/null; done
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
# The servers are started under "setpriv --pdeathsig TERM", so that they end
# with this shell even when it is killed outright.

# Waits up to 30 s for a file a server writes once it is ready (a loaded
# machine may be slow; a ready server ends the wait at once).
await() {
  for _ in $(seq 300); do
    [ -e "$1" ] && return 0
    sleep 0.1
  done
  echo "netlab: $2 did not start" >&2
  exit 1
}

ip netns add srv || exit 1
ip link add eth0 address 02:00:00:00:00:05 type veth peer name srv0 netns srv || exit 1
for a in 1 2 3 4; do ip -n srv addr add 10.77.0.$a/24 dev srv0; done
ip -n srv link set srv0 up
ip -n srv link set lo up

if [ $dnsmasq = yes ]; then
  ip netns exec srv setpriv --pdeathsig TERM dnsmasq --keep-in-foreground --conf-file=/dev/null --no-resolv --no-hosts \
    --no-poll --interface=srv0 --bind-interfaces --port=53 --user=root --group=root \
    --pid-file=$lab/dnsmasq.pid --log-facility=$lab/dnsmasq.log --log-dhcp \
    --dhcp-leasefile=$lab/leases --dhcp-range=10.77.0.50,10.77.0.60,255.255.255.0,12h \
    --bootp-dynamic --dhcp-host=02:00:00:00:00:05,10.77.0.5,client \
    --dhcp-option=option:router,10.77.0.1 \
    --dhcp-option=option:dns-server,10.77.0.1,10.77.0.2,10.77.0.3,10.77.0.4 \
    --domain=lab.test --dhcp-option=option:domain-name,lab.test \
    --dhcp-boot=/kickstart/,,10.77.0.1 \
    --local=/lab.test/ --local=/0.77.10.in-addr.arpa/ \
    --host-record=server.lab.test,10.77.0.1 --host-record=client.lab.test,10.77.0.5 \
    --host-record=real.lab.test,10.77.0.9 --cname=one.lab.test,real.lab.test \
    --cname=two.lab.test,one.lab.test --txt-record=noaddr.lab.test,"no address here" &
  pids="$pids $!"
  await $lab/dnsmasq.pid dnsmasq
fi
if [ -n "$responder" ]; then
  ip netns exec srv setpriv --pdeathsig TERM python3 "$here/bootresponder.py" --interface srv0 --log $lab/responder.log \
    --ready $lab/responder.ready "$responder" &
  pids="$pids $!"
  await $lab/responder.ready bootresponder.py
fi
if [ $rpcbind = yes ]; then
  ip netns exec srv setpriv --pdeathsig TERM rpcbind -f -w &
  pids="$pids $!"
  await /run/rpcbind.sock rpcbind
fi
if [ $mountd = yes ]; then
  rm -f $lab/mountd.ready
  # shellcheck disable=SC2086
  ip netns exec srv setpriv --pdeathsig TERM "$tools/mountd-standin" --log $lab/mountd.log --ready $lab/mountd.ready \
    $mountd_args &
  pids="$pids $!"
  await $lab/mountd.ready mountd-standin
fi

"$@"
