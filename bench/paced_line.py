#!/usr/bin/python3
"""A serial line at a given baud rate between two pseudo-terminals: what one
end's program writes reaches the other end's no sooner than a real line
would carry it (BITS per character, start and stop bits and parity
included), byte after byte. Pseudo-terminals alone move bytes at once,
whatever rate they are set to. Prints "line A B" once both ends are open,
then relays until killed.

    bench/paced_line.py BAUD [BITS]        (BITS default 11, as 8E1 takes)
"""
import os
import select
import signal
import sys
import time
import tty


def main():
    baud = int(sys.argv[1])
    bits = int(sys.argv[2]) if len(sys.argv) > 2 else 11
    char_time = bits / baud
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    ends = []
    for _ in range(2):
        master, slave = os.openpty()
        tty.setraw(slave)
        ends.append((master, slave))  # the slave stays open: no hang-up between programs
    print("line", os.ttyname(ends[0][1]), os.ttyname(ends[1][1]), flush=True)
    masters = [ends[0][0], ends[1][0]]
    # When each direction's line is next free.
    free_at = {masters[0]: 0.0, masters[1]: 0.0}
    while True:
        readable, _, _ = select.select(masters, [], [])
        for source in readable:
            try:
                data = os.read(source, 4096)
            except OSError:
                continue
            target = masters[1] if source == masters[0] else masters[0]
            start = max(time.monotonic(), free_at[source])
            for i, byte in enumerate(data):
                # The byte is all there once its last bit has been sent.
                arrival = start + (i + 1) * char_time
                delay = arrival - time.monotonic()
                if delay > 0:
                    time.sleep(delay)
                os.write(target, bytes([byte]))
            free_at[source] = start + len(data) * char_time


if __name__ == "__main__":
    main()
