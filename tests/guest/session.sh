# The test machine's session, passed in through fw_cfg: what the cases expect of the machine,
# then the agent, which takes the host's requests on the control line until it is told to quit.
mkdir -p /etc /run/lock /case
chmod 1777 /run/lock /tmp /case
# The lines are root's alone without udev's rules: a group the not-root cases share.
echo "dialout:x:20:nobody" >>/etc/group
echo "nobody:x:65534:65534:nobody:/case:/bin/sh" >>/etc/passwd
# The x86 machine's UART under test is a 16550A with the agent on the next one; the arm64
# machine's is its PL011, with the agent on a virtio line, which carries nothing until the host
# has answered for it.
case $(uname -m) in
aarch64)
    uart=/dev/ttyAMA0 control=/dev/hvc1
    i=0
    until grep -qs "host_connected: 1" /sys/kernel/debug/virtio-ports/vport0p1 ||
        [ "$i" -ge 500 ]; do
        usleep 10000
        i=$((i + 1))
    done
    ;;
*) uart=/dev/ttyS1 control=/dev/ttyS2 ;;
esac
# The USB adapter's node appears once its driver has bound it, a moment after the modules load.
i=0
while [ ! -e /dev/ttyUSB0 ] && [ "$i" -lt 100 ]; do
    usleep 100000
    i=$((i + 1))
done
chgrp dialout "$uart" /dev/ttyUSB0 && chmod 0660 "$uart" /dev/ttyUSB0
exec guest_agent "$control"
