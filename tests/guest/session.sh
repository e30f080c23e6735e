# The test machine's session, passed in through fw_cfg: what the cases expect of the machine,
# then the agent, which takes the host's requests on the control line until it is told to quit.
mkdir -p /etc /run/lock /case
chmod 1777 /run/lock /tmp /case
# The lines are root's alone without udev's rules: a group the not-root cases share.
echo "dialout:x:20:nobody" >>/etc/group
echo "nobody:x:65534:65534:nobody:/case:/bin/sh" >>/etc/passwd
# The USB adapter's node appears once its driver has bound it, a moment after the modules load.
i=0
while [ ! -e /dev/ttyUSB0 ] && [ "$i" -lt 100 ]; do
    usleep 100000
    i=$((i + 1))
done
chgrp dialout /dev/ttyS1 /dev/ttyUSB0 && chmod 0660 /dev/ttyS1 /dev/ttyUSB0
exec guest_agent /dev/ttyS2
