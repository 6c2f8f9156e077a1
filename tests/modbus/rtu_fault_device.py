#!/usr/bin/python3
"""A Modbus RTU device that misbehaves on purpose, for testing how our
client fails on a serial line. Makes a pseudo-terminal pair itself, prints
"serial port PATH" (the end a client opens), then answers every request to
--unit (default 1) by --mode; requests to other units get no reply:

    correct            a read gets 0x1234 in every word, a write its echo
    silent             reads every request, never answers
    late:SECONDS       a correct reply, SECONDS after the request, whose
                       words hold the number of requests taken so far, so
                       that a late reply is told from the next one
    bad-crc            a correct reply whose CRC is wrong
    unit:N             a correct reply, from unit N
    exception:CODE     Modbus exception CODE
    trickle:SECONDS    a correct reply, one byte every SECONDS
    busy:N[:CODE]      exception CODE (default 6, busy) to the first N
                       requests, then correct replies
    echo               the request itself first, as a two-wire adapter
                       without echo suppression hands it back, then a
                       correct reply
    echo-wrong         the same, but the echo has one byte changed

Answers "requests" on standard input with the number of requests it has
taken off the line so far, and "gaps" with the milliseconds from the end
of each reply it wrote to the first byte of the request after it, as it
saw them arrive (a line of numbers, or "none"). Runs until killed or its
input closes.
"""
import argparse
import os
import select
import signal
import struct
import sys
import threading
import time
import tty

requests = {"count": 0}
# When each request's first byte arrived and each reply's last was written.
times = {"arrived": [], "replied": []}


def crc16(data):
    crc = 0xFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return struct.pack("<H", crc)


def request_length(frame):
    """The bytes of the request frame that starts `frame`, or None until
    enough of it is there to tell."""
    if len(frame) < 2:
        return None
    function = frame[1]
    if function in (1, 2, 3, 4, 5, 6):
        return 8
    if function in (15, 16):
        return 9 + frame[6] if len(frame) >= 7 else None
    if function == 22:
        return 10
    return len(frame)  # unknown: whatever came


def answer(request, word=0x1234):
    """The correct reply PDU to a request PDU, `word` in every register read."""
    function = request[0]
    address, count = struct.unpack(">HH", request[1:5])
    if function in (3, 4):
        return bytes([function, 2 * count]) + struct.pack(">H", word) * count
    if function in (1, 2):
        return bytes([function, (count + 7) // 8]) + b"\x00" * ((count + 7) // 8)
    if function == 22:
        return request[:7]
    return request[:5]  # 5, 6, 15, 16: address and value or count


def gaps():
    """From each reply to the next request, in milliseconds."""
    arrived, replied = times["arrived"], times["replied"]
    found = []
    for end in replied:
        later = [start for start in arrived if start > end]
        if later:
            found.append((min(later) - end) * 1000)
    return " ".join("%.2f" % gap for gap in found) if found else "none"


def serve(master, mode, unit):
    pending = b""
    while True:
        readable, _, _ = select.select([master], [], [], 0.05)
        if readable:
            try:
                data = os.read(master, 512)
            except OSError:
                continue
            if not pending and data:
                times["arrived"].append(time.monotonic())
            pending += data
        length = request_length(pending)
        if length is None or len(pending) < length:
            if not readable:
                pending = b""  # a silence ends any frame
            continue
        frame, pending = pending[:length], pending[length:]
        if pending:
            times["arrived"].append(time.monotonic())  # the next began at once
        requests["count"] += 1
        if frame[-2:] != crc16(frame[:-2]) or frame[0] != unit:
            continue
        pdu = frame[1:-2]
        name, _, argument = mode.partition(":")
        if name == "silent":
            continue
        reply_unit = int(argument) if name == "unit" else unit
        reply = answer(pdu, requests["count"] if name == "late" else 0x1234)
        if name == "exception":
            reply = bytes([pdu[0] | 0x80, int(argument)])
        if name == "busy":
            count, _, code = argument.partition(":")
            if requests["count"] <= int(count):
                reply = bytes([pdu[0] | 0x80, int(code or 6)])
        adu = bytes([reply_unit]) + reply
        adu += crc16(adu)
        if name == "bad-crc":
            adu = adu[:-1] + bytes([adu[-1] ^ 0xFF])
        if name == "late":
            time.sleep(float(argument))
        if name == "echo":
            os.write(master, frame)
        if name == "echo-wrong":
            os.write(master, frame[:3] + bytes([frame[3] ^ 0x01]) + frame[4:])
        # Timed before the reply's last byte goes: the client cannot have it
        # any sooner.
        if name == "trickle":
            for byte in adu[:-1]:
                os.write(master, bytes([byte]))
                time.sleep(float(argument))
            adu = adu[-1:]
        times["replied"].append(time.monotonic())
        os.write(master, adu)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", default="correct")
    parser.add_argument("--unit", type=int, default=1)
    args = parser.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    master, slave = os.openpty()
    tty.setraw(slave)
    # The slave end stays open here too, so that the line never hangs up
    # between the clients that open and close it.
    threading.Thread(target=serve, args=(master, args.mode, args.unit), daemon=True).start()
    print("serial port", os.ttyname(slave), flush=True)
    for line in sys.stdin:
        if line.strip() == "requests":
            print(requests["count"], flush=True)
        elif line.strip() == "gaps":
            print(gaps(), flush=True)
        else:
            print("error: unknown command", flush=True)


if __name__ == "__main__":
    main()
